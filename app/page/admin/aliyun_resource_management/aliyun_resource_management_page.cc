/*
 * Shows the account balance and the resource packages in cards and redraws a card only when its
 * data differs from what was last drawn. The constructor lays out the fixed parts, draws both
 * cards once, subscribes to the state and starts the first load. From then on load() asks the
 * state, the state notifies, and update() compares its data with the page's copies before calling
 * showBalance() or showPackages(). The card bodies must exist before the first update(), because
 * both drawing methods write straight into them.
 */
#include "app/page/admin/aliyun_resource_management/aliyun_resource_management_page.h"

#include <gtkmm.h>

#include "app/page/admin/admin_screens.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Orange leaves the switch and shares the last return, so a value outside the enum is drawn orange
// too and every path returns a colour.
Color toneColour(ResourceTone tone) {
  switch (tone) {
    case ResourceTone::green:
      return Color(0xFF4CAF50);
    case ResourceTone::red:
      return Color(0xFFF44336);
    case ResourceTone::orange:
      break;
  }
  return Color(0xFFFF9800);
}

// A card with its icon and heading; the returned box takes the content.
Gtk::Box& cloudCard(Gtk::Box& column, const char* icon, const std::string& heading, const std::string& name,
                    Color accent) {
  const auto palette = currentPalette();
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  header->pack_start(tintedIcon(icon, 24, accent), Gtk::PACK_SHRINK);
  header->pack_start(cssLabel(heading, fontSizeCss(17) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";",
                              name + "_heading"),
                     Gtk::PACK_SHRINK);
  content->pack_start(*header, Gtk::PACK_SHRINK);
  // The content gets a box apart from the header, so clearing it for a redraw leaves the icon and
  // heading in place. The widget names derive from `name`: "e2e_aliyun_balance" gives
  // "e2e_aliyun_balance_heading" and "e2e_aliyun_balance_body".
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  body->set_name(name + "_body");
  content->pack_start(*body, Gtk::PACK_SHRINK);
  auto* card = Gtk::make_managed<FrostedGlassCard>();
  card->set_name(name);
  card->setChild(*content);
  column.pack_start(*card, Gtk::PACK_SHRINK);
  return *body;
}

// `extra` is appended after the colour's semicolon, so it must hold whole declarations, each
// closed by its own semicolon, as " font-weight: 600;" does.
Gtk::Label& cloudText(const std::string& text, double size, Color colour, const std::string& name = {},
                      const std::string& extra = {}) {
  auto& label = styledLabel(text, fontSizeCss(size) + " color: " + cssColor(colour) + ";" + extra, name);
  return label;
}

}  // namespace

AliyunResourceManagementPage::AliyunResourceManagementPage(std::shared_ptr<AliyunResourceManagementState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_aliyun_page");
  const auto palette = currentPalette();
  auto* refresh = Gtk::make_managed<Gtk::Button>();
  refresh->set_name("e2e_aliyun_refresh");
  refresh->set_relief(Gtk::RELIEF_NONE);
  refresh->set_tooltip_text("刷新");
  refresh->add(tintedIcon("view-refresh-symbolic", 20, Color(0xFFFFFFFF)));
  setWidgetCss(*refresh, "background-image: none; border: none; box-shadow: none; border-radius: 999px;");
  refresh->signal_clicked().connect([this] { load(); });  // never disabled: a press while loading asks again
  auto* bar = Gtk::make_managed<AppAppBar>("阿里云资源管理", std::vector<Gtk::Widget*>{refresh});

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(16);
  column->set_margin_bottom(24);
  // The two bodies are kept as members because they are refilled later; the notes card is filled
  // once and never touched again.
  _balanceBody = &cloudCard(*column, "auth-smartcard-symbolic", "账户余额", "e2e_aliyun_balance", palette.primary);
  _packagesBody = &cloudCard(*column, "package-x-generic-symbolic", "资源包使用情况", "e2e_aliyun_packages",
                             Color(0xFFFF6F00));
  auto& info = cloudCard(*column, "dialog-information-symbolic", "说明", "e2e_aliyun_info", Color(0xFF2196F3));
  info.pack_start(cloudText("1. 此功能用于查询阿里云账户的余额和资源使用情况。\n"
                            "2. 余额信息需要配置正确的阿里云AccessKey。\n"
                            "3. 点击右上角刷新按钮可以实时查询最新余额。\n"
                            "4. 信用额度显示为负数表示透支额度。",
                            13, palette.textSecondary, "e2e_aliyun_info_text"),
                  Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_aliyun_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*column);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = scroll}), true, true);
  // The first draw happens before any answer, so the cards open with whatever the state holds, or
  // with their hints.
  update();
  show_all();
  // Listening starts before load(), so a notification sent while the load is starting already
  // reaches update().
  _sub = _state->listen([this] { update(); });
  load();
}

AliyunResourceManagementPage::~AliyunResourceManagementPage() { _state->pageGone(); }

void AliyunResourceManagementPage::load() {
  // The completion handler's copy of `_state` keeps the state alive if the page is destroyed while
  // the request is running. The handler captures no page pointer, so it may run after the page is
  // gone.
  engine::startTask(_state->loadData(), [state = _state](std::exception_ptr e) {
    if (e) engine::reportUncaughtError(e);
  });
}

// The drawn flags force the first pass. Before any answer both the state's value and the page's
// copy can be empty, which compares equal, and without the flags the hints would never appear.
void AliyunResourceManagementPage::update() {
  if (!_balanceDrawn || _shownBalance != _state->balance()) showBalance();
  if (!_packagesDrawn || _shownPackages != _state->packages()) showPackages();
}

void AliyunResourceManagementPage::showBalance() {
  _balanceDrawn = true;
  // The copy is stored before drawing, so the rows come from the same value that the next update()
  // compares with.
  _shownBalance = _state->balance();
  clearChildren(*_balanceBody);
  const auto palette = currentPalette();
  if (!_shownBalance) {
    _balanceBody->pack_start(cloudText("点击右上角刷新按钮查询余额", 14, palette.textSecondary, "e2e_aliyun_balance_hint"),
                             Gtk::PACK_SHRINK);
  } else {
    // Separators go before every row but the first, so three rows get two lines between them.
    bool first = true;
    for (const auto& row : balanceRows(*_shownBalance)) {
      if (!first) _balanceBody->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
      first = false;
      auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
      line->set_name("e2e_aliyun_balance_row");
      line->pack_start(cssLabel(row.label, fontSizeCss(15) + " color: " + cssColor(palette.textPrimary) + ";",
                                "e2e_aliyun_balance_label"),
                       Gtk::PACK_SHRINK);
      // The tone is worked out from the amount's own text, row by row, so rows of one balance can
      // differ in colour.
      auto& amount = cssLabel(row.amount + " " + row.currency,
                              fontSizeCss(16) + " font-weight: 700; color: " + cssColor(toneColour(amountTone(row.amount))) + ";",
                              "e2e_aliyun_balance_amount");
      line->pack_end(amount, Gtk::PACK_SHRINK);
      _balanceBody->pack_start(*line, Gtk::PACK_SHRINK);
    }
  }
  // GTK 3 widgets start hidden, and these were added after the page's own show_all(), so the body
  // has to be shown again after each redraw.
  _balanceBody->show_all();
}

void AliyunResourceManagementPage::showPackages() {
  _packagesDrawn = true;
  _shownPackages = _state->packages();
  clearChildren(*_packagesBody);
  const auto palette = currentPalette();
  // No value and an empty list are different cases: without a value the packages are still being
  // loaded, while an empty list is an answer that holds none. Both end in a single hint line.
  if (!_shownPackages || _shownPackages->empty()) {
    _packagesBody->pack_start(cloudText(_shownPackages ? "暂无资源包" : "正在加载资源包信息...", 14, palette.textSecondary,
                                        "e2e_aliyun_packages_hint"),
                              Gtk::PACK_SHRINK);
  } else {
    for (const auto& package : *_shownPackages) {
      const auto tile = packageTile(package);
      auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
      line->set_name("e2e_aliyun_package");
      // The tint is translucent so the card shows through: white at alpha 0x10 of 0xFF, about 6%,
      // on dark, and black at 0x08, about 3%, on light.
      setWidgetCss(*line, "background-color: " + cssColor(palette.isDark ? Color(0x10FFFFFF) : Color(0x08000000)) +
                              "; border-radius: 10px; padding: 10px 12px;");
      auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
      texts->pack_start(cloudText(tile.name, 15, palette.textPrimary, "e2e_aliyun_package_name", " font-weight: 600;"),
                        Gtk::PACK_SHRINK);
      texts->pack_start(cloudText(tile.expiry, 12, palette.textSecondary, "e2e_aliyun_package_expiry"), Gtk::PACK_SHRINK);
      // The texts take the free width, which pushes the status to the far end of the line.
      line->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
      auto& status = cssLabel(tile.status, fontSizeCss(14) + " font-weight: 700; color: " + cssColor(toneColour(tile.tone)) + ";",
                              "e2e_aliyun_package_status");
      status.set_valign(Gtk::ALIGN_CENTER);
      line->pack_end(status, Gtk::PACK_SHRINK);
      _packagesBody->pack_start(*line, Gtk::PACK_SHRINK);
    }
  }
  _packagesBody->show_all();
}

// Must run before the console looks the name up. The builder creates a new state at each call, so
// two openings of the screen share no data.
void registerAliyunResourceManagementScreen() {
  AdminScreens::registerScreen("AliyunResourceManagementPage", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<AliyunResourceManagementPage>(
        std::make_shared<AliyunResourceManagementState>(aliyunResourceManagementAppDeps()));
  });
}

}  // namespace vokra

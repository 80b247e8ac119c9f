/*
 * Shows the admin console: a spinner until the permission check answers, then the card grid or the
 * no-permission page. Every notice from the state goes through update(), which rebuilds the body
 * only when the phase changes and refreshes the badge each time. A tapped card pushes a page or
 * route, starts a job in place or shows a notice, depending on its kind. Registration at the end
 * installs the snack bar host, the console's route and the screens of the tools.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/admin/admin_page.h"

#include "app/page/admin/admin_grid.h"
#include "app/page/admin/admin_screens.h"
#include "app/page/admin/aliyun_resource_management/aliyun_resource_management_page.h"
#include "app/page/admin/batch_import/batch_import_management_page.h"
#include "app/page/admin/pdf_convert_page/pdf_convert_page.h"
#include "app/page/admin/cdn_management/cdn_management_page.h"
#include "app/page/admin/data_sanitize/data_sanitize_page.h"
#include "app/page/admin/dict_group_management/dict_group_management_page.h"
#include "app/page/admin/dict_import_management/dict_import_management_widget.h"
#include "app/page/admin/dictionary_management/dict_words_tab.h"
#include "app/page/admin/dictionary_management/dictionary_management_widget.h"
#include "app/page/admin/feature_request_management/feature_request_management_widget.h"
#include "app/page/admin/feature_request_report_management/feature_request_report_management_widget.h"
#include "app/page/admin/feedback_management/feedback_management_widget.h"
#include "app/page/admin/golden_master_tool/golden_master_tool_page.h"
#include "app/page/admin/job_console/job_console_screens.h"
#include "app/page/admin/page_viewer/page_viewer_page.h"
#include "app/page/admin/server_exception_log_page/server_exception_log_page.h"
#include "app/page/admin/system_health_check/system_health_check_page.h"
#include "app/page/admin/system_settings_page/system_settings_page.h"
#include "app/page/admin/user_management/user_management_widget.h"
#include "app/page/admin/word_management/word_management_widget.h"
#include "app/page/admin/word_starfield/word_starfield_page.h"
#include "app/router/app_router.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/snack_bars.h"
#include "app/theme/dark_mode.h"
#include "app/page/admin/admin_gate_page.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/page/admin/snack_bar_host_gtk.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/line_icon.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/tap_area.h"
#include "engine/async/runtime.h"

namespace vokra {
namespace {

constexpr int kAdminIconSize = 44;
constexpr int kAdminBadgeShift = 10;

// Chosen when a card is built: white on the midnight and twilight styles, near black on the
// others.
std::string adminCardTitleColour() {
  const auto style = DarkMode::instance().themeStyle();
  return style == AppThemeStyle::midnight || style == AppThemeStyle::twilight ? "#ffffff" : "#1f1f1f";
}

// A red pill around the count: a box takes CSS padding and a minimum size, which an event box
// ignores (it shrank to the digits' own 6 × 14). At least as wide as high, so one digit sits in a disc.
Gtk::Widget& adminBadge(const std::string& text) {
  auto& label = cssLabel(text, "color: #ffffff; font-size: 11px; font-weight: bold;", "e2e_admin_badge");
  auto* pill = Gtk::make_managed<Gtk::Box>();
  pill->set_name("e2e_admin_badge_pill");
  pill->pack_start(label, true, true);
  pill->set_halign(Gtk::ALIGN_END);
  pill->set_valign(Gtk::ALIGN_START);
  // The minimum size excludes padding: 10 + 2 × 5 wide and 16 + 2 × 2 high give a disc of 20 by
  // 20. A longer text widens it into a pill.
  setWidgetCss(*pill, "background-color: #f44336; border-radius: 999px; padding: 2px 5px; min-width: 10px;"
                      " min-height: 16px; box-shadow: 0 1px 3px rgba(0,0,0,0.25);");
  // The badge is added after the body's own show_all, so it has to show itself.
  pill->show_all();
  return *pill;
}

}  // namespace

AdminPage::AdminPage(std::shared_ptr<AdminPageState> state, AppRouter& router)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _router(router) {
  set_name("e2e_admin_page");
  _stateSub = _state->listen([this] { update(); });
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  spinner->start();
  _body = spinner;
  pack_start(*spinner, true, true);
  show_all();
  // Comes last: the listener and the spinner are in place, so an answer that arrives at once
  // already has a body to replace. _shownPhase starts as loading, which the spinner stands for.
  _state->checkAdminPermission();
}

// A running job may hold the state longer than the page lives, so the state is told that its page
// has gone.
AdminPage::~AdminPage() { _state->pageGone(); }

void AdminPage::update() {
  const auto phase = _state->phase();
  // A change of the unread count alone keeps the phase, and so keeps the grid and its scroll
  // position.
  if (phase != _shownPhase) {
    _shownPhase = phase;
    if (_body) destroyWidget(*_body);
    _body = nullptr;
    // Both pointers lead into the body just destroyed. They must be cleared before updateBadge()
    // runs, or it would touch freed widgets.
    _badgeSlot = nullptr;
    _badge = nullptr;
    if (phase == AdminPageState::Phase::noPermission) {
      _body = buildNoPermissionPage();
      pack_start(*_body, true, true);
    } else if (phase == AdminPageState::Phase::console) {
      // Sets and packs _body itself, and buildCard fills _badgeSlot on the way.
      buildConsole();
    }
    if (_body) _body->show_all();
  }
  // After the rebuild, so that a new console gets its count at once. Without a slot, as on the
  // no-permission page, the call does nothing.
  updateBadge();
}

void AdminPage::buildConsole() {
  auto* grid = Gtk::make_managed<AdminGrid>();
  grid->set_name("e2e_admin_grid");
  const auto& cards = adminMenuCards();
  for (size_t i = 0; i < cards.size(); ++i) grid->append(buildCard(cards[i], static_cast<int>(i)));
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // No sideways scrolling: the grid must take the width there is, and its height follows from that
  // and scrolls when needed.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*grid);
  scroll->set_name("e2e_admin_scroll");
  _body = Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>("系统管理"), .body = scroll});
  pack_start(*_body, true, true);
}

Gtk::Widget& AdminPage::buildCard(const AdminCard& card, int index) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  column->set_valign(Gtk::ALIGN_CENTER);
  auto* iconSlot = Gtk::make_managed<Gtk::Overlay>();
  iconSlot->set_halign(Gtk::ALIGN_CENTER);
  // The app's own drawing where the theme has no such icon (the rocket, the wand), else the theme's.
  auto& icon = hasLineIcon(card.icon) ? lineIcon(card.icon, kAdminIconSize, Color(card.accent))
                                      : tintedIcon(std::string(gtkIconForMaterial(card.icon)).c_str(), kAdminIconSize,
                                                   Color(card.accent));
  // The margins leave room for the badge. A 44-pixel icon with 10 on each side makes a slot of 64;
  // a badge of 20 in the top end corner covers 44 to 64 across, and so overlaps the icon by 10
  // instead of hiding it.
  icon.set_margin_top(kAdminBadgeShift);
  icon.set_margin_bottom(kAdminBadgeShift);
  icon.set_margin_start(kAdminBadgeShift);
  icon.set_margin_end(kAdminBadgeShift);
  iconSlot->add(icon);
  // One slot is kept: if several cards had a badge, the last one built would show the count.
  if (card.hasBadge) _badgeSlot = iconSlot;
  column->pack_start(*iconSlot, Gtk::PACK_SHRINK);
  auto& title = cssLabel(std::string(card.title), "color: " + adminCardTitleColour() + "; font-size: 14px; font-weight: 500;",
                         "e2e_admin_card_title");
  // An ellipsized label asks for little width, so a long title is shortened to fit the tile.
  title.set_ellipsize(Pango::ELLIPSIZE_END);
  title.set_lines(1);
  title.set_margin_start(6);
  title.set_margin_end(6);
  column->pack_start(title, Gtk::PACK_SHRINK);
  auto* tile = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  tile->set_name("e2e_admin_tile");
  tile->pack_start(*column, true, true);
  const auto palette = currentPalette();
  setWidgetCss(*tile, std::string("background-color: ") + (palette.isDark ? "rgba(255,255,255,0.08)" : "#ffffff") +
                          "; border-radius: 12px; box-shadow: 0 2px 6px rgba(0,0,0,0.12);");
  // The handler keeps a reference to the card, so the list from adminMenuCards() must outlive the
  // page. The token stops a tap delivered after the page has gone.
  return tapArea(*tile, "e2e_admin_card_" + std::to_string(index), [this, &card, token = _lifetime.token()] {
    if (token) onCardTapped(card);
  });
}

void AdminPage::updateBadge() {
  if (!_badgeSlot) return;
  const auto text = adminBadgeText(_state->unreadCount());
  // The old badge goes before the text is tested, so a count that yields no text also clears it.
  if (_badge) {
    destroyWidget(*_badge);
    _badge = nullptr;
  }
  if (!text) return;
  _badge = &adminBadge(*text);
  _badgeSlot->add_overlay(*_badge);
}

void AdminPage::onCardTapped(const AdminCard& card) {
  switch (card.kind) {
    case AdminCardKind::openPage: {
      _router.pushPage(std::string(card.title), AdminScreens::builderFor(card.target, std::string(card.title)));
      if (!card.hasBadge) return;
      // The support desk: its closing brings a fresh unread count.
      const auto key = _router.top().key;
      // Shared by the listener and any copy of it. It keeps route changes that arrive before the
      // watch is dropped from reporting the same closing again.
      auto fired = std::make_shared<bool>(false);
      _deskWatch = _router.listen([this, key, fired](const RouteChange&) {
        if (*fired) return;
        // Pages opened above the desk leave its key in the stack; only when the key is missing has
        // the desk closed.
        for (const auto& p : _router.stack())
          if (p.key == key) return;
        *fired = true;
        _state->supportDeskClosed();
        // Resetting the subscription here would destroy the listener while it runs, so that waits
        // until just before the next frame. The page may be gone by then, hence the token.
        runBeforeNextFrame([this, token = _lifetime.token()] {
          if (token) _deskWatch.reset();
        });
      });
      return;
    }
    case AdminCardKind::openRoute:
      _router.push(card.target);
      return;
    case AdminCardKind::inPlace:
      // The completion handler holds the state, so it survives until the job ends even if the page
      // is closed. A failure goes to the engine's report of uncaught errors.
      engine::startTask(_state->reGenerateSystemSyncLogs(), [state = _state](std::exception_ptr e) {
        if (e) engine::reportUncaughtError(e);
      });
      return;
    case AdminCardKind::placeholder:
      _state->showComingSoon(std::string(card.title));
      return;
  }
}

void registerAdminPage(AppRouter& router, Gtk::Overlay& rootOverlay) {
  SnackBars::install(std::make_shared<SnackBarHostGtk>(rootOverlay));
  // Registered without adminOnly, because the page runs the permission check itself. Each opening
  // gets a new state; the router is held by reference and must outlive the registration.
  ScreenRegistry::registerScreen("/admin", [&router](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<AdminPage>(std::make_shared<AdminPageState>(adminPageAppDeps(&confirmDialog)),
                                        router);
  });
  // An openPage card looks up its builder when tapped. A target with no entry in AdminScreens by
  // then opens the titled placeholder.
  registerCdnManagementScreen();
  registerAliyunResourceManagementScreen();
  registerUserManagementScreen();
  registerFeedbackManagementScreen();
  registerFeatureRequestManagementScreen();
  registerFeatureRequestReportManagementScreen();
  registerDictionaryManagementScreen(router);
  registerDictGroupManagementScreen();
  registerBatchImportManagementScreen();
  registerPdfConvertScreen();
  registerSystemHealthCheckScreen();
  registerDataSanitizeScreen();
  registerDictImportManagementScreen(router);
  registerJobConsoleScreens();
  registerGoldenMasterToolScreen();
  registerServerExceptionLogScreen();
  registerSystemSettingsScreen();
  registerPageViewerPage(router);
  registerWordStarfieldScreen();
  registerWordManagementScreen();
  installDictWordsTab();
}

}  // namespace vokra

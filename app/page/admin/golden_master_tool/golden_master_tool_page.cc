/*
 * Shows the database build as one column with three looks: waiting, processing and done. The
 * constructor makes the lasting widgets once, the start button launches the state's coroutine, and
 * the state's notices return through the listener to update(), which shows and hides parts to
 * match. The summary card is the exception: it is made from the state when done is first seen and
 * not refreshed afterwards. The results therefore have to be in the state before it reports done.
 */
#include "app/page/admin/golden_master_tool/golden_master_tool_page.h"

#include <gtkmm.h>

#include <optional>

#include "app/startup/admin_content_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/page/admin/admin_gate_page.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/line_icon.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/page_back_button.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Texts wrap at about 600 pixels, the column's widest.
constexpr int kValueChars = 64;
constexpr std::uint32_t kBrandGreen = 0xFF18BA7C;
constexpr std::uint32_t kPassGreen = 0xFF4CAF50;
constexpr std::uint32_t kFailRed = 0xFFF44336;

constexpr const char* kExplanation =
    "此工具将执行以下操作：\n"
    "1. 清空并重建本地数据库（所有本地数据将丢失）\n"
    "2. 切换至生产环境 API\n"
    "3. 下载最新的通用词典\n"
    "4. 同步最新系统数据与版本号 (sys_db_version)\n"
    "5. 执行压缩与健康自检\n"
    "\n"
    "制作完成后，请自行将黄金母版文件拷贝到app项目的assets/db目录下。";

// Light text on the dark styles, dark text otherwise.
Color goldenMasterTextColour() { return currentPalette().isDark ? Color(0xFFFFFFFF) : Color(0xFF212121); }
Color pageSecondaryColour() { return currentPalette().isDark ? Color(0xB3FFFFFF) : Color(0xFF616161); }

// Names the text after the button, so "e2e_golden_master_start" holds
// "e2e_golden_master_start_label". Clearing background-image matters because GTK themes often
// paint buttons with one, which would cover the fill colour.
Gtk::Button& actionButton(const std::string& label, const char* icon, Color fill, const std::string& name) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_name(name);
  button->set_relief(Gtk::RELIEF_NONE);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_CENTER);
  row->pack_start(appIcon(icon, 20, Color(0xFFFFFFFF)), Gtk::PACK_SHRINK);
  row->pack_start(cssLabel(label, "color: #ffffff; font-size: 16px; font-weight: bold;", name + "_label"),
                  Gtk::PACK_SHRINK);
  button->add(*row);
  setWidgetCss(*button, "background-image: none; background-color: " + cssOf(fill) +
                            "; border: none; border-radius: 12px; padding: 14px 32px;");
  button->set_halign(Gtk::ALIGN_CENTER);
  return *button;
}

// A small label over its value.
Gtk::Box& infoRow(const std::string& label, const std::string& value, Color labelColour) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  row->set_name("e2e_golden_master_row");
  row->pack_start(styledLabel(label, "font-size: 12px; color: " + cssOf(labelColour) + ";", "e2e_golden_master_row_label"),
                  Gtk::PACK_SHRINK);
  auto& shown = styledLabel(value, "font-size: 14px; color: " + cssOf(goldenMasterTextColour()) + ";", "e2e_golden_master_row_value");
  // Selectable, so that a path or hash can be copied out of the card.
  shown.set_selectable(true);
  // Paths and hashes have no spaces to break at. A SHA-256 in hex is one run of 64 characters,
  // which word wrapping could not split, and the card would widen instead.
  shown.set_line_wrap_mode(Pango::WRAP_CHAR);
  shown.set_max_width_chars(kValueChars);
  row->pack_start(shown, Gtk::PACK_SHRINK);
  return *row;
}

Gtk::Label& heading(const std::string& text, Color colour, const std::string& name) {
  auto& label = styledLabel(text, "font-size: 16px; font-weight: bold; color: " + cssOf(colour) + ";", name);
  return label;
}

}  // namespace

GoldenMasterToolPage::GoldenMasterToolPage(std::shared_ptr<GoldenMasterToolState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_golden_master_page");
  // A confirmation that came with the state is kept. The lambda captures nothing of the page, so
  // the state may hold it after the page has gone.
  if (!_state->deps().confirm) {
    _state->deps().confirm = [] {
      return confirmRedLabelDialog("由于涉及到清空数据，请再次确认", "此操作将永久删除所有本地数据。您确定要继续吗？", "确定制作");
    };
  }
  // The back arrow sits in a slot of its own, so that a finished run can take it away.
  _backSlot = Gtk::make_managed<Gtk::Box>();
  _backSlot->set_name("e2e_golden_master_back_slot");
  // show_all() passes over this slot, so it cannot bring the arrow back after a finished run. For
  // the same reason the slot is shown by hand below and the arrow inside has to be visible on its
  // own account. From then on update() sets the slot's visibility.
  _backSlot->set_no_show_all(true);
  _backSlot->pack_start(*Gtk::make_managed<PageBackButton>(Color(0xFFFFFFFF), 20), Gtk::PACK_SHRINK);
  _backSlot->show();
  auto* bar = Gtk::make_managed<AppAppBar>("制作黄金母版数据库", std::vector<Gtk::Widget*>{}, _backSlot);

  _column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 20);
  _column->set_halign(Gtk::ALIGN_CENTER);
  _column->set_margin_top(32);
  _column->set_margin_bottom(32);
  _column->set_margin_start(24);
  _column->set_margin_end(24);

  // A box of its own lets update() replace the icon without disturbing the order of the column's
  // other children.
  _iconSlot = Gtk::make_managed<Gtk::Box>();
  _iconSlot->set_halign(Gtk::ALIGN_CENTER);
  _column->pack_start(*_iconSlot, Gtk::PACK_SHRINK);
  auto& title = cssLabel("黄金母版制作工具",
                         "font-family: NotoSansSC; font-size: 24px; font-weight: bold; color: " + cssOf(goldenMasterTextColour()) + ";",
                         "e2e_golden_master_title");
  _column->pack_start(title, Gtk::PACK_SHRINK);
  auto& explanation = cssLabel(kExplanation, "font-size: 15px; color: " + cssOf(pageSecondaryColour()) + ";",
                               "e2e_golden_master_explanation");
  explanation.set_justify(Gtk::JUSTIFY_CENTER);
  explanation.set_line_wrap(true);
  explanation.set_max_width_chars(kValueChars);
  _explanation = &explanation;
  _column->pack_start(explanation, Gtk::PACK_SHRINK);

  _busy = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  _busy->set_name("e2e_golden_master_busy");
  _spinner = Gtk::make_managed<Gtk::Spinner>();
  _spinner->set_size_request(36, 36);
  _busy->pack_start(*_spinner, Gtk::PACK_SHRINK);
  _status = &cssLabel("", "font-size: 15px; color: " + cssOf(goldenMasterTextColour()) + ";", "e2e_golden_master_status");
  _status->set_justify(Gtk::JUSTIFY_CENTER);
  _status->set_line_wrap(true);
  _busy->pack_start(*_status, Gtk::PACK_SHRINK);
  _column->pack_start(*_busy, Gtk::PACK_SHRINK);

  _start = &actionButton("立即开始制作", "rocket_launch", Color(0xFFE53935), "e2e_golden_master_start");
  // The completion callback holds a share of the state, so a run goes on with a valid state even
  // if the page is destroyed meanwhile. An exception that escapes the run ends up in the error
  // report instead of being lost. Once the state reports processing, update() hides this button,
  // which keeps a second run from being started here.
  _start->signal_clicked().connect([this] {
    engine::startTask(_state->startProcessing(), [state = _state](std::exception_ptr e) {
      if (e) engine::reportUncaughtError(e);
    });
  });
  _column->pack_start(*_start, Gtk::PACK_SHRINK);
  _close = &actionButton("关闭 App", "application-exit-symbolic", Color(0xFF424242), "e2e_golden_master_close");
  _close->signal_clicked().connect([this] { _state->closeApp(); });
  // Packed from the end, so the button stays below the summary card, which is added from the start
  // much later.
  _column->pack_end(*_close, Gtk::PACK_SHRINK);

  // The outer box takes the full width and centres the column in it. As the page scrolls only
  // vertically, the column must fit the window's width, which is why the long labels wrap.
  auto* limit = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  limit->set_halign(Gtk::ALIGN_CENTER);
  limit->pack_start(*_column, Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_golden_master_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*limit);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = scroll}), true, true);
  // update() has to follow, since show_all() reveals the start button, the spinner's box and the
  // close button together, and they belong to different looks.
  show_all();
  _sub = _state->listen([this] { update(); });
  update();
}

// A run may still hold the state after the page is destroyed, so the state is told that its page
// has gone.
GoldenMasterToolPage::~GoldenMasterToolPage() { _state->pageGone(); }

// Derives the look from two flags. Neither set: explanation, start button and back arrow.
// Processing: the spinner and status take the start button's place. Done: the close button and
// summary appear, while the explanation and the back arrow go. A run that ends without done falls
// back to the first look, so it can be started again.
void GoldenMasterToolPage::update() {
  const bool done = _state->done();
  const bool processing = _state->processing();
  // _iconShowsDone starts as false, which equals the waiting state, so _iconDrawn is needed to get
  // the first icon drawn. After that the icon is replaced only when done changes, not at each
  // status text.
  if (!_iconDrawn || _iconShowsDone != done) {
    _iconDrawn = true;
    _iconShowsDone = done;
    clearChildren(*_iconSlot);
    auto& icon = done ? tintedIcon("emblem-ok-symbolic", 80, Color(kPassGreen))
                      : tintedIcon("drive-harddisk-symbolic", 80, Color(kBrandGreen));
    icon.set_name(done ? "e2e_golden_master_icon_done" : "e2e_golden_master_icon_db");
    _iconSlot->pack_start(icon, Gtk::PACK_SHRINK);
    _iconSlot->show_all();
  }
  _explanation->set_visible(!done);
  _busy->set_visible(processing);
  if (processing) {
    _spinner->start();
  } else {
    _spinner->stop();
  }
  if (_status->get_text() != _state->statusText()) _status->set_text(_state->statusText());
  _start->set_visible(!processing && !done);
  _close->set_visible(done);
  _backSlot->set_visible(!done);
  if (done && !_summaryCard) {
    _summaryCard = &buildSummaryCard();
    _column->pack_start(*_summaryCard, Gtk::PACK_SHRINK);
    // Before this the children are icon 0, title 1, explanation 2, busy box 3, start 4 and close
    // 5, with the new card last. Position 3 puts it after the explanation, and as that is hidden
    // once done, the card appears right under the title. Adding a child above it means adjusting
    // this number.
    _column->reorder_child(*_summaryCard, 3);
    _summaryCard->show_all();
  }
}

// Works without a summary too: counts and versions then read 0, the path "未知" and the hash
// "计算中...". The gzip rows are left out altogether when there is no export. The caller packs the
// card and shows it.
Gtk::Widget& GoldenMasterToolPage::buildSummaryCard() {
  const bool dark = currentPalette().isDark;
  const Color text = goldenMasterTextColour();
  const Color label = pageSecondaryColour();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  card->set_name("e2e_golden_master_summary");
  setWidgetCss(*card, std::string("background-color: ") + (dark ? "#2D2D2D" : "#FFFFFF") +
                          "; border-radius: 16px; padding: 20px; box-shadow: 0 2px 8px rgba(0,0,0,0.12);");
  card->pack_start(heading("数据库概要信息", text, "e2e_golden_master_summary_heading"), Gtk::PACK_SHRINK);
  card->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);

  const auto& summary = _state->summary();
  const auto& gz = _state->gzipExport();
  // The optional colour goes to the small label; the value below keeps the normal text colour.
  auto row = [&](const std::string& l, const std::string& v, std::optional<Color> c = std::nullopt) {
    card->pack_start(infoRow(l, v, c.value_or(label)), Gtk::PACK_SHRINK);
  };
  row("数据库版本 (schemaVersion)", std::to_string(summary ? summary->schemaVersion : 0));
  row("系统数据版本 (sys_db_version)", std::to_string(summary ? summary->sysDbVersion : 0));
  row("数据库路径", summary && !summary->dbPath.empty() ? summary->dbPath : "未知");
  row("SHA-256", summary && !summary->dbSha256.empty() ? summary->dbSha256 : "计算中...");
  if (gz) {
    row("Gzip 压缩包路径", gz->path);
    row("Gzip 压缩包 SHA-256", gz->sha256.empty() ? "计算中..." : gz->sha256);
  }
  row("总表数", std::to_string(summary ? summary->tables.size() : 0));
  row("非空表数", std::to_string(summary ? summary->nonEmptyTables : 0));
  // The problem list, not the status text, decides the colour: green when it is empty, red from
  // one entry on. Without a health status the row is left out, but problems are still listed
  // below.
  const auto& problems = _state->problems();
  if (const auto& health = _state->healthStatus())
    row("健康自检状态", *health, Color(problems.empty() ? kPassGreen : kFailRed));

  if (!problems.empty()) {
    card->pack_start(heading("数据完整性问题清单:", Color(kFailRed), "e2e_golden_master_problems_heading"), Gtk::PACK_SHRINK);
    for (const auto& p : problems)
      card->pack_start(styledLabel("• " + p, "font-size: 13px; color: " + cssOf(Color(kFailRed)) + ";",
                                   "e2e_golden_master_problem"),
                       Gtk::PACK_SHRINK);
    card->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  }

  card->pack_start(heading("数据统计:", text, "e2e_golden_master_tables_heading"), Gtk::PACK_SHRINK);
  if (summary) {
    // Tables are listed unfiltered, in the summary's order, so the number of lines equals "总表数"
    // above and empty tables appear with 0.
    for (const auto& t : summary->tables) {
      auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
      line->set_name("e2e_golden_master_table");
      line->pack_start(cssLabel(t.name, "font-size: 13px; color: " + cssOf(text) + ";", "e2e_golden_master_table_name"),
                       Gtk::PACK_SHRINK);
      line->pack_end(cssLabel(std::to_string(t.rows), "font-size: 13px; font-weight: bold; color: " + cssOf(text) + ";",
                              "e2e_golden_master_table_count"),
                     Gtk::PACK_SHRINK);
      card->pack_start(*line, Gtk::PACK_SHRINK);
    }
  }
  return *card;
}

void registerGoldenMasterToolScreen() {
  // The page becomes a shared owner of the state made here. If the app's wiring leaves the
  // confirmation empty, the page's constructor supplies its dialog.
  registerAdminRoute("/golden_master", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<GoldenMasterToolPage>(GoldenMasterToolState::create(goldenMasterToolAppDeps()));
  });
}

}  // namespace vokra

/*
 * Shows the admin screen that runs a table of system checks and offers repairs for what they find.
 * The page draws from a shared state: button presses start the state's tasks, the state notifies
 * the page, and a scheduled applyState() brings rows, summary and buttons up to date. In the other
 * direction the state opens and closes dialogs through function hooks that the constructor
 * installs in its deps. Tasks run detached and may outlive the page, so the destructor takes back
 * the hooks that point to it. The drawing steps remember what they last drew and rebuild widgets
 * only when that differs.
 */
#include "app/page/admin/system_health_check/system_health_check_page.h"

#include <gtkmm.h>

#include "app/page/admin/admin_screens.h"
#include "app/page/admin/system_health_check/system_issue_details_dialog.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kCheckNotRun{0xFF9E9E9E};
// Doubles as the page's accent colour for the heading icon, the details buttons and the main
// button, so a change here reaches far beyond running checks.
constexpr Color kCheckRunning{0xFF18BA7C};
constexpr Color kCheckPassed{0xFF4CAF50};
constexpr Color kCheckFailed{0xFFF44336};
constexpr Color kSummaryWarning{0xFFFF9800};
constexpr Color kPageWhite{0xFFFFFFFF};

// The size part must end its own declaration, because the colour follows after only a space. The
// weight goes into the CSS as given, so both "bold" and "600" work.
std::string pageTextCss(Color c, double size, const char* weight = "normal") {
  return fontSizeCss(size) + " color: " + cssColor(c) + "; font-weight: " + weight + ";";
}

bool darkStyle() { return DarkMode::instance().isDarkMode(); }
// Read from the current mode on every call. A label keeps the colour it was built with until it is
// styled again, so a theme switch has to restyle it.
Color healthTextColour() { return darkStyle() ? kPageWhite : Color(0xFF212121); }

// The word ends up in the name of the row's icon: a failed check with id 3 gives
// "e2e_system_check_3_failed". Changing a word changes the widget names.
const char* checkStatusName(const std::optional<SystemCheckStatus>& s) {
  if (!s) return "not_run";
  switch (*s) {
    case SystemCheckStatus::running: return "running";
    case SystemCheckStatus::passed: return "passed";
    case SystemCheckStatus::failed: return "failed";
  }
  return "not_run";
}

Gtk::Image& checkStatusIcon(const std::optional<SystemCheckStatus>& s) {
  if (!s) return tintedIcon("alarm-symbolic", 20, kCheckNotRun);
  switch (*s) {
    case SystemCheckStatus::running: return tintedIcon("alarm-symbolic", 20, kCheckRunning);
    case SystemCheckStatus::passed: return tintedIcon("emblem-ok-symbolic", 20, kCheckPassed);
    // Failed shares the return below the switch, which also gives a value that no case names the
    // failure icon.
    case SystemCheckStatus::failed: break;
  }
  return tintedIcon("process-stop-symbolic", 20, kCheckFailed);
}

}  // namespace

SystemHealthCheckPage::SystemHealthCheckPage(std::shared_ptr<SystemHealthCheckState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_system_health_page");
  _wrench = Gtk::make_managed<Gtk::Button>();
  _wrench->set_name("e2e_system_health_autofix");
  _wrench->set_relief(Gtk::RELIEF_NONE);
  _wrench->set_tooltip_text("自动修复");
  _wrench->add(tintedIcon("applications-engineering-symbolic", 20, kPageWhite));
  setWidgetCss(*_wrench, "background-image: none; border: none; box-shadow: none; border-radius: 999px;");
  _wrench->get_child()->show();
  // Keeps the show_all() below from revealing the button before applyState() has decided whether
  // anything can be fixed. show_all() skips its child too, which is why the icon is shown by hand
  // above.
  _wrench->set_no_show_all(true);
  _wrench->signal_clicked().connect([this] {
    // The button is greyed out only when the scheduled update runs, so a second press can arrive
    // after a check has started. Asking the state directly closes that gap.
    if (!_state->isChecking()) run(_state->runAutoFix());
  });
  auto* bar = Gtk::make_managed<AppAppBar>("系统健康检查", std::vector<Gtk::Widget*>{_wrench});

  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_system_health_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  _column->set_margin_start(16);
  _column->set_margin_end(16);
  _column->set_margin_top(16);
  _column->set_margin_bottom(24);
  _column->pack_start(buildCheckCard(), Gtk::PACK_SHRINK);
  _summarySlot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _column->pack_start(*_summarySlot, Gtk::PACK_SHRINK);
  _mainButton = Gtk::make_managed<Gtk::Button>();
  _mainButton->set_name("e2e_system_health_run");
  _mainButton->set_size_request(-1, 48);
  _mainContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _mainContent->set_halign(Gtk::ALIGN_CENTER);
  _mainButton->add(*_mainContent);
  _mainButton->signal_clicked().connect([this] {
    if (!_state->isChecking()) run(_state->runSystemDiagnostic());
  });
  _column->pack_start(*_mainButton, Gtk::PACK_SHRINK);
  scroll->add(*_column);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = scroll}), true, true);
  show_all();

  std::weak_ptr<SystemHealthCheckState> weak = _state;
  // The state asks its questions and shows its progress through these hooks. Those that capture
  // the page are cleared in the destructor; the others capture nothing and can stay installed.
  auto& d = _state->deps();
  d.confirmIssueFix = [](int n) -> Task<bool> {
    co_return co_await confirmAccentDialog("确认修复", "确定要修复这 " + std::to_string(n) + " 个系统问题吗？", "确定修复",
                                           kCheckPassed.argb);
  };
  d.confirmProgressRepair = [](std::string question) -> Task<bool> {
    co_return co_await confirmDialog("确认修复学习进度", std::move(question), "确认修复");
  };
  d.showFixProgress = [this] { _progress = openSystemFixProgress(); };
  // Works with no progress dialog open. Dropping the handle keeps the destructor from closing the
  // same dialog again.
  d.hideFixProgress = [this] {
    if (_progress) _progress->close();
    _progress.reset();
  };
  d.showFixDone = [](std::string text) -> Task<bool> { co_return co_await showSystemFixDone(std::move(text)); };
  d.showFixFailed = [](std::string text) -> Task<void> { co_await showSystemFixFailed(std::move(text)); };
  d.closeDetails = [this] {
    if (_details) _details->close();
    _details.reset();
  };

  // Applied once the event that changed the state has been handled, as a press may change it.
  _sub = _state->listen([this] { _pendingUpdate.schedule(); });
  // The summary card takes its colours when it is built, so its key is cleared to force a rebuild.
  // The other texts are restyled on every update, and the status icons and main button use the
  // same colours in both modes.
  _themeSub = DarkMode::instance().listen([this] {
    _summaryDrawn.clear();
    _pendingUpdate.schedule();
  });
  // The subscription reports only later changes, so the first picture is drawn here directly.
  applyState();
}

SystemHealthCheckPage::~SystemHealthCheckPage() {
  // Dialogs lie on the window's overlay: none of them outlives the page.
  for (auto* dialog : {&_progress, &_details})
    if (*dialog) (*dialog)->close();
  auto& d = _state->deps();
  // These hooks capture the page, while a detached task can keep the state alive after it. They
  // are cleared before pageGone(), so nothing that call sets off can reach the page through them.
  d.showFixProgress = d.hideFixProgress = d.closeDetails = nullptr;
  _state->pageGone();
}

// The task is handed the state as well, so the state lives until the task ends even if the page
// closes first.
void SystemHealthCheckPage::run(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

// Builds the fixed part of the rows once. Marks start empty and details buttons hidden; applyRow()
// fills in both.
Gtk::Widget& SystemHealthCheckPage::buildCheckCard() {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  card->set_name("e2e_system_health_checks");
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  heading->pack_start(tintedIcon("security-high-symbolic", 22, kCheckRunning), Gtk::PACK_SHRINK);
  auto& title = cssLabel("系统健康检查", pageTextCss(healthTextColour(), 17, "bold"), "e2e_system_health_heading");
  heading->pack_start(title, Gtk::PACK_SHRINK);
  card->pack_start(*heading, Gtk::PACK_SHRINK);
  auto& intro = styledLabel("检查整个系统的健康状态，包括所有词书、学习进度和服务器连通性：",
                            pageTextCss(healthTextColour(), 13), "e2e_system_health_intro");
  intro.set_xalign(0);
  intro.set_line_wrap(true);
  card->pack_start(intro, Gtk::PACK_SHRINK);
  // The order matters: applyLook() picks font sizes by position, with the title at 0, the intro at
  // 1 and the row titles from 2 on.
  _texts = {&title, &intro};
  const auto& table = system_health::systemCheckTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& entry = table[i];
    // Rows and table entries are paired by index here and in applyState(), so _rows needs a slot
    // for every entry.
    auto& row = _rows[i];
    const std::string name = "e2e_system_check_" + std::to_string(entry.id);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    box->set_name(name);
    box->set_size_request(-1, 36);
    row.mark = Gtk::make_managed<Gtk::Box>();
    row.mark->set_valign(Gtk::ALIGN_CENTER);
    box->pack_start(*row.mark, Gtk::PACK_SHRINK);
    row.title = &cssLabel(entry.title, pageTextCss(healthTextColour(), 14), name + "_title");
    row.title->set_xalign(0);
    box->pack_start(*row.title, Gtk::PACK_EXPAND_WIDGET);
    _texts.push_back(row.title);
    row.details = Gtk::make_managed<Gtk::Button>("详情");
    row.details->set_name(name + "_details");
    row.details->set_relief(Gtk::RELIEF_NONE);
    row.details->set_valign(Gtk::ALIGN_CENTER);
    setWidgetCss(*row.details, "background-image: none; border: none; box-shadow: none; padding: 2px 8px;");
    if (auto* child = row.details->get_child()) setWidgetCss(*child, pageTextCss(kCheckRunning, 12, "600"));
    row.details->set_no_show_all(true);
    // Category and title are copied into strings, so the handler does not depend on the table
    // entry's own storage.
    row.details->signal_clicked().connect([this, category = std::string(entry.category), t = std::string(entry.title)] {
      showIssueDetails(category, t);
    });
    box->pack_end(*row.details, Gtk::PACK_SHRINK);
    card->pack_start(*box, Gtk::PACK_SHRINK);
  }
  return *card;
}

// Safe to repeat at any time, since each step works from the state's current values and not from
// what changed.
void SystemHealthCheckPage::applyState() {
  const auto& s = *_state;
  _wrench->set_visible(!s.autoFixableCategories().empty());
  _wrench->set_sensitive(!s.isChecking());
  const auto& table = system_health::systemCheckTable();
  for (std::size_t i = 0; i < table.size(); ++i) applyRow(table[i], _rows[i]);
  applySummary();
  applyMainButton();
  applyLook();
}

void SystemHealthCheckPage::applyRow(const system_health::SystemCheckEntry& entry, CheckRow& row) {
  const auto status = _state->status(entry.id);
  // Until something has been drawn the mark is always built, so a check that has not run gets its
  // icon on the first pass. Afterwards an unchanged status leaves the icon alone.
  if (!row.drawn || *row.drawn != status) {
    clearChildren(*row.mark);
    auto& icon = checkStatusIcon(status);
    icon.set_name("e2e_system_check_" + std::to_string(entry.id) + "_" + checkStatusName(status));
    row.mark->pack_start(icon, Gtk::PACK_SHRINK);
    row.mark->show_all();
    row.drawn = status;
  }
  // A failed status alone is not enough: the button also waits for a result. A check with no
  // status compares unequal to failed and stays hidden.
  row.details->set_visible(status == SystemCheckStatus::failed && _state->systemResult().has_value());
}

void SystemHealthCheckPage::applySummary() {
  const auto& result = _state->systemResult();
  // The summary's content as a key: redrawn only when it changes.
  const std::string key =
      result ? (result->isHealthy() ? std::string("ok") : system_health::issueCountText(*result)) : std::string();
  // No result gives an empty key, a healthy one "ok", and otherwise the key is the issue count
  // text, which is also the card's title. Two results with the same text would give the same card,
  // so skipping the rebuild loses nothing.
  if (key == _summaryDrawn) return;
  _summaryDrawn = key;
  clearChildren(*_summarySlot);
  // When a result has been taken away the slot was just emptied, and it stays that way.
  if (!result) return;
  const bool dark = darkStyle();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  card->set_name(result->isHealthy() ? "e2e_system_health_summary_ok" : "e2e_system_health_summary_problems");
  setWidgetCss(*card, "background-color: " + cssColor(dark ? Color(0xFF2D2D2D) : kPageWhite) +
                          "; border-radius: 14px; padding: 14px;");
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  texts->set_valign(Gtk::ALIGN_CENTER);
  const Color text = healthTextColour();
  if (result->isHealthy()) {
    card->pack_start(tintedIcon("emblem-ok-symbolic", 28, kCheckPassed), Gtk::PACK_SHRINK);
    texts->pack_start(cssLabel("检查完成，系统状态正常", pageTextCss(text, 15, "bold"), "e2e_system_health_summary_title"),
                      Gtk::PACK_SHRINK);
  } else {
    card->pack_start(tintedIcon("dialog-warning-symbolic", 28, kSummaryWarning), Gtk::PACK_SHRINK);
    texts->pack_start(cssLabel(key, pageTextCss(text, 15, "bold"), "e2e_system_health_summary_title"), Gtk::PACK_SHRINK);
    texts->pack_start(cssLabel("请查看上述检查项了解详情", pageTextCss(text.withOpacity(0.7), 12),
                               "e2e_system_health_summary_hint"),
                      Gtk::PACK_SHRINK);
  }
  for (auto* child : texts->get_children())
    if (auto* l = dynamic_cast<Gtk::Label*>(child)) l->set_xalign(0);
  card->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  _summarySlot->pack_start(*card, Gtk::PACK_SHRINK);
  _summarySlot->show_all();
}

void SystemHealthCheckPage::applyMainButton() {
  const bool checking = _state->isChecking();
  // Checking wins over an existing result. A first run goes from "开始检查" to "检查中..." and, once
  // there is a result, to "重新检查".
  const std::string label = checking ? "检查中..." : _state->systemResult() ? "重新检查" : "开始检查";
  _mainButton->set_sensitive(!checking);
  // The label can stand for the whole look because the icon and background depend only on
  // checking, which has a label of its own. Sensitivity is set before this return, so it is
  // refreshed every time.
  if (label == _mainDrawn) return;
  _mainDrawn = label;
  clearChildren(*_mainContent);
  _mainContent->pack_start(tintedIcon(checking ? "content-loading-symbolic" : "system-search-symbolic", 18, kPageWhite),
                           Gtk::PACK_SHRINK);
  _mainContent->pack_start(cssLabel(label, pageTextCss(kPageWhite, 15, "600"), "e2e_system_health_run_label"),
                           Gtk::PACK_SHRINK);
  _mainContent->show_all();
  // The button holds a box with an icon and a label instead of plain text, so its accessible name
  // is set explicitly and follows the label.
  if (auto accessible = _mainButton->get_accessible()) accessible->set_name(label);
  setWidgetCss(*_mainButton, "background-image: none; background-color: " +
                                 cssColor(checking ? kCheckRunning.withOpacity(0.6) : kCheckRunning) +
                                 "; border: none; border-radius: 12px; box-shadow: none;");
}

void SystemHealthCheckPage::applyLook() {
  const Color text = healthTextColour();
  for (std::size_t i = 0; i < _texts.size(); ++i) {
    // Sizes match those used in buildCheckCard(): 17 bold for the title, 13 for the intro and 14
    // for each row title. Change both places together, or the first update undoes the new size.
    const bool heading = i == 0;
    setWidgetCss(*_texts[i], pageTextCss(text, heading ? 17 : (i == 1 ? 13 : 14), heading ? "bold" : "normal"));
  }
}

void SystemHealthCheckPage::showIssueDetails(const std::string& category, const std::string& label) {
  std::weak_ptr<SystemHealthCheckState> weak = _state;
  // The dialog's callbacks hold the state weakly, so an open dialog does not keep it alive. Once a
  // task starts, it gets the strong reference and the state lasts until it finishes.
  auto start = [weak](auto makeTask) {
    auto state = weak.lock();
    // A state kept alive by a running task may no longer be on screen, so being alive is not
    // enough to start a repair.
    if (!state || !state->shown()) return;
    engine::detachKeepingAlive(makeTask(*state), state);
  };
  auto dialog = openSystemIssueDetails(
      *_state, category, label,
      {.fixIssues = [start](std::vector<SystemHealthCheckState::Issue> issues) {
         start([issues](SystemHealthCheckState& s) { return s.fixSystemIssues(issues); });
       },
       .repairRow = [start](LearningProgressRepairItemVo row) {
         start([row](SystemHealthCheckState& s) { return s.repairLearningProgress(row); });
       }});
  // The handle is kept so that closeDetails and the destructor can close the dialog. If none was
  // opened, the previous handle stays as it is.
  if (dialog) _details = std::move(dialog);
}

void registerSystemHealthCheckScreen() {
  AdminScreens::registerScreen("SystemHealthCheckPage", [](const RoutePage&) -> Gtk::Widget* {
    // The deps are made anew each time the builder runs. The page shares ownership of the state,
    // and the managed widget belongs to the container it is placed in.
    return Gtk::make_managed<SystemHealthCheckPage>(SystemHealthCheckState::create(systemHealthCheckAppDeps()));
  });
}

}  // namespace vokra

/*
 * Shows the fifteen check items with their marks and lets the user run the check, read a failed
 * item's issues and repair them. Button presses start tasks of the shared HealthCheckState; its
 * change notices schedule a rebuild of the rows, summary and run button from the state alone. The
 * state asks for confirmations and progress display through callbacks that the page's constructor
 * puts into its deps. Dialogs and the issue sheet lie on the window's overlay, so they don't
 * vanish with the page and are closed or guarded separately. A running task can outlive the page,
 * which is why the state is shared and asked whether it is still shown.
 */
#include "app/page/admin/health_check/health_check_page.h"

#include <gtkmm.h>

#include "app/page/me/me_page_links.h"
#include "app/router/app_router.h"
#include "app/startup/screen_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/bottom_sheet.h"
#include "app/widget/fit_scroller.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/line_icon.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/missing_meaning_guide.h"
#include "app/widget/router/router_view.h"
#include "app/widget/before_next_frame.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// The values are ARGB: 0xFF10B981 is alpha FF, red 10, green B9, blue 81. Paler tones are derived
// from these with withOpacity() where they are used.
constexpr Color kHealthGreen{0xFF10B981};
constexpr Color kHealthRed{0xFFEF4444};
constexpr Color kHealthWhite{0xFFFFFFFF};

// The learner agrees to the progress repair on the strength of this text, so a change to what that
// repair touches, or to the report sent before it, needs a change here too.
constexpr const char* kProgressFixText =
    "本次修复会调整\"今天的环节进度\"，把越过轨道长度上限的部分截断回上限：\n\n"
    "· 只调整\"今天走到第几个环节\"，不删除、不修改任何学习记录；\n"
    "· 不影响记忆进度与之后的复习安排，明天本来也会自动复位；\n"
    "· 修复前会先把问题现场上报服务端，便于我们追查根因。";

// The result ends in a semicolon, so a caller can append further declarations, as the log block in
// showIssueDetails() does with its font family and background.
std::string healthTextCss(Color c, double size, const char* weight = "normal") {
  return fontSizeCss(size) + " color: " + cssColor(c) + "; font-weight: " + weight + ";";
}

// The word becomes the last part of a mark's widget name, so item 3 while running has a mark named
// "e2e_health_item_3_running". With no default case the compiler can warn when an enumerator is
// added; pending leaves the switch and shares the final return.
const char* statusName(HealthItemStatus s) {
  switch (s) {
    case HealthItemStatus::running: return "running";
    case HealthItemStatus::passed: return "passed";
    case HealthItemStatus::failed: return "failed";
    case HealthItemStatus::pending: break;
  }
  return "pending";
}

// The spinner is managed, so the container it is packed into owns it and the reference is good
// only as long as that container. A rebuild of the page makes a new one, which starts its turn
// afresh.
Gtk::Spinner& healthSpinner(int px) {
  auto* s = Gtk::make_managed<Gtk::Spinner>();
  s->set_size_request(px, px);
  s->start();
  return *s;
}

// "修复完成": true for "重新检查"; "确定", a tap outside and Escape answer false.
Task<bool> showFixDoneDialog(std::string text) {
  // The text is a by-value parameter, so the coroutine frame holds its own copy while the dialog
  // waits for an answer.
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 380, "e2e_health_fix_done");
  card.set_spacing(12);
  card.pack_start(cssLabel("修复完成", healthTextCss(palette.textPrimary, 17, "bold")), Gtk::PACK_SHRINK);
  card.pack_start(styledLabel(text, healthTextCss(palette.textSecondary, 14), "e2e_health_fix_done_text"),
                  Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_halign(Gtk::ALIGN_END);
  auto& again = filledDialogButton("重新检查", "e2e_health_fix_done_recheck",
                                   {.fill = palette.subtleBg, .text = palette.textPrimary, .fontSize = 14});
  auto& ok = filledDialogButton("确定", "e2e_health_fix_done_ok",
                                {.fill = palette.primary, .text = kHealthWhite, .fontSize = 14});
  buttons->pack_start(again, Gtk::PACK_SHRINK);
  buttons->pack_start(ok, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();
  // The order of the two buttons carries the meaning: ok is passed first and answers false, again
  // is passed last and answers true, although ok is the one filled with the primary colour.
  co_return co_await askWithButtons(card, {.barrierLabel = "e2e_health_fix_done_barrier"}, ok, again);
}

// The modal "正在修复问题..." card: no tap outside closes it.
std::shared_ptr<GeneralDialog> openFixProgressDialog() {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 260, "e2e_health_fix_progress");
  card.set_spacing(14);
  auto& spin = healthSpinner(28);
  spin.set_halign(Gtk::ALIGN_CENTER);
  card.pack_start(spin, Gtk::PACK_SHRINK);
  card.pack_start(cssLabel("正在修复问题...", healthTextCss(palette.textPrimary, 14)), Gtk::PACK_SHRINK);
  card.show_all();
  // Since a tap outside does nothing, the holder of the returned pointer has to close the dialog:
  // hideFixProgress does so after a repair, the page's destructor if the page goes first.
  return GeneralDialog::open(card, {.barrierLabel = "e2e_health_fix_progress_barrier", .barrierDismissible = false});
}

}  // namespace

// The frame is built once, then come the callbacks, the subscription, the first fill and last the
// automatic start, so a check can't begin before the page is ready to show it. Afterwards only the
// children of _column and _actions are replaced, while the wand button stays and changes its
// visibility and sensitivity.
HealthCheckPage::HealthCheckPage(bool autoStart, std::shared_ptr<HealthCheckState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_health_check_page");
  _wand = Gtk::make_managed<Gtk::Button>();
  _wand->set_name("e2e_health_autofix");
  _wand->set_relief(Gtk::RELIEF_NONE);
  _wand->set_tooltip_text("一键自动修复");
  _wand->add(lineIcon("auto_fix_high", 20, kHealthWhite));
  setWidgetCss(*_wand, "background-image: none; border: none; box-shadow: none; border-radius: 999px;");
  // The icon is shown by hand because the next line takes the button out of show_all(), which then
  // doesn't reach its child either. Without that, the show_all() below would reveal a button whose
  // visibility applyState() decides.
  _wand->get_child()->show();
  _wand->set_no_show_all(true);
  _wand->signal_clicked().connect([this] {
    // The button turns grey only when the scheduled applyState() has run, so a press can still
    // arrive after a task has begun. Asking the state itself keeps a second one from starting.
    if (!_state->running()) run(_state->runAutoFix());
  });
  auto* bar = Gtk::make_managed<AppAppBar>("健康检查", std::vector<Gtk::Widget*>{_wand});

  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_health_scroll");
  // With no horizontal scrolling, the rows are fitted to the page's width and only the height may
  // overflow.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  _column->set_margin_start(16);
  _column->set_margin_end(16);
  _column->set_margin_top(16);
  _column->set_margin_bottom(8);
  scroll->add(*_column);
  // The run button, the page's one action, stays in sight below the rows however far they reach.
  _actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  _actions->set_name("e2e_health_actions");
  _actions->set_margin_start(16);
  _actions->set_margin_end(16);
  _actions->set_margin_top(10);
  _actions->set_margin_bottom(16);
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  body->pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
  body->pack_start(*_actions, Gtk::PACK_SHRINK);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = body}), true, true);
  show_all();

  // The callbacks are stored in the state's own deps. A shared pointer captured there would make
  // the state own itself, and it would never be released.
  std::weak_ptr<HealthCheckState> weak = _state;
  auto& d = _state->deps();
  // These coroutine lambdas capture nothing on purpose worth keeping: captures live in the closure
  // and not in the coroutine frame, whereas the parameter n is copied into the frame and survives
  // the wait for the answer.
  d.confirmItemFix = [](int n) -> Task<bool> {
    co_return co_await confirmAccentDialog("确认修复", "确定要修复这 " + std::to_string(n) + " 个问题吗？", "确定修复",
                                           kHealthGreen.argb);
  };
  d.confirmProgressFix = []() -> Task<bool> {
    co_return co_await confirmDialog("确认修复学习进度", kProgressFixText, "确认修复");
  };
  d.showFixProgress = [this] { _progress = openFixProgressDialog(); };
  d.hideFixProgress = [weak, this] {
    // The page may have gone while the repair ran; the dialog is on the window's overlay.
    auto s = weak.lock();
    // The test must come before _progress is touched, since that is a member of the page and a
    // detached task can keep the state alive after the page is destroyed. In that case the
    // destructor has closed the dialog already.
    if (!s || !s->shown()) return;
    if (_progress) _progress->close();
    _progress.reset();
  };
  d.showFixDone = [](std::string text) -> Task<bool> { co_return co_await showFixDoneDialog(std::move(text)); };

  // Applied once the event that changed the state has been handled, as a press may change it.
  _sub = _state->listen([this] { _pendingUpdate.schedule(); });
  // Fills the column and the actions box, both still empty here, without waiting for a change of
  // the state.
  applyState();
  if (autoStart) {
    // After the first frame, so the fifteen rows are on screen when the marks start to move.
    _autoStart = runBeforeNextFrame([this] { run(_state->runDiagnostic()); });
  }
}

// The pending automatic start is cut first because its callback uses the page. The progress dialog
// is closed here since the overlay, not the page, holds it. The state is told last, as it may live
// on in a running task and must know that its page is gone.
HealthCheckPage::~HealthCheckPage() {
  _autoStart.disconnect();
  if (_progress) _progress->close();
  _state->pageGone();
}

// The tasks are coroutines of the state and may still be suspended when the page is destroyed.
// Handing over _state gives the task its own share in the state until it has finished.
void HealthCheckPage::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

// Redraws from the state alone, so it may run at any time and any number of times with the same
// result. It throws away the old rows and buttons, possibly including the one whose click caused
// the change, so state changes reach it through _pendingUpdate and not directly. No pointer to a
// widget built here may be kept across calls.
void HealthCheckPage::applyState() {
  const auto& s = *_state;
  _wand->set_visible(s.offersFullRepair());
  _wand->set_sensitive(!s.running());
  clearChildren(*_column);
  const auto palette = currentPalette();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  card->set_name("e2e_health_items");
  setWidgetCss(*card, "background-color: " + cssColor(palette.cardBase) + "; border-radius: 18px; padding: 6px 14px;"
                          " border: 0.8px solid " + cssColor(palette.cardBorder) + ";");
  for (const auto& item : healthCheckItems()) card->pack_start(buildItemRow(item), Gtk::PACK_SHRINK);
  _column->pack_start(*card, Gtk::PACK_SHRINK);
  // Until a check has delivered a result there is no verdict to show, so the summary is left out.
  if (s.lastResult()) _column->pack_start(buildSummary(), Gtk::PACK_SHRINK);
  // New GTK 3 widgets start hidden, so each rebuild has to show its children again.
  _column->show_all();
  clearChildren(*_actions);
  _actions->pack_start(buildRunButton(), Gtk::PACK_SHRINK);
  _actions->show_all();
}

// The names follow the item's id: item 4, when failed, gives the row "e2e_health_item_4", the mark
// "e2e_health_item_4_failed", the title "e2e_health_item_4_title" and the button
// "e2e_health_item_4_details".
Gtk::Widget& HealthCheckPage::buildItemRow(const HealthCheckItem& item) {
  const auto palette = currentPalette();
  const HealthItemStatus status = _state->status(item.id);
  const std::string name = "e2e_health_item_" + std::to_string(item.id);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_name(name);
  row->set_size_request(-1, 44);
  const std::string markName = name + "_" + statusName(status);
  Gtk::Widget* mark = nullptr;
  Color titleColour = palette.textSecondary;
  const char* weight = "normal";
  // Each case has to set mark, which is dereferenced right after the switch; a new status
  // therefore needs a case of its own here.
  switch (status) {
    case HealthItemStatus::pending:
    {
      // The 14 px content plus a 2 px border on both sides makes an 18 px circle, the size of the
      // passed and failed icons. Centring it keeps the 20 px slot from stretching it.
      auto* circle = Gtk::make_managed<Gtk::Box>();
      setWidgetCss(*circle, "border: 2px solid " + cssColor(palette.textMuted.withOpacity(0.35)) +
                                "; border-radius: 999px; min-width: 14px; min-height: 14px;");
      circle->set_halign(Gtk::ALIGN_CENTER);
      mark = circle;
      break;
    }
    case HealthItemStatus::running:
      mark = &healthSpinner(16);
      titleColour = palette.primary;
      break;
    case HealthItemStatus::passed: mark = &tintedIcon("emblem-ok-symbolic", 18, kHealthGreen); break;
    case HealthItemStatus::failed:
      mark = &tintedIcon("dialog-error-symbolic", 18, kHealthRed);
      titleColour = kHealthRed;
      weight = "600";
      break;
  }
  mark->set_name(markName);
  // The same slot for every mark keeps the titles in line and the row from shifting when the
  // status changes. It also replaces the 16 px request that the spinner came with.
  mark->set_size_request(20, 20);
  mark->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*mark, Gtk::PACK_SHRINK);
  auto& title = cssLabel(item.title, healthTextCss(titleColour, 14, weight), name + "_title");
  title.set_xalign(0);
  row->pack_start(title, Gtk::PACK_EXPAND_WIDGET);
  if (status == HealthItemStatus::passed) {
    row->pack_end(cssLabel("正常", healthTextCss(kHealthGreen.withOpacity(0.8), 12), name + "_ok"), Gtk::PACK_SHRINK);
  } else if (status == HealthItemStatus::failed && _state->lastResult()) {
    auto* details = Gtk::make_managed<Gtk::Button>();
    details->set_name(name + "_details");
    details->set_relief(Gtk::RELIEF_NONE);
    setWidgetCss(*details, "background-image: none; border: none; box-shadow: none; padding: 2px 6px;");
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
    content->pack_start(cssLabel("详情", healthTextCss(kHealthRed, 12, "600")), Gtk::PACK_SHRINK);
    content->pack_start(tintedIcon("go-next-symbolic", 12, kHealthRed), Gtk::PACK_SHRINK);
    details->add(*content);
    details->signal_clicked().connect(
        [this, category = std::string(item.category), t = std::string(item.title)] { showIssueDetails(category, t); });
    row->pack_end(*details, Gtk::PACK_SHRINK);
  }
  return *row;
}

Gtk::Widget& HealthCheckPage::buildSummary() {
  const bool healthy = _state->healthy();
  const Color tone = healthy ? kHealthGreen : kHealthRed;
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  box->set_name(healthy ? "e2e_health_summary_ok" : "e2e_health_summary_problems");
  setWidgetCss(*box, "background-color: " + cssColor(tone.withOpacity(0.08)) + "; border-radius: 14px; padding: 12px;"
                         " border: 1px solid " + cssColor(tone.withOpacity(0.3)) + ";");
  auto& mark = tintedIcon(healthy ? "security-high-symbolic" : "dialog-warning-symbolic", 26, tone);
  mark.set_valign(Gtk::ALIGN_CENTER);
  box->pack_start(mark, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
  texts->set_valign(Gtk::ALIGN_CENTER);
  // A problem count of 3 reads "发现 3 处状态异常".
  const std::string line1 =
      healthy ? "所有项目检查正常" : "发现 " + std::to_string(_state->problemCount()) + " 处状态异常";
  const char* line2 = healthy ? "本地数据与网络状态健康" : "点击各项可查看详情或修复";
  auto& title = cssLabel(line1, healthTextCss(tone, 15, "bold"), "e2e_health_summary_title");
  auto& sub = cssLabel(line2, healthTextCss(tone.withOpacity(0.8), 12), "e2e_health_summary_subtitle");
  for (Gtk::Label* l : {&title, &sub}) {
    l->set_xalign(0);
    // The column can't scroll sideways, so a line that is too long is cut with dots instead of
    // widening the page.
    l->set_ellipsize(Pango::ELLIPSIZE_END);
    texts->pack_start(*l, Gtk::PACK_SHRINK);
  }
  box->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  if (!healthy) {
    auto& fix = filledDialogButton("一键修复", "e2e_health_fix_all",
                                   {.fill = kHealthRed, .text = kHealthWhite, .fontSize = 14});
    fix.set_valign(Gtk::ALIGN_CENTER);
    fix.set_sensitive(!_state->running());
    fix.signal_clicked().connect([this] {
      if (!_state->running()) run(_state->runAutoFix());
    });
    box->pack_end(fix, Gtk::PACK_SHRINK);
  }
  return *box;
}

Gtk::Widget& HealthCheckPage::buildRunButton() {
  const auto palette = currentPalette();
  const bool running = _state->running();
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_name("e2e_health_run");
  button->set_size_request(-1, 44);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  content->set_halign(Gtk::ALIGN_CENTER);
  std::string label;
  // Running is tested first, so a repeated check shows the spinner even though an earlier result
  // still exists. Only then does the presence of a result choose between a first check and a
  // further one.
  if (running) {
    content->pack_start(healthSpinner(16), Gtk::PACK_SHRINK);
    label = "正在全面自检中...";
  } else if (!_state->lastResult()) {
    content->pack_start(tintedIcon("system-search-symbolic", 18, kHealthWhite), Gtk::PACK_SHRINK);
    label = "开始检查";
  } else {
    content->pack_start(tintedIcon("view-refresh-symbolic", 18, kHealthWhite), Gtk::PACK_SHRINK);
    label = "重新检查";
  }
  content->pack_start(cssLabel(label, healthTextCss(kHealthWhite, 15, "600"), "e2e_health_run_label"),
                      Gtk::PACK_SHRINK);
  button->add(*content);
  // The button holds a box and not a plain label, so the text is given to assistive technology
  // explicitly.
  if (auto accessible = button->get_accessible()) accessible->set_name(label);
  button->set_sensitive(!running);
  setWidgetCss(*button, "background-image: none; background-color: " +
                            cssColor(running ? palette.primary.withOpacity(0.6) : palette.primary) +
                            "; border: none; border-radius: 12px; box-shadow: none;");
  button->signal_clicked().connect([this] {
    if (!_state->running()) run(_state->runDiagnostic());
  });
  return *button;
}

// Works on the issues that the state holds for the category at this moment; with none, no sheet
// opens. The content is built completely before the sheet is opened, and the close and repair
// buttons are connected last because their handlers need the opened sheet.
void HealthCheckPage::showIssueDetails(const std::string& category, const std::string& title) {
  const auto issues = _state->issuesOf(category);
  if (issues.empty()) return;
  const auto palette = currentPalette();
  auto* sheet = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  sheet->set_margin_start(18);
  sheet->set_margin_end(18);
  sheet->set_margin_bottom(18);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  header->pack_start(tintedIcon("dialog-error-symbolic", 22, kHealthRed), Gtk::PACK_SHRINK);
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& titleLabel = cssLabel(title, healthTextCss(palette.textPrimary, 16, "bold"), "e2e_health_sheet_title");
  titleLabel.set_xalign(0);
  auto& count = cssLabel("发现 " + std::to_string(issues.size()) + " 项具体异常",
                         healthTextCss(palette.textSecondary, 12), "e2e_health_sheet_count");
  count.set_xalign(0);
  heading->pack_start(titleLabel, Gtk::PACK_SHRINK);
  heading->pack_start(count, Gtk::PACK_SHRINK);
  header->pack_start(*heading, Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_health_sheet_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->add(tintedIcon("window-close-symbolic", 18, palette.textSecondary));
  header->pack_end(*close, Gtk::PACK_SHRINK);
  sheet->pack_start(*header, Gtk::PACK_SHRINK);
  sheet->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);

  // The issues scroll between the header and the repair button, which stays whole in view.
  auto* cards = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  auto* cardScroll = Gtk::make_managed<FitScroller>();
  cardScroll->set_name("e2e_health_sheet_issues");
  // The cap follows the window: a host 1000 px high gives 780 - 204 = 576, while one of 400 px
  // gives 312 - 204 = 108, which is raised to 120. The factor 0.78 is the same as the sheet's
  // maxHeightFraction below, so the two must change together. Without a host, or before it has a
  // height, no cap is set here.
  if (Gtk::Overlay* host = DialogHost::current(); host && host->get_allocated_height() > 0)
    cardScroll->set_max_content_height(std::max(120, static_cast<int>(host->get_allocated_height() * 0.78) - 204));
  cardScroll->add(*cards);
  int index = 0;
  for (const auto& issue : issues) {
    const std::string name = "e2e_health_issue_" + std::to_string(index++);
    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    card->set_name(name);
    setWidgetCss(*card, "background-color: " + cssColor(palette.subtleBg) + "; border-radius: 12px; padding: 12px;"
                            " border: 0.8px solid " + cssColor(palette.cardBorder) + ";");
    auto& t = styledLabel(issue.title, healthTextCss(palette.textPrimary, 14, "bold"), name + "_title");
    t.set_xalign(0);
    card->pack_start(t, Gtk::PACK_SHRINK);
    auto& desc = styledLabel(issue.description, healthTextCss(palette.textSecondary, 13), name + "_description");
    desc.set_xalign(0);
    desc.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);  // long lists of ids break too
    card->pack_start(desc, Gtk::PACK_SHRINK);
    if (issue.logMessage) {
      auto& log = styledLabel(*issue.logMessage,
                              healthTextCss(palette.textSecondary, 11) + " font-family: monospace; background-color: " +
                                  cssColor(palette.cardBase) + "; border-radius: 8px; padding: 8px;",
                              name + "_log");
      log.set_xalign(0);
      log.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
      // Lets the user mark the log text and copy it.
      log.set_selectable(true);
      card->pack_start(log, Gtk::PACK_SHRINK);
    }
    cards->pack_start(*card, Gtk::PACK_SHRINK);
  }
  sheet->pack_start(*cardScroll, Gtk::PACK_EXPAND_WIDGET);
  // The list ends on a line above the button: a card cut there reads as one that scrolls on.
  sheet->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  auto& fix = filledDialogButton("立即修复此项异常", "e2e_health_sheet_fix",
                                 {.fill = kHealthRed, .text = kHealthWhite, .fontSize = 14});
  fix.set_size_request(-1, 44);
  sheet->pack_start(fix, Gtk::PACK_SHRINK);
  sheet->show_all();

  auto opened = BottomSheet::open(*sheet, {.name = "e2e_health_sheet", .maxHeightFraction = 0.78});
  if (!opened) return;
  // The handlers belong to buttons inside the sheet, so they hold it weakly and don't prolong its
  // life.
  std::weak_ptr<BottomSheet> weakSheet = opened;
  close->signal_clicked().connect([weakSheet] {
    if (auto s = weakSheet.lock()) s->close();
  });
  // The state, not the page: the sheet lies on the window's overlay.
  fix.signal_clicked().connect([weakSheet, weakState = std::weak_ptr<HealthCheckState>(_state), issues] {
    if (auto s = weakSheet.lock()) s->close();
    auto state = weakState.lock();
    if (!state || !state->shown()) return;
    // The completion handler holds the state by a shared pointer, which keeps it alive for the
    // repair even if the page closes meanwhile. It also passes on an exception that would
    // otherwise end with the detached task.
    engine::startTask(state->fixIssues(issues), [state](std::exception_ptr e) {
      if (e) engine::reportUncaughtError(e);
    });
  });
}

void pushHealthCheckPage(AppRouter& router, bool autoStart) {
  // The builder creates a new state along with the page, so a visit starts without the results of
  // an earlier one.
  router.pushPage("健康检查", ScreenBuilder([autoStart](const RoutePage&) -> Gtk::Widget* {
                    return Gtk::make_managed<HealthCheckPage>(autoStart,
                                                              HealthCheckState::create(healthCheckAppDeps()));
                  }));
}

void registerHealthCheckPage() {
  MePageLinks::install(MePageLink::healthCheck, [](AppRouter& router) { pushHealthCheckPage(router, false); });
  // The guide's opener gets no router as an argument, so it asks for one when it is called and not
  // at registration.
  MissingMeaningGuide::setHealthCheckOpener([] { pushHealthCheckPage(goRouter(), true); });
}

}  // namespace vokra

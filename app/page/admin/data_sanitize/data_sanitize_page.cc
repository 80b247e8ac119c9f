/*
 * Shows the data cleaning tool: an explanation, a result card for the check and for each job, and
 * the buttons that start them. A click starts a task on the state, the state notifies, and a
 * coalesced applyState() brings the widgets in line with it. Each card slot and button remembers a
 * key of what it last drew and is rebuilt only when that key differs. A theme change clears the
 * keys to force a redraw. The confirmation hook and the listeners are set before the state is
 * opened, so that nothing it does on opening is missed.
 */
#include "app/page/admin/data_sanitize/data_sanitize_page.h"

#include <gtkmm.h>

#include "app/page/admin/admin_screens.h"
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

constexpr Color kSanitizeWhite{0xFFFFFFFF};
constexpr Color kSanitizeErrorRed{0xFFF44336};
constexpr Color kSanitizeInfoBlue{0xFF2196F3};
// Takes the place of the usual icon on a running job's card and on a busy button.
constexpr const char* kSanitizeHourglass = "content-loading-symbolic";

// applyIntro() shows these in order and numbers their widget names by position, from 0 to 5, so a
// line put in the middle shifts the names of those after it.
constexpr const char* kSanitizeBullets[] = {
    "自动移除音标首尾的 /、[、] 等符号。",
    "清理单词、释义、词性及例句末尾残留的逗号。",
    "清理损坏或无效的单词配图（如非图片文件、404错误HTML等）。",
    "清洗释义项中非法的分号分隔：近义合并为一条，异义拆成多条独立释义项。",
    "重生成 sb/sth 这类占位缩写的发音：按 somebody/something 展开后再合成，避免逐字母朗读。",
    "修复后的数据将生成同步日志，确保客户端数据一致。",
};

// `weight` goes into the CSS as it stands, so a keyword such as "bold" and a number such as "600"
// both work.
std::string sanitizeTextCss(Color c, double size, const char* weight = "normal") {
  return fontSizeCss(size) + " color: " + cssColor(c) + "; font-weight: " + weight + ";";
}

// A result card's tint: the accent's lightest shade in the light styles, 10 % of it in the dark ones.
void tintResultCard(Gtk::Widget& card, Color accent, Color shade, bool dark) {
  setWidgetCss(card, "background-color: " + cssColor(dark ? accent.withOpacity(0.1) : shade) +
                         "; border: 1px solid " + cssColor(accent.withOpacity(0.3)) +
                         "; border-radius: 12px; padding: 16px;");
}

// For texts whose length isn't known, such as a job's error: the line wraps, since the page
// doesn't scroll sideways.
Gtk::Label& sanitizeLine(const std::string& text, const std::string& css, const std::string& name) {
  auto& l = styledLabel(text, css, name);
  l.set_xalign(0);
  l.set_line_wrap(true);
  return l;
}

// `icon` names the picture to draw, while `iconName` is the widget name given to the image. Both
// are strings, so the compiler won't notice if they are swapped.
Gtk::Box& cardHeading(const char* icon, Color iconColour, const std::string& iconName, const std::string& title,
                      const std::string& css, const std::string& titleName) {
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto& image = tintedIcon(icon, 22, iconColour);
  image.set_name(iconName);
  heading->pack_start(image, Gtk::PACK_SHRINK);
  heading->pack_start(cssLabel(title, css, titleName), Gtk::PACK_SHRINK);
  return *heading;
}

}  // namespace

// Lays out empty slots in a fixed order and leaves the drawing to applyState(). A card therefore
// keeps its place whichever result comes first: explanation, check, the jobs in the order of
// sanitizeJobs(), then the buttons.
DataSanitizePage::DataSanitizePage(std::shared_ptr<DataSanitizeState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_data_sanitize_page");
  auto* bar = Gtk::make_managed<AppAppBar>("数据清洗工具");
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_data_sanitize_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(16);
  column->set_margin_bottom(24);
  for (auto* slot : {&_intro, &_check}) {
    slot->box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    // An empty slot has to stay hidden, so show_all() must pass it by; the apply methods show it
    // when it gets a card. A hidden slot also takes none of the column's 16-pixel spacing.
    slot->box->set_no_show_all(true);
    column->pack_start(*slot->box, Gtk::PACK_SHRINK);
  }
  for (auto& slot : _cards) {
    slot.box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    slot.box->set_no_show_all(true);
    column->pack_start(*slot.box, Gtk::PACK_SHRINK);
  }
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  buttons->set_halign(Gtk::ALIGN_CENTER);
  // Makes a button with an empty content box. Icon, label and colours come from applyButtons(),
  // which can replace them without touching the button or its click handler.
  auto addButton = [&](ActionButton& b, const std::string& name, std::function<void()> onClick) {
    b.button = Gtk::make_managed<Gtk::Button>();
    b.button->set_name(name);
    b.button->set_size_request(260, 46);
    b.content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    b.content->set_halign(Gtk::ALIGN_CENTER);
    b.button->add(*b.content);
    b.button->signal_clicked().connect(std::move(onClick));
    buttons->pack_start(*b.button, Gtk::PACK_SHRINK);
  };
  addButton(_checkButton, "e2e_data_sanitize_check", [this] { run(_state->runCheck()); });
  // Position ties things together: _jobButtons[i], _cards[i] and sanitizeJobs()[i] belong to the
  // same job, here as in applyState() and applyButtons().
  for (std::size_t i = 0; i < _jobButtons.size(); ++i) {
    const SanitizeJob& job = sanitizeJobs()[i];
    addButton(_jobButtons[i], std::string("e2e_data_sanitize_run_") + job.key,
              [this, id = job.job] { run(_state->runJob(id)); });
  }
  column->pack_start(*buttons, Gtk::PACK_SHRINK);
  scroll->add(*column);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = scroll}), true, true);
  show_all();

  // Lets the state ask the user about a job without knowing any widget. The lambda captures
  // nothing, so it doesn't depend on this page being alive.
  _state->deps().confirmStart = [](const SanitizeJob& job) -> Task<bool> {
    co_return co_await confirmAccentDialog(job.dialogTitle, job.dialogText, job.confirmLabel, job.accent);
  };
  // Applied once the event that changed the state has been handled, as a press may change it.
  _sub = _state->listen([this] { _pendingUpdate.schedule(); });
  // The keys tell only dark from light, so they are cleared to force a redraw even when that
  // answer stays the same. A slot without a result has an empty key anyway and is left alone.
  _themeSub = DarkMode::instance().listen([this] {
    for (auto* slot : {&_intro, &_check}) slot->drawn.clear();
    for (auto& slot : _cards) slot.drawn.clear();
    _checkButton.drawn.clear();
    for (auto& b : _jobButtons) b.drawn.clear();
    _pendingUpdate.schedule();
  });
  _state->open();
  // Draws the first look at once instead of waiting for a scheduled run. If open() has scheduled
  // one too, that run finds matching keys and rebuilds nothing that hasn't changed since.
  applyState();
}

DataSanitizePage::~DataSanitizePage() { _state->pageGone(); }

// The state goes along with the detached task, so work that is still under way when the page
// closes doesn't lose it.
void DataSanitizePage::run(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

// Can be called after any change: each part checks its own key first. When one job's result
// changes, its card is rebuilt and the other cards stay as they are, at the cost of one JSON dump
// for each result.
void DataSanitizePage::applyState() {
  applyIntro();
  applyCheckCard();
  for (std::size_t i = 0; i < _cards.size(); ++i) applyJobCard(sanitizeJobs()[i], _cards[i]);
  applyButtons();
}

// The text is fixed, so the theme alone makes up the key: the card is built on the first call and
// again after a theme change.
void DataSanitizePage::applyIntro() {
  const auto palette = currentPalette();
  const std::string key = palette.isDark ? "dark" : "light";
  if (_intro.drawn == key) return;
  _intro.drawn = key;
  clearChildren(*_intro.box);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  card->set_name("e2e_data_sanitize_intro");
  setWidgetCss(*card, "background-color: " + cssColor(palette.cardBase) + "; border: 1px solid " +
                          cssColor(palette.cardBorder) + "; border-radius: 12px; padding: 16px;");
  card->pack_start(cardHeading("dialog-information-symbolic", kSanitizeInfoBlue, "e2e_data_sanitize_intro_icon",
                               "功能说明", sanitizeTextCss(palette.textPrimary, 17, "bold"),
                               "e2e_data_sanitize_intro_title"),
                   Gtk::PACK_SHRINK);
  card->pack_start(sanitizeLine("本工具用于进行数据清理、格式修复与常用度数据对齐补全：",
                                sanitizeTextCss(palette.textPrimary, 14), "e2e_data_sanitize_intro_text"),
                   Gtk::PACK_SHRINK);
  int n = 0;
  for (const char* bullet : kSanitizeBullets) {
    const std::string name = "e2e_data_sanitize_bullet_" + std::to_string(n++);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    row->set_name(name);
    // On the first line's baseline: the dot's font is not the text's, and their tops differ.
    auto& dot = cssLabel("• ", sanitizeTextCss(palette.textPrimary, 14, "bold"), name + "_dot");
    dot.set_valign(Gtk::ALIGN_BASELINE);
    row->pack_start(dot, Gtk::PACK_SHRINK);
    auto& line = sanitizeLine(bullet, sanitizeTextCss(palette.textSecondary, 14), name + "_text");
    line.set_valign(Gtk::ALIGN_BASELINE);
    row->pack_start(line, Gtk::PACK_EXPAND_WIDGET);
    card->pack_start(*row, Gtk::PACK_SHRINK);
  }
  _intro.box->pack_start(*card, Gtk::PACK_SHRINK);
  card->show_all();  // the slot itself stays out of the page's show_all
  _intro.box->show();
}

// Three looks are possible: hidden without a result, a confirmation when the result has no issues,
// and otherwise a list of them. The key is the result's JSON followed by "d" or "l" for the theme.
// Without a result it is empty, which is also what `drawn` starts with, so an unused slot returns
// at once and stays hidden.
void DataSanitizePage::applyCheckCard() {
  const auto& result = _state->checkResult();
  const auto palette = currentPalette();
  const std::string key = result ? result->toJson().dump() + (palette.isDark ? "d" : "l") : std::string();
  if (_check.drawn == key) return;
  _check.drawn = key;
  clearChildren(*_check.box);
  // Comes before the return below, so that when a result is withdrawn the old card is gone and its
  // slot hidden.
  _check.box->set_visible(result.has_value());
  if (!result) return;
  const bool clean = result->issues.empty();
  const Color accent{clean ? kSanitizeCleanAccent : kSanitizeIssuesAccent};
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  card->set_name(clean ? "e2e_data_sanitize_check_clean" : "e2e_data_sanitize_check_issues");
  tintResultCard(*card, accent, Color{clean ? kSanitizeCleanShade : kSanitizeIssuesShade}, palette.isDark);
  if (clean) {
    card->pack_start(cardHeading("emblem-ok-symbolic", accent, "e2e_data_sanitize_check_icon", "数据非常整洁",
                                 sanitizeTextCss(accent, 16, "bold"), "e2e_data_sanitize_check_title"),
                     Gtk::PACK_SHRINK);
    card->pack_start(sanitizeLine("未发现任何格式不规范的数据，无需清洗。", sanitizeTextCss(accent, 14),
                                  "e2e_data_sanitize_check_text"),
                     Gtk::PACK_SHRINK);
  } else {
    card->pack_start(cardHeading("dialog-warning-symbolic", accent, "e2e_data_sanitize_check_icon", "扫描结果",
                                 sanitizeTextCss(accent, 16, "bold"), "e2e_data_sanitize_check_title"),
                     Gtk::PACK_SHRINK);
    card->pack_start(sanitizeLine("发现以下需要优化的数据项：", sanitizeTextCss(palette.textPrimary, 14, "bold"),
                                  "e2e_data_sanitize_check_text"),
                     Gtk::PACK_SHRINK);
    for (std::size_t i = 0; i < result->issues.size(); ++i) {
      const auto& issue = result->issues[i];
      const std::string name = "e2e_data_sanitize_check_issue_" + std::to_string(i);
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
      row->set_name(name);
      auto& arrow = tintedIcon("go-next-symbolic", 16, accent);
      // A long description wraps; the arrow stays at its top instead of sliding to the middle.
      arrow.set_valign(Gtk::ALIGN_START);
      row->pack_start(arrow, Gtk::PACK_SHRINK);
      row->pack_start(sanitizeLine(issue.type + ": " + issue.description, sanitizeTextCss(palette.textPrimary, 13),
                                   name + "_text"),
                      Gtk::PACK_EXPAND_WIDGET);
      card->pack_start(*row, Gtk::PACK_SHRINK);
    }
  }
  _check.box->pack_start(*card, Gtk::PACK_SHRINK);
  card->show_all();
}

// Combines the job's fixed texts and colours with the state's live view of it. The same card
// serves as progress display and as report: the heading's icon, its title and the ticks on the
// lines depend on `running`.
void DataSanitizePage::applyJobCard(const SanitizeJob& job, CardSlot& slot) {
  const auto& view = _state->job(job.job);
  const auto palette = currentPalette();
  // The letter "r" or "s" makes the card redraw when a job stops, even if its last result is
  // unchanged: the same JSON then goes from "...rd" to "...sd" in the dark theme. A job without a
  // result has an empty key and no card, even while it runs; only its button shows that it is
  // busy.
  const std::string key = view.result ? view.result->toJson().dump() + (view.running ? "r" : "s") +
                                            (palette.isDark ? "d" : "l")
                                      : std::string();
  if (slot.drawn == key) return;
  slot.drawn = key;
  clearChildren(*slot.box);
  slot.box->set_visible(view.result.has_value());
  if (!view.result) return;
  const std::string name = std::string("e2e_data_sanitize_card_") + job.key;
  const Color accent{job.cardAccent};
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  card->set_name(name);
  tintResultCard(*card, accent, Color{job.cardShade}, palette.isDark);
  card->pack_start(cardHeading(view.running ? kSanitizeHourglass : "emblem-ok-symbolic", accent,
                               name + (view.running ? "_running" : "_stopped"),
                               view.running ? job.runningTitle : job.reportTitle,
                               sanitizeTextCss(accent, 16, "bold"), name + "_title"),
                   Gtk::PACK_SHRINK);
  if (job.job == ContentJob::sanitizeData) {
    auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
    divider->set_name(name + "_divider");
    card->pack_start(*divider, Gtk::PACK_SHRINK);
  }
  const auto& fixed = view.result->fixed;
  // While the job runs its lines appear as they are; after it has stopped each gets a tick, so
  // "abc" becomes "✓ abc".
  for (std::size_t i = 0; i < fixed.size(); ++i)
    card->pack_start(sanitizeLine(view.running ? fixed[i] : "✓ " + fixed[i], sanitizeTextCss(palette.textPrimary, 13),
                                  name + "_line_" + std::to_string(i)),
                     Gtk::PACK_SHRINK);
  const auto& errors = view.result->errors;
  // Doesn't depend on `running`, so an error already shows while the job is still at work.
  if (!errors.empty()) {
    card->pack_start(sanitizeLine("错误信息：", sanitizeTextCss(kSanitizeErrorRed, 14, "bold"), name + "_errors"),
                     Gtk::PACK_SHRINK);
    for (std::size_t i = 0; i < errors.size(); ++i)
      card->pack_start(sanitizeLine("! " + errors[i], sanitizeTextCss(kSanitizeErrorRed, 13),
                                    name + "_error_" + std::to_string(i)),
                       Gtk::PACK_SHRINK);
  }
  slot.box->pack_start(*card, Gtk::PACK_SHRINK);
  card->show_all();
}

// One flag switches all the buttons: while busy() holds none can be pressed, but only the one
// whose own work is running shows the hourglass and its busy label.
void DataSanitizePage::applyButtons() {
  const auto palette = currentPalette();
  const bool enabled = !_state->busy();
  auto draw = [&](ActionButton& b, const std::string& name, bool busy, const char* icon, const char* idle,
                  const char* busyLabel, Color colour, bool filled) {
    b.button->set_sensitive(enabled);
    const std::string label = busy ? busyLabel : idle;
    // Holds what can change in a button's look. The idle check button in the dark theme has the
    // key "检查数据清洁状态1d"; during a scan, with the buttons off, it is "正在扫描...0d". The icon needs no
    // part of its own, as it changes with `busy` just as the label does.
    const std::string key = label + (enabled ? "1" : "0") + (palette.isDark ? "d" : "l");
    if (b.drawn == key) return;
    b.drawn = key;
    clearChildren(*b.content);
    const Color text = filled ? kSanitizeWhite : colour;
    auto& image = tintedIcon(busy ? kSanitizeHourglass : icon, 18, text);
    image.set_name(name + (busy ? "_busy" : "_idle"));
    b.content->pack_start(image, Gtk::PACK_SHRINK);
    b.content->pack_start(cssLabel(label, sanitizeTextCss(text, 15, "600"), name + "_label"), Gtk::PACK_SHRINK);
    b.content->show_all();
    // The button contains a box and not a label of its own, so assistive tools are given the name
    // by hand, and it follows the text shown.
    if (auto accessible = b.button->get_accessible()) accessible->set_name(label);
    // The colours are set here for both cases, so half opacity is what marks a button as switched
    // off.
    const std::string opacity = enabled ? "1" : "0.5";
    setWidgetCss(*b.button, filled ? "background-image: none; background-color: " + cssColor(colour) +
                                         "; border: none; border-radius: 12px; box-shadow: none; opacity: " + opacity + ";"
                                   : "background-image: none; background-color: transparent; border: 1.5px solid " +
                                         cssColor(colour) + "; border-radius: 12px; box-shadow: none; opacity: " +
                                         opacity + ";");
  };
  // The check is the one filled button, with white text on the theme's primary colour; the jobs
  // below are outlined in their own accents.
  draw(_checkButton, "e2e_data_sanitize_check", _state->isChecking(), "system-search-symbolic", "检查数据清洁状态",
       "正在扫描...", palette.primary, true);
  for (std::size_t i = 0; i < _jobButtons.size(); ++i) {
    const SanitizeJob& job = sanitizeJobs()[i];
    draw(_jobButtons[i], std::string("e2e_data_sanitize_run_") + job.key, _state->job(job.job).running, job.icon,
         job.idleLabel, job.busyLabel, Color{job.accent}, false);
  }
}

// `deps` is called when a page is built and not at registration, so each page's state starts with
// collaborators fetched for it.
void registerDataSanitizeScreen(std::function<DataSanitizeState::Deps()> deps) {
  AdminScreens::registerScreen("DataSanitizePage", [deps = std::move(deps)](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<DataSanitizePage>(DataSanitizeState::create(deps()));
  });
}

}  // namespace vokra

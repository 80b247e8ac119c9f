/*
 * Lays the question page out once in its constructor and keeps pointers to the widgets that
 * change; render() then restyles those from the shared DailyChallengeState and the current theme.
 * A tap on an option goes to the state and not to the widgets, and the page redraws when the state
 * or the theme holder calls its listener. The history page has no such cycle: it reads the theme
 * and the answers once while it is built. Both pages share the small helpers for the header, the
 * wrapping labels and the background.
 */
#include "app/page/daily_challenge/daily_challenge_page.h"

#include <cmath>
#include <cstdio>

#include "app/router/app_router.h"
#include "app/theme/theme_css.h"
#include "app/widget/challenge_option_bar.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

// WRAP_WORD_CHAR breaks between words and falls back to breaking inside a word that is wider than
// the line. The label fills its width, and xalign 0 keeps the text at the left edge of that space.
Gtk::Label& dcWrapLabel(const std::string& name) {
  auto& l = *Gtk::make_managed<Gtk::Label>();
  l.set_name(name);
  l.set_line_wrap(true);
  l.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  l.set_xalign(0);
  l.set_halign(Gtk::ALIGN_FILL);
  return l;
}

// The "已答题" seal: two concentric green rings around the text.
Gtk::Widget& dcSeal() {
  auto& overlay = *Gtk::make_managed<Gtk::Overlay>();
  overlay.set_name("e2e_daily_challenge_seal");
  auto& rings = *Gtk::make_managed<Gtk::DrawingArea>();
  rings.set_size_request(58, 58);
  // The handler is stored in the signal of rings itself, so the captured reference is used only
  // while that widget exists.
  rings.signal_draw().connect([&rings](const Cairo::RefPtr<Cairo::Context>& cr) {
    const double cx = rings.get_allocated_width() / 2.0, cy = rings.get_allocated_height() / 2.0;
    // Cairo takes channels from 0 to 1, so the 0 to 255 values are divided by 255.
    cr->set_source_rgba(kChallengeGreen.red() / 255.0, kChallengeGreen.green() / 255.0, kChallengeGreen.blue() / 255.0, 0.9);
    cr->set_line_width(2);
    // The radius is the middle of the stroke: 28 plus half of the 2 px line is 29, exactly half of
    // the 58 px area, so the ring touches the edge without being cut. The inner ring covers 23 to
    // 24, which leaves 3 px between the two.
    cr->arc(cx, cy, 28, 0, 2 * M_PI);
    cr->stroke();
    cr->set_line_width(1);
    cr->arc(cx, cy, 23.5, 0, 2 * M_PI);
    cr->stroke();
    return true;
  });
  overlay.add(rings);
  auto& text = cssLabel("已答题", "font-size: 12px; font-weight: 800; color: " + cssColor(kChallengeGreen) + ";",
                        "e2e_daily_challenge_seal_text");
  text.set_halign(Gtk::ALIGN_CENTER);
  text.set_valign(Gtk::ALIGN_CENTER);
  text.set_angle(-15);
  overlay.add_overlay(text);
  overlay.set_valign(Gtk::ALIGN_START);
  // Keeps the seal out of the page's show_all(), so that render() alone decides when it appears.
  // show_all() then skips the children as well, which is why rings and text are shown by hand
  // below.
  overlay.set_no_show_all(true);
  rings.show();
  text.show();
  return overlay;
}

// Both pointers may be null. titleOut receives the title label for a caller that restyles it
// later; the label belongs to the row and lives as long as the row does.
Gtk::Box& dcHeader(const std::string& title, Color ink, Gtk::Widget* trailing, Gtk::Label** titleOut) {
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row.set_margin_start(8);
  row.set_margin_end(8);
  row.set_margin_top(6);
  row.set_size_request(-1, 52);
  auto& back = *Gtk::make_managed<PageBackButton>(ink, 20);
  back.set_size_request(48, 48);
  back.set_valign(Gtk::ALIGN_CENTER);
  row.pack_start(back, Gtk::PACK_SHRINK);
  auto& label = cssLabel(title, challengeInk(ink, 18, "bold"), "e2e_page_title");
  row.pack_start(label, Gtk::PACK_EXPAND_WIDGET);
  if (titleOut) *titleOut = &label;
  if (trailing) {
    row.pack_end(*trailing, Gtk::PACK_SHRINK);
  } else {
    // With nothing on the right, an empty box of the back button's size balances the row; without
    // it the expanding title would be centred 24 px too far to the right.
    auto& spacer = *Gtk::make_managed<Gtk::Box>();
    spacer.set_size_request(48, 48);
    row.pack_end(spacer, Gtk::PACK_SHRINK);
  }
  return row;
}

void dcPaintBackground(Gtk::Widget& page, bool dark) {
  setWidgetCss(page, "background-color: " + cssColor(dailyChallengeBackground(dark)) + ";");
}

}  // namespace

Color dailyChallengeBackground(bool dark) { return Color(dark ? 0xFF0F172A : 0xFFF8FAFC); }

// The state must not be null, as it is read right away. The router and the theme holder are kept
// as references and have to outlive the page.
DailyChallengePage::DailyChallengePage(std::shared_ptr<DailyChallengeState> state, AppRouter& router, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), _state(std::move(state)), _router(router), _holder(holder) {
  set_name("e2e_daily_challenge_page");
  const auto p = AppThemeConfig::of(_holder.themeStyle());

  auto& history = *Gtk::make_managed<Gtk::Button>();
  history.set_name("e2e_daily_challenge_history");
  history.set_relief(Gtk::RELIEF_NONE);
  history.set_tooltip_text("答题历史");
  history.set_size_request(48, 48);
  history.set_valign(Gtk::ALIGN_CENTER);
  _historyIcon = &tintedIcon("document-open-recent-symbolic", 22, p.textPrimary);
  history.add(*_historyIcon);
  history.signal_clicked().connect([this] { openHistory(); });
  pack_start(dcHeader("每日一问", p.textPrimary, &history, &_title), Gtk::PACK_SHRINK);

  auto& scroller = *Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto& body = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  body.set_margin_start(20);
  body.set_margin_end(20);
  body.set_margin_top(12);
  body.set_margin_bottom(28);

  // The question, the options and the tip's title are copied into the widgets here and render()
  // does not set them again; only the explanation is fetched later.
  const auto& c = _state->challenge();
  auto& questionRow = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  _question = &dcWrapLabel("e2e_daily_challenge_question");
  _question->set_text(std::string(c.question));
  questionRow.pack_start(*_question, Gtk::PACK_EXPAND_WIDGET);
  _seal = &dcSeal();
  questionRow.pack_end(*_seal, Gtk::PACK_SHRINK);
  body.pack_start(questionRow, Gtk::PACK_SHRINK);

  auto& bars = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  bars.set_margin_top(24);
  for (int i = 0; i < static_cast<int>(c.options.size()); ++i) {
    // The bar reports its zero-based index, the same numbering render() compares with selected()
    // and wrong(). The raw pointer is enough because the page, which contains the bars, holds the
    // shared_ptr.
    auto* bar = Gtk::make_managed<ChallengeOptionBar>(i, std::string(c.options[static_cast<std::size_t>(i)]),
                                                      ChallengeBarLook{}, "e2e_daily_challenge_option",
                                                      [state = _state.get()](int index) { state->tap(index); });
    _bars.push_back(bar);
    bars.pack_start(*bar, Gtk::PACK_SHRINK);
  }
  body.pack_start(bars, Gtk::PACK_SHRINK);

  _tip = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  _tip->set_name("e2e_daily_challenge_tip");
  _tip->set_margin_top(24);
  _tipDivider = Gtk::make_managed<Gtk::Box>();
  _tipDivider->set_size_request(-1, 1);
  _tip->pack_start(*_tipDivider, Gtk::PACK_SHRINK);
  auto& tipHead = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  tipHead.set_margin_top(10);
  // An empty holder: the badge is built for either a dark or a light look, so render() replaces it
  // here instead of recolouring it.
  _tipBadgeSlot = Gtk::make_managed<Gtk::Box>();
  tipHead.pack_start(*_tipBadgeSlot, Gtk::PACK_SHRINK);
  _tipTitle = &dcWrapLabel("e2e_daily_challenge_tip_title");
  _tipTitle->set_text(std::string(c.title));
  tipHead.pack_start(*_tipTitle, Gtk::PACK_EXPAND_WIDGET);
  _tip->pack_start(tipHead, Gtk::PACK_SHRINK);
  _tipText = &dcWrapLabel("e2e_daily_challenge_tip_text");
  _tip->pack_start(*_tipText, Gtk::PACK_SHRINK);
  // The order counts. show_all() has to come before the flag, which would block it; the flag then
  // shields the box from the page's own show_all(); hide() leaves only the box itself hidden.
  // Afterwards set_visible(true) is enough to bring up the whole tip.
  _tip->show_all();
  _tip->set_no_show_all(true);
  _tip->hide();
  body.pack_start(*_tip, Gtk::PACK_SHRINK);

  scroller.add(body);
  pack_start(scroller, Gtk::PACK_EXPAND_WIDGET);
  show_all();

  // The listeners come last because render() dereferences the widget pointers, which are null
  // until the code above has run.
  _stateSub = _state->listen([this] { render(); });
  _themeSub = _holder.listen([this] { render(); });
  // Gives the page its first look, which for a question already answered includes the seal and the
  // marked bar.
  render();
}

// Runs before the members are destroyed, so the state is still alive here even if this page is its
// last owner.
DailyChallengePage::~DailyChallengePage() { _state->viewGone(); }

// Can run any number of times: it derives everything from the state and the theme and keeps no
// result of an earlier run.
void DailyChallengePage::render() {
  const auto p = AppThemeConfig::of(_holder.themeStyle());
  dcPaintBackground(*this, p.isDark);
  setWidgetCss(*_title, challengeInk(p.textPrimary, 18, "bold"));
  setWidgetCss(*_historyIcon, "color: " + cssColor(p.textPrimary) + ";");
  setWidgetCss(*_question, challengeInk(p.textPrimary, 21, "800"));
  _seal->set_visible(_state->answered());
  for (std::size_t i = 0; i < _bars.size(); ++i) {
    const int index = static_cast<int>(i);
    ChallengeBarMark mark = ChallengeBarMark::none;
    // Being selected is not enough for the right mark; the question must be answered too. With no
    // answer yet and wrong() at 1, bar 1 is marked wrong and the others stay plain. If both tests
    // held for one bar, the right mark would win.
    if (_state->answered() && _state->selected() == index) mark = ChallengeBarMark::right;
    else if (_state->wrong() == index) mark = ChallengeBarMark::wrong;
    _bars[i]->render(mark, p);
  }
  const bool tip = _state->showsTip();
  _tip->set_visible(tip);
  // A hidden tip is not restyled. A theme change in the meantime is not lost, because the render()
  // that shows the tip also styles it.
  if (tip) {
    setWidgetCss(*_tipDivider, "background-color: " + cssColor(p.cardBorder) + ";");
    // Without this each redraw would add one more badge beside the last.
    clearChildren(*_tipBadgeSlot);
    auto& badge = challengeTipsBadge(p.isDark);
    badge.set_valign(Gtk::ALIGN_CENTER);
    _tipBadgeSlot->add(badge);
    // New GTK widgets start hidden, and the page's show_all() ran long before this badge was made.
    _tipBadgeSlot->show_all();
    setWidgetCss(*_tipTitle, challengeInk(p.textPrimary, 16, "bold"));
    _tipText->set_text(std::string(_state->challenge().explanation));
    setWidgetCss(*_tipText, challengeInk(p.textSecondary, 14));
  }
}

void DailyChallengePage::openHistory() {
  // The builder ignores the route and captures nothing, so it does not depend on this page. The
  // history is read when the builder runs, not when the page with the button was made.
  _router.pushPage("答题历史", ScreenBuilder([](const RoutePage&) -> Gtk::Widget* {
                     return Gtk::make_managed<DailyChallengeHistoryPage>();
                   }));
}

// Does no conversion, so the caller must pass a time that is already local.
std::string DailyChallengeHistoryPage::formatTime(const DateTime& local) {
  char buf[32];
  // Fields are padded with zeros: month 3 prints as 03. A four-digit year gives 19 characters,
  // well within the buffer, and snprintf would cut off anything longer.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.year(), local.month(), local.day(),
                local.hour(), local.minute(), local.second());
  return buf;
}

// The service and the theme holder are used only during construction and are not kept.
DailyChallengeHistoryPage::DailyChallengeHistoryPage(FeatureChallengeService& service, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {
  set_name("e2e_daily_challenge_history_page");
  const auto p = AppThemeConfig::of(holder.themeStyle());
  dcPaintBackground(*this, p.isDark);
  pack_start(dcHeader("答题历史", p.textPrimary, nullptr, nullptr), Gtk::PACK_SHRINK);
  const auto items = service.getAnswerHistory();
  if (items.empty()) {
    auto& empty = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    empty.set_valign(Gtk::ALIGN_CENTER);
    empty.set_halign(Gtk::ALIGN_CENTER);
    empty.pack_start(tintedIcon("document-open-recent-symbolic", 56, p.textSecondary.withOpacity(0.5)), Gtk::PACK_SHRINK);
    empty.pack_start(cssLabel("暂无答题记录", challengeInk(p.textPrimary, 16, "600"), "e2e_history_empty_title"), Gtk::PACK_SHRINK);
    empty.pack_start(cssLabel("每天打卡后来答一题，轻松解锁智慧果", challengeInk(p.textSecondary, 13), "e2e_history_empty_hint"),
                     Gtk::PACK_SHRINK);
    pack_start(empty, Gtk::PACK_EXPAND_WIDGET);
    // This branch returns early and so needs its own show_all(); the one at the end is not
    // reached.
    show_all();
    return;
  }
  auto& scroller = *Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto& list = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  list.set_margin_start(16);
  list.set_margin_end(16);
  // Rows keep the order the service returned. The index goes into the widget names, so the first
  // row is e2e_history_row_0.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const std::string n = std::to_string(i);
    // The line goes above every row but the first, so three answers get two lines and none at the
    // ends.
    if (i > 0) {
      auto& line = *Gtk::make_managed<Gtk::Box>();
      line.set_size_request(-1, 1);
      setWidgetCss(line, "background-color: " + cssColor(p.cardBorder) + ";");
      list.pack_start(line, Gtk::PACK_SHRINK);
    }
    auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    row.set_name("e2e_history_row_" + n);
    row.set_margin_top(14);
    row.set_margin_bottom(14);
    auto& left = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    auto& question = dcWrapLabel("e2e_history_question_" + n);
    question.set_text(item.question);
    // GTK honours the line limit only for a label that both wraps and ellipsizes, so this, the
    // next line and the wrapping set in dcWrapLabel() belong together.
    question.set_lines(2);
    question.set_ellipsize(Pango::ELLIPSIZE_END);
    setWidgetCss(question, challengeInk(p.textPrimary, 15, "600"));
    left.pack_start(question, Gtk::PACK_SHRINK);
    auto& time = cssLabel(formatTime(item.answerTime.toLocal()), challengeInk(p.textSecondary, 12), "e2e_history_time_" + n);
    time.set_halign(Gtk::ALIGN_START);
    left.pack_start(time, Gtk::PACK_SHRINK);
    // The left column takes all spare width, which pushes the fruit count to the right edge
    // whatever the length of the question.
    row.pack_start(left, Gtk::PACK_EXPAND_WIDGET);
    auto& right = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    right.set_valign(Gtk::ALIGN_CENTER);
    right.pack_start(cssLabel("+" + std::to_string(item.fruitEarned), challengeInk(kChallengeGreen, 24, "800"), "e2e_history_fruit_" + n),
                     Gtk::PACK_SHRINK);
    right.pack_start(cssLabel("智慧果", challengeInk(p.textSecondary, 11)), Gtk::PACK_SHRINK);
    row.pack_end(right, Gtk::PACK_SHRINK);
    list.pack_start(row, Gtk::PACK_SHRINK);
  }
  scroller.add(list);
  pack_start(scroller, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

}  // namespace vokra

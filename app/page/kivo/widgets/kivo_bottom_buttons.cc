/*
 * Keeps one row of answer buttons in step with the study state and the width it gets. The page
 * calls rebuild() to build at once, while a width that crosses the wide limit or a changed last
 * rating goes through queueRow(), which merges requests and waits for the main loop. Both ways end
 * in buildRow(), which sums up the coming row in a short string and replaces the widgets when that
 * differs from _builtLook. The buttons take their looks from the state at build time, but read
 * what they send again when pressed.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/kivo/widgets/kivo_bottom_buttons.h"

#include <gtkmm.h>

#include <chrono>

#include "app/page/kivo/widgets/kivo_rating_colors.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "app/widget/frame/minimal_flow_button.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr int kSideMargin = 16;

// A width of 0 with expand set makes a spring: it asks for nothing and takes the room the buttons
// leave.
Gtk::Widget* gap(int width, bool expand = false) {
  auto* box = Gtk::make_managed<Gtk::Box>();
  box->set_size_request(width, -1);
  box->set_hexpand(expand);
  return box;
}

}  // namespace

// The state's own flag wins over the step; without it, a missing or unknown step gives false, and
// buildRow() then puts the FSRS line above the row.
bool KivoGradingPanel::showsAnswerButtons(const KivoState& s) {
  if (s.showAnswerButtons) return true;
  if (!s.studyStep) return false;
  const auto& step = *s.studyStep;
  return step == "En2Ch" || step == "Ch2En" || step == "EnSentence2Ch" || step == "ChSentence2En" || step == "List";
}

KivoGradingPanel::KivoGradingPanel(KivoNotifier& notifier, std::function<bool()> dark, KivoFsrsPanelActions fsrsActions)
    : _notifier(notifier), _dark(std::move(dark)), _fsrsActions(std::move(fsrsActions)) {
  _box.set_name("kivo_grading_panel");
  _rowHolder.set_margin_start(kSideMargin);
  _rowHolder.set_margin_end(kSideMargin);
  _rowHolder.set_margin_bottom(8);
  _box.pack_start(_rowHolder, false, false);
  // The allocation includes both side margins, so they come off first: 592 px leaves 560 and is
  // wide, 591 leaves 559 and is narrow. Comparing with _wide means that resizing within one layout
  // queues nothing.
  _box.signal_size_allocate().connect([this](Gtk::Allocation& a) {
    if (useWideRow(a.get_width() - 2 * kSideMargin) != _wide) queueRow();
  });
  // 再学学 takes the colour of the grade it would keep as soon as that grade changes.
  _ratingSubscription = notifier.listen([this](const KivoState& s) {
    if (s.lastFsrsRating != _builtRating) queueRow();
  });
  // Nothing has been allocated yet, so this first row comes out narrow; the first allocation
  // queues the wide one if there is room.
  buildRow();
  _box.show_all();
}

KivoGradingPanel::~KivoGradingPanel() = default;

// Row changes wait for the main loop: a press may change the state while its button is still handling it.
void KivoGradingPanel::queueRow() {
  // Several requests before the next frame share one build, which reads the state as it is by
  // then.
  if (_rowQueued) return;
  _rowQueued = true;
  auto token = _lifetime.token();
  runBeforeNextFrame([this, token] {
    // The panel may be gone by the time the callback runs, so the token is tested before any
    // member is touched.
    if (!token) return;
    // Cleared before building, so that a request made during the build can queue another one.
    _rowQueued = false;
    buildRow();
  });
}

void KivoGradingPanel::rebuild(const KivoState&) {
  buildRow();
}

Gtk::Widget* KivoGradingPanel::notKnowButton() {
  const AppThemeConfig palette = currentPalette();
  const KivoState& s = _notifier.state();
  auto* b = Gtk::make_managed<MinimalFlowButton>(MinimalFlowButtonOptions{
      .label = "不认识",
      .onTap = [this] {
        // The word is read at the press, not captured at build time: the word is not part of the
        // look string, so the same button can live on from one word to the next.
        detachIgnoringError("a detail that fails to open leaves the buttons for another press",
                            _notifier.showWordDetail(_notifier.state().word, true, FsrsRating::again,
                                                     "主动点击了不再认识，评分: 忘记"));
      },
      .textColor = palette.textPrimary,
      .accentColor = kivoRatingColor(FsrsRating::again, _dark()),
      .enabled = s.buttonsEnabled,
      .underlineWidth = 16,
      .fontSize = 15.5,
      .semanticsIdentifier = std::string("e2e_study_dont_know")});
  b->get_style_context()->add_class("kivo_not_know_btn");
  return b;
}

// The accent colour comes from studyAgainRating(), which is why buildRow() puts that rating into
// the look string; without it the button would keep the colour of an earlier grade.
Gtk::Widget* KivoGradingPanel::studyAgainButton() {
  const AppThemeConfig palette = currentPalette();
  const KivoState& s = _notifier.state();
  auto* b = Gtk::make_managed<MinimalFlowButton>(MinimalFlowButtonOptions{
      .label = "再学学",
      .onTap = [this] {
        detachIgnoringError("a failed 再学学 leaves the buttons for another press", _notifier.studyAgain());
      },
      .textColor = palette.textPrimary,
      .accentColor = kivoRatingColor(_notifier.studyAgainRating(), _dark()),
      .enabled = s.buttonsEnabled,
      .underlineWidth = 16,
      .fontSize = 15.5,
      .semanticsIdentifier = std::string("e2e_study_again")});
  b->get_style_context()->add_class("kivo_study_again");
  return b;
}

// The placeholder has the same label, font size and underline as the real button, so it takes up
// the same width. It gets no handler and no identifier, which leaves the real button as the one
// that answers to e2e_study_next_word.
Gtk::Widget* KivoGradingPanel::nextWordButton(bool placeholder) {
  const AppThemeConfig palette = currentPalette();
  const KivoState& s = _notifier.state();
  MinimalFlowButtonOptions options{
      .label = "下一词",
      .textColor = palette.textPrimary,
      .accentColor = palette.primary,
      .enabled = !placeholder && !s.isGettingNextWord,
      .underlineWidth = 20,
      .fontSize = 16,
  };
  if (!placeholder) {
    options.semanticsIdentifier = "e2e_study_next_word";
    // The rating is read at the press, so a grade changed after the row was built is the one
    // passed on.
    options.onTap = [this] {
      detachIgnoringError("a failed next word leaves 下一词 for another press",
                          _notifier.getNextWord(true, NextWordOptions{.fsrsRating = _notifier.state().lastFsrsRating}));
    };
  }
  auto* b = Gtk::make_managed<MinimalFlowButton>(options);
  if (placeholder) {
    // Only takes the button's space: unseen, deaf to input, out of the accessibility tree.
    b->set_opacity(0);
    b->set_sensitive(false);
    b->set_can_focus(false);
    if (auto acc = b->get_accessible()) acc->set_role(Atk::ROLE_FILLER);
  } else {
    b->get_style_context()->add_class("kivo_next_word_btn");
  }
  return b;
}

void KivoGradingPanel::buildRow() {
  const auto started = std::chrono::steady_clock::now();
  const KivoState& s = _notifier.state();
  const bool answerButtons = showsAnswerButtons(s);
  // Both must hold: the state lets the word go, and the answer has been seen.
  const bool nextAllowed = s.canLeaveCurrWord && _notifier.hasSeenAnswer();
  const int width = _box.get_allocated_width();
  // GTK reports a width of 1 before the first allocation, which counts as narrow.
  const bool wide = width > 1 && useWideRow(width - 2 * kSideMargin);
  std::string look;
  // Whatever changes how the row looks has to be in this string, or a change to it would leave the
  // old buttons standing. With answer buttons, no next word, a narrow row, enabled buttons, no
  // fetch running and a light theme the flags read 100100; the study-again rating and the theme
  // style follow.
  for (bool flag : {answerButtons, nextAllowed, wide, s.buttonsEnabled, s.isGettingNextWord, _dark()})
    look += flag ? '1' : '0';
  look += ' ' + std::to_string(static_cast<int>(_notifier.studyAgainRating())) + ' ' +
          std::to_string(static_cast<int>(DarkMode::instance().themeStyle()));
  // Set before the early return: a new rating can leave the look unchanged, and the listener would
  // otherwise queue a build at each later state change.
  _builtRating = s.lastFsrsRating;
  if (look == _builtLook) {
    // The FSRS line has inputs outside the look string, so it is refreshed even when the buttons
    // stay.
    if (_rowFsrs) _rowFsrs->refresh();
    return;
  }
  _builtLook = look;
  // The loop below deletes the panel this points to, so the pointer is cleared first and set again
  // if the new row has a line.
  _rowFsrs = nullptr;
  _wide = wide;
  for (auto* child : _rowHolder.get_children()) {
    _rowHolder.remove(*child);
    delete child;
  }
  // A step outside the known ones keeps its FSRS line just above the row.
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  if (!answerButtons) {
    auto* line = Gtk::make_managed<KivoFsrsPanel>(_notifier, _fsrsActions, _dark);
    _rowFsrs = line;
    line->set_margin_top(8);
    _rowHolder.pack_start(*line, false, false);
  }
  if (_wide) {
    row->set_name("kivo_wide_row");
    row->set_hexpand(true);
    if (answerButtons) {
      // The unseen 下一词 on the left balances the one on the right, so 不认识 and 再学学 stand at equal
      // distances from the middle. The right one is a placeholder too until leaving is allowed, so
      // its appearance moves nothing.
      row->pack_start(*gap(12), false, false);
      row->pack_start(*nextWordButton(true), false, false);
      row->pack_start(*gap(20), false, false);
      row->pack_start(*notKnowButton(), false, false);
      row->pack_start(*gap(0, true), true, true);
      row->pack_start(*studyAgainButton(), false, false);
      row->pack_start(*gap(20), false, false);
      row->pack_start(*nextWordButton(!nextAllowed), false, false);
      row->pack_start(*gap(12), false, false);
    } else if (nextAllowed) {
      row->pack_start(*gap(0, true), true, true);
      row->pack_start(*nextWordButton(false), false, false);
      row->pack_start(*gap(12), false, false);
    }
  } else {
    row->set_name("kivo_narrow_row");
    row->set_halign(Gtk::ALIGN_CENTER);
    if (answerButtons) {
      row->pack_start(*notKnowButton(), false, false);
      row->pack_start(*gap(20), false, false);
      row->pack_start(*studyAgainButton(), false, false);
    }
    // A narrow row reserves no space for 下一词: when it appears, the centred group grows and shifts.
    if (nextAllowed) {
      if (answerButtons) row->pack_start(*gap(20), false, false);
      row->pack_start(*nextWordButton(false), false, false);
    }
  }
  _rowHolder.pack_start(*row, false, false);
  _rowHolder.show_all();
  // Measures full builds; the early return above logs nothing.
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  appLogger().d("⚡ [PERF] _buildBottomButtons cost: " + std::to_string(static_cast<int>(ms)) + "ms");
}

}  // namespace vokra

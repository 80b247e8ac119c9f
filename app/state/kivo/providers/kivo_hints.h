#pragma once
// Hints, answer modes and the small view actions of the study screen: the answer mode, the spelling
// hints (which lower the grade), practising again after the answer, the help toggles, plain setters,
// the progress strip's taps, the keyboard's visibility and the settings refresh.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/state/kivo/models/progress_tap_rule.h"
#include "app/state/kivo/providers/kivo_session_core.h"

namespace vokra {

class KivoHints : private KivoJob {
 public:
  explicit KivoHints(KivoSessionCore& core) : KivoJob(core) {}

  void updateAnswerMode(AnswerMode mode);
  void giveALittleHint();
  void giveFullHint();
  void clearHint();
  void updateIsUpdatingByHint();
  // Practising again after the answer: the answer is hidden and nothing is graded any more.
  void hideAnswer();
  // Every "(…)" run shortened to "(...)".
  static std::string hideParenthesesContent(std::string_view text);
  void toggleShowSentenceWordMeaning();
  void updateShowSentenceTranslation();
  void updateShowAnswerButtons();
  void updateIsWordMastered();
  void updateHasFinishedAnswering();
  void updateProgressBarTapCount(std::int64_t count);
  // A tap on the progress strip: the developer gesture counts in progressBarTapCount, and its one
  // pending quiet timer is held here so that it outlives rebuilds of the strip.
  void onProgressBarTap(ProgressTapRule::Actions actions) { _progressTaps.tap(std::move(actions)); }
  bool progressTapPending() const { return _progressTaps.pending(); }
  void cancelProgressTaps() { _progressTaps.cancel(); }
  void updateKeyboardVisibility(bool visible);
  Task<void> refreshConfigAndAsr();

 private:
  ProgressTapRule _progressTaps{c().scheduler,
                                {.read = [this] { return state().progressBarTapCount; },
                                 .store = [this](std::int64_t count) { updateProgressBarTapCount(count); }}};
};

}  // namespace vokra

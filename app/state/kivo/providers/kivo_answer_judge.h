#pragma once
// The judge of every answer: the meaning and sentence text fields, a typed, handwritten or spoken
// text checked against the word's spelling ("Ch2En"), its meanings ("En2Ch", under the pass rule) or
// its sentence, a tap on a choice option, partial progress, and the hand-over to grading or to the
// AI referee. It also holds the answer lock that keeps one answer from being graded twice.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/services/study/text_field_controller.h"
#include "app/state/kivo/providers/kivo_session_core.h"
#include "engine/lifetime.h"

namespace vokra {

struct KivoTestAccess;

class KivoAnswerJudge : private KivoJob {
 public:
  // Delays of the judge, shortened in automated test runs (VOKRA_TEST).
  struct JudgeDelays {
    std::chrono::milliseconds typedPassIdle;     // idle time before dictation text is checked for a pass
    std::chrono::milliseconds wordPassSilence;   // silence after a passing spoken meaning
    std::chrono::milliseconds spellingSuccess;   // the spelling-success display; 0: no wait
  };
  static JudgeDelays judgeDelays(bool testRun);
  // Trimmed, lower-cased, only a to z: Ice-cream and icecream are one spelling.
  static std::string letterForm(std::string_view text);

  explicit KivoAnswerJudge(KivoSessionCore& core);

  // The fields' edits start the checks; stopListening ends that.
  void listenToInputs();
  void stopListening();
  SpellingFieldController& meaningController() { return _meaningController; }
  TextFieldController& sentenceAnswerController() { return _sentenceAnswerController; }
  // Both fields empty for a new word, without a check.
  void clearInputsQuietly();
  // Before a fetch: the meaning field empty and nothing judged yet.
  void clearForFetch();

  // The judge of every free-text answer: typed, handwritten or spoken.
  Task<void> checkAsrResult(CheckAsrArgs args = {});
  // The explicit submit of the meaning field in Chinese dictation.
  Task<void> submitTypedMeaning();
  // (Re)starts the idle check of dictation text for the word on screen.
  void scheduleTypedPassCheck(bool fromHandwriting = false);
  // Writes the meaning field without starting a check.
  void updateMeaningTextWithoutCheck(std::string text);
  void openChineseDictation();
  void closeChineseDictation();
  void updateShowHandwritingBoard(bool show);
  // (matched, required) while some but not enough meaning parts are named; none otherwise.
  std::optional<std::pair<int, int>> meaningMatchProgress() const;
  // A tap on choice option `index` (from 1). `mounted`: the page's token; absent, the tap has no page to
  // outlive.
  Task<void> onAnswerClicked(std::int64_t index, std::optional<engine::Lifetime::Token> mounted);
  // Records an accepted grade; in dictation after the spelling-success display, which ends dictation.
  Task<void> recordAccepted(RatingWithReason graded, bool inDictation);

  // The answer lock: an answer is being accepted for the word on screen.
  bool handlingCorrectAnswer() const { return _isHandlingCorrectAnswer; }
  void setHandlingCorrectAnswer(bool handling) { _isHandlingCorrectAnswer = handling; }
  void cancelWordTimers();

 private:
  friend struct KivoTestAccess;

  int _requiredMatchCount(int total) const;
  bool _isAsrPassSync(int total, int matched) const;
  std::vector<std::string> meaningTexts() const;  // the word's merged meanings, "" for one without text
  std::string sourceLabel(const CheckAsrArgs& args, bool sentenceStep) const;
  void restartAnswerCheckTimer();
  Task<void> _handleSpellingSuccessTransition(std::function<Task<void>()> then);
  Task<void> judgeEn2Ch(CheckAsrArgs args, std::string input, std::string source, bool spelled);
  Task<void> judgeCh2En(CheckAsrArgs args, std::string source, bool spelled);
  Task<void> judgeSentence(CheckAsrArgs args, std::string input);
  Task<void> _autoPassTypedAnswer(bool fromHandwriting);
  void _scheduleWordPassOnSilence(std::vector<std::string> candidates, bool shouldPass);
  void _prepareHandwritingEntry();
  void endDictation();

  SpellingFieldController _meaningController;
  TextFieldController _sentenceAnswerController;
  engine::Subscription _meaningSubscription;
  engine::Subscription _sentenceSubscription;
  bool _isSettingTextWithoutCheck = false;
  bool _isHandlingCorrectAnswer = false;
  std::optional<std::string> _lastCheckedInput;
  ScheduledCall _answerCheckTimer;
  ScheduledCall _typedPassTimer;
  ScheduledCall _wordPassSilenceTimer;
  ScheduledCall _choiceDetailTimer;
};

}  // namespace vokra

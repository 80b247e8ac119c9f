#pragma once
// Grading of the word on screen: the grade of an accepted answer, the one accepted answer per word,
// the FSRS preview, the reward and the move on (or the word detail), the learner's own decisions
// (changing the grade, study again, giving up), practising after the answer, and the replay of
// today's grades when a stored grade changes.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/kivo/providers/kivo_session_core.h"
#include "app/util/completion.h"

namespace vokra {

struct LearningLog;
struct KivoTestAccess;

class KivoGrader : private KivoJob {
 public:
  static constexpr const char* kAiSource = "AI裁判";  // the grade source of the AI referee's verdicts
  static constexpr std::chrono::milliseconds kMasteredMoveDelay{350};
  static constexpr std::chrono::milliseconds kDetailReturnPause{80};

  explicit KivoGrader(KivoSessionCore& core) : KivoJob(core) {}

  RatingWithReason calculateRating(const std::string& source) const;
  // The grade of `source` for the word on screen, accepted.
  Task<void> gradeAccepted(std::string source);
  Task<void> onAnswerCorrect(FsrsRating rating, std::string reason);
  // Accepts the answer on screen with a grade; once per word unless `refresh` replaces it.
  void acceptAnswer(FsrsRating rating, bool alreadyPersisted = false, bool refresh = false);
  const std::optional<AcceptedAnswer>& acceptedAnswer() const { return _acceptedAnswer; }
  bool answerAccepted() const { return _answerAccepted; }
  void forgetAcceptance() { _answerAccepted = false; }
  // A new word: nothing accepted, no practice.
  void resetForWord();
  // Practising the word again after its answer; the grade given before stays.
  bool practising() const { return _isPracticeMode; }
  void reopenForPractice(bool forgetAcceptance);

  // An accepted grade that the next fetch has yet to store.
  bool hasUnsubmittedAnswer() const;
  bool hasSeenAnswer() const;
  FsrsRating studyAgainRating() const;
  Task<void> studyAgain();
  // Giving up on the word: again, unless only practising.
  void revealAnswerAndMarkWrong();
  // The learner's change of the grade: the pending one, or the one stored already.
  Task<void> updateFsrsRating(FsrsRating rating);

  // Opens "/word_detail" for the word and accepts the answer with the grade.
  Task<void> showWordDetail(std::shared_ptr<WordVo> word, bool isThisAnswerWrong, FsrsRating rating,
                            std::string reason, bool autoPlayWordOnEnter = true);
  // Set while the word detail is open; the word's audio waits for it.
  const std::optional<Completion<bool>>& detailReturn() const { return _detailReturn; }

  void setMasteredFlyHook(std::function<void(const std::string& spelling)> hook) { _masteredFlyHook = std::move(hook); }
  // The word's learning logs, newest first, as the result panel shows them; none without a word.
  std::shared_ptr<Completion<std::vector<LearningLog>>> wordLearningHistory() const { return _wordLearningHistory; }
  void startLearningHistoryRead();
  void cancelWordTimers();

 private:
  friend struct KivoTestAccess;

  std::optional<std::pair<FSRSItem, std::int64_t>> fsrsPreview(FsrsRating rating) const;
  void _updateFsrsPreview(FsrsRating rating);
  void moveOnLater(std::chrono::milliseconds delay, FsrsRating rating);
  Task<void> _applyRatingModification(FsrsRating rating);
  Task<void> _persistRatingModification(FsrsRating rating, FSRSItem targetStep);
  Task<FsrsReplay> _recalcFsrsForRating(LearningWordVo word, FsrsRating rating);

  bool _answerAccepted = false;
  std::optional<AcceptedAnswer> _acceptedAnswer;
  bool _isPracticeMode = false;
  ScheduledCall _autoJumpTimer;
  ScheduledCall _wordDetailTimer;
  std::optional<Completion<bool>> _detailReturn;
  std::function<void(const std::string&)> _masteredFlyHook;
  std::shared_ptr<Completion<std::vector<LearningLog>>> _wordLearningHistory;
};

}  // namespace vokra

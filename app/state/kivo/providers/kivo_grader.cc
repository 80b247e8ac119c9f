// Grading: the grade of a correct answer from its response time and the help taken, the FSRS preview,
// the reward and the move to the next word; the learner's own decisions (changing the grade, study
// again, giving up, the word detail opened with a grade); the word's learning logs for the result
// panel; and the replay of today's grades when a stored grade changes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/state/kivo/providers/kivo_answer_judge.h"
#include "app/state/kivo/providers/kivo_grader.h"
#include "app/state/kivo/providers/kivo_playback.h"
#include "app/state/kivo/providers/kivo_referee_client.h"
#include "app/state/kivo/providers/kivo_speech.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/errors.h"
#include "app/util/fsrs/fsrs.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

// A missing step compares unequal to both names, so it counts as not Chinese to English.
bool isChineseToEnglish(const std::optional<std::string>& step) {
  return step == "Ch2En" || step == "ChSentence2En";
}

// The cast steps down through the enum's numeric order, so easy becomes good and hard becomes
// again. Again is the floor and is returned before the subtraction could leave the enum's range.
FsrsRating lowerByOne(FsrsRating r) {
  return r == FsrsRating::again ? r : static_cast<FsrsRating>(static_cast<int>(r) - 1);
}

std::string label(FsrsRating r) { return FsrsRatingExt::label(r); }

// No stored value, 0 and unknown numbers alike become a new item, so an odd row never yields an
// invalid state.
FsrsState stateOf(std::optional<std::int64_t> n) {
  switch (n.value_or(0)) {
    case 1:
      return FsrsState::learning;
    case 2:
      return FsrsState::review;
    case 3:
      return FsrsState::relearning;
    default:
      return FsrsState::newItem;
  }
}

// The buffer size bounds the write: a number too long for 32 bytes is cut short rather than
// overrunning.
std::string fixed2(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.2f", v);
  return out;
}

}  // namespace

// ---- the grade --------------------------------------------------------------------------------------

RatingWithReason KivoGrader::calculateRating(const std::string& source) const {
  // Without a start time nothing can be measured, so the grade is a flat good, and the help taken
  // is not looked at on this path.
  if (!state().wordStartTime) return {FsrsRating::good, source + "，初始评分: 良好"};
  // The cast drops fractions, so an answer after 7.9 s counts as 7 s and still falls under the
  // limit of 8 for easy.
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(AppClock::now().difference(*state().wordStartTime)).count();
  const bool sentence = AnswerModes::isSentenceStep(state().studyStep);
  // Limits are exclusive. For a single word 7 s is easy, 8 s is good and 18 s is hard; for a
  // sentence step 23 s is easy, 24 s is good and 40 s is hard.
  const std::int64_t easyBelow = sentence ? 24 : 8;
  const std::int64_t goodBelow = sentence ? 40 : 18;
  const FsrsRating base = seconds < easyBelow ? FsrsRating::easy
                          : seconds < goodBelow ? FsrsRating::good
                                                : FsrsRating::hard;
  const std::string n = std::to_string(seconds);
  const std::string baseText = source == kAiSource
                                   ? "AI裁判判定回答正确 (答题耗时: " + n + "s)，判定为" + label(base)
                                   : source + "，响应时间: " + n + "s，判定为" + label(base);
  // What gives the answer away depends on the step: in En2Ch it is the word's meaning in the
  // sentence, in the other steps it is the sentence translation.
  const bool strongHelp =
      state().studyStep == "En2Ch" ? state().showSentenceWordMeaning : state().showSentenceTranslation;
  // This test comes before the milder one below, since two hints or a revealed answer outweigh any
  // speed: even a 3 s answer ends as again.
  if (state().hintTapCount >= 2 || strongHelp)
    return {FsrsRating::again, source + "，由于使用了大量提示或查看了翻译答案，评分: 忘记"};
  // A visible translation gets here only in En2Ch, because the other steps have returned above.
  // One hint on a word answered in 10 s turns good into hard; at 20 s it turns hard into again.
  if (state().hintTapCount == 1 || state().showSentenceTranslation)
    return {lowerByOne(base), baseText + "，由于使用了一次提示或查看了例句辅助，评分下调一级"};
  return {base, baseText};
}

// The first grade wins, so a late second verdict cannot overwrite it; only a deliberate change
// passes `refresh`. The word's id is kept with the grade so that hasUnsubmittedAnswer can tell
// whether the record still belongs to the word on screen.
void KivoGrader::acceptAnswer(FsrsRating rating, bool alreadyPersisted, bool refresh) {
  if (_answerAccepted && !refresh) return;
  _answerAccepted = true;
  _acceptedAnswer = AcceptedAnswer{alreadyPersisted, rating, state().word ? state().word->id : std::nullopt};
}

// Computes the item and the days since the last review without touching the state. The result is
// empty when the current fetch carries no learning word.
std::optional<std::pair<FSRSItem, std::int64_t>> KivoGrader::fsrsPreview(FsrsRating rating) const {
  if (!state().currentGetWordResult || !state().currentGetWordResult->learningWord) return std::nullopt;
  const LearningWordVo& w = *state().currentGetWordResult->learningWord;
  const FSRS fsrs;
  // Days are counted between business dates, not in spans of 24 hours. A word never learned counts
  // as 0 days.
  const std::int64_t elapsed =
      w.lastLearningDate ? DateUtils::daysBetween(DateUtils::businessDate(*w.lastLearningDate), AppClock::today()) : 0;
  // A difficulty that is not a number passes, as the stored state may carry one.
  if (w.stability && *w.stability != 0.0 && w.difficulty && !(*w.difficulty < 1.0)) {
    const FSRSItem item{.stability = *w.stability,
                        .difficulty = *w.difficulty,
                        .elapsedDays = elapsed,
                        .scheduledDays = w.scheduledDays.value_or(0),
                        .reps = w.reps.value_or(0),
                        .lapses = w.lapses.value_or(0),
                        .nextState = stateOf(w.state)};
    // The elapsed days choose the formula: a review on a later day goes through the full FSRS
    // step, while 0 days means a repeat within the same business day and takes the same-day step.
    return std::pair{elapsed != 0 ? fsrs.next(item, rating, elapsed) : StudyTrack::sameDayStep(item, rating, std::nullopt),
                     elapsed};
  }
  // A missing or zero stability, or a missing difficulty or one below 1, gives no state to
  // continue from, so the word starts afresh from the grade.
  return std::pair{fsrs.init(rating), elapsed};
}

// Without a learning word there is no preview, and the item already in the state stays as it is.
void KivoGrader::_updateFsrsPreview(FsrsRating rating) {
  if (auto preview = fsrsPreview(rating)) setState(state().copyWith({.fsrsItem = preview->first}));
}

// ---- a correct answer ------------------------------------------------------------------------------

Task<void> KivoGrader::onAnswerCorrect(FsrsRating rating, std::string reason) {
  // Keeps the grader alive across the suspension below, where the session could otherwise drop it
  // while the audio plays.
  auto self = keepAlive();
  if (disposed()) co_return;
  // A repeated correct verdict only tidies the screen. Grading again here would replace the grade
  // and schedule a second move to the next word.
  if (_answerAccepted || state().hasFinishedAnswering) {
    setState(state().copyWith({.showHandwritingBoard = false}));
    core().playback().handleTabChangeForAsr();
    co_return;
  }
  // This branch comes before acceptAnswer and sets no timer, so a practised word neither changes
  // its grade nor moves on by itself.
  if (_isPracticeMode) {
    // Practising an answered word confirms the answer; the grade given before stays.
    setState(state().copyWith({.hasFinishedAnswering = true, .canLeaveCurrWord = true, .isScorePassed = true,
                              .showHandwritingBoard = false, .isAiEvaluating = false}));
    core().playback().playCorrectSound();
    co_return;
  }
  // Accepted before the first suspension, so that another verdict arriving while the audio plays
  // is stopped by the check at the top.
  acceptAnswer(rating);
  core().cancelPendingWordTimers();
  core().referee().markIdle();
  if (state().wordWrapper) state().wordWrapper->aiJudging = false;
  setState(state().copyWith({.hasFinishedAnswering = true, .canLeaveCurrWord = true,
                            .isScorePassed = rating != FsrsRating::again, .lastFsrsRating = rating,
                            .lastFsrsRatingReason = reason, .showHandwritingBoard = false,
                            .asrWrongWordForm = false, .isLatestAnswerWrongToday = false,
                            .isAiEvaluating = false}));
  core().playback().handleTabChangeForAsr();
  // Stopping the recogniser is not awaited, so a slow or failing stop cannot hold back the grade.
  detachIgnoringError("the answer is graded even when the recogniser cannot be stopped", c().recognizer.stopAsr());
  if (state().studyStep == "En2Ch" && state().wordWrapper) state().wordWrapper->revealAllRemainingMeanings();

  // Held so that the code after the audio can tell whether the learner has moved to another word
  // meanwhile.
  const auto word = state().word;
  const auto preview = fsrsPreview(rating);
  setState(state().copyWith(
      {.fsrsItem = preview ? Clearable<std::optional<FSRSItem>>(preview->first) : Clearable<std::optional<FSRSItem>>(),
       .daysSinceLastReview = preview ? Clearable<std::optional<std::int64_t>>(preview->second)
                                      : Clearable<std::optional<std::int64_t>>()}));
  // Mastery is judged on the stability this grade would lead to, not on the stored one; reaching
  // the threshold exactly is enough. Without a preview the word is never mastered.
  const bool mastered = preview && preview->first.stability >= StudyBo::kGraduationStability;
  if (mastered)
    log().i("🎓 [FSRS-Graduate] 稳定性跃升达到毕业掌握线: word=" + (word ? word->spell : std::string()) +
            ", stability=" + fixed2(preview->first.stability));

  const bool chToEn = isChineseToEnglish(state().studyStep);
  // In these steps the pronunciation is awaited, so the timers below start counting only after it
  // has ended. A failure in the audio is logged and the flow goes on to the next word as usual.
  if (chToEn && word) {
    try {
      co_await core().playback().playWordAndFirstSentence(true, false);
    } catch (...) {
      log().w("the word's audio after a correct answer failed", std::current_exception());
    }
    // The word may have changed during the audio; going on would schedule a move for a word no
    // longer shown.
    if (disposed() || state().word != word) co_return;
  } else {
    core().playback().playCorrectSound();
  }

  // An index of -1 means the current word rather than one looked up in the history; words from the
  // history never move on or open the detail by themselves.
  const bool live = state().historyIndex == -1;
  // The order of the branches is a priority: a mastered word skips the detail even when the
  // learner has it switched on, and the detail in turn replaces the automatic jump.
  if (mastered && word && !word->spell.empty()) {
    if (_masteredFlyHook) _masteredFlyHook(word->spell);
    if (live) moveOnLater(kMasteredMoveDelay, rating);
  } else if (state().showWordDetailAfterCorrect && word && live) {
    // The timer holds only a weak reference, so a pending call does not prolong the grader's life.
    std::weak_ptr<void> weak = self;
    // The wait is shorter after Chinese to English, where the audio has already been heard in
    // full. For the same reason the detail then opens without playing the word again.
    _wordDetailTimer = c().scheduler.callAfter(std::chrono::milliseconds(chToEn ? 200 : 500),
                                              [this, weak, word, rating, reason, chToEn] {
                                                auto s = weak.lock();
                                                if (!s || disposed() || state().word != word) return;
                                                engine::detach(showWordDetail(word, false, rating, reason, !chToEn));
                                              });
  } else if (state().autoJumpAfterCorrect() && live) {
    // After the awaited audio no further pause is needed; in the other steps one second leaves
    // time to see the result.
    moveOnLater(std::chrono::milliseconds(chToEn ? 0 : 1000), rating);
  }
}

// The word is captured when the timer is set. If by then another word is shown, or the answer has
// been reopened, the call does nothing instead of skipping a word.
void KivoGrader::moveOnLater(std::chrono::milliseconds delay, FsrsRating rating) {
  std::weak_ptr<void> weak = weakSelf();
  _autoJumpTimer = c().scheduler.callAfter(delay, [this, weak, word = state().word, rating] {
    auto s = weak.lock();
    if (!s || disposed() || state().word != word || !state().hasFinishedAnswering) return;
    engine::detach(core().loop().getNextWord(true, {.fsrsRating = rating}));
  });
}

// The detail timer serves two uses: the delayed opening after a correct answer and the finishing
// of the answer under an open detail. Cancelling drops whichever is pending.
void KivoGrader::cancelWordTimers() {
  _autoJumpTimer.cancel();
  _wordDetailTimer.cancel();
}

// The time and the help are read before onAnswerCorrect changes the state. While practising, the
// computed grade is simply not used.
Task<void> KivoGrader::gradeAccepted(std::string source) {
  const auto graded = calculateRating(source);
  co_await onAnswerCorrect(graded.rating, graded.reason);
}

// Clears the flag and the record together, so the new word cannot inherit a pending grade from the
// last one. Timers are left to cancelWordTimers.
void KivoGrader::resetForWord() {
  _isPracticeMode = false;
  _answerAccepted = false;
  _acceptedAnswer.reset();
}

// Only the flag is cleared, never the accepted record: a grade not yet stored stays pending while
// the learner practises.
void KivoGrader::reopenForPractice(bool forgetAcceptance) {
  _isPracticeMode = true;
  if (forgetAcceptance) _answerAccepted = false;
}

// ---- the learner's own decisions -------------------------------------------------------------------

bool KivoGrader::hasUnsubmittedAnswer() const {
  if (!_acceptedAnswer || _acceptedAnswer->alreadyPersisted) return false;
  // Two missing ids compare equal, so a record made for a word without an id still matches such a
  // word.
  if (_acceptedAnswer->wordId != (state().word ? state().word->id : std::nullopt)) return false;
  // Words viewed in the history and retries within a group have no grade waiting for the next
  // fetch.
  if (state().historyIndex != -1 || state().isGroupStepRetry) return false;
  const auto& result = state().currentGetWordResult;
  // A word shown again at a later step has its grade stored already until it is answered anew.
  if (!state().fsrsItem && result && (result->stepIndex >= 1 || state().todayLatestRating)) return false;
  return true;
}

// Practice counts as well, because it may reopen the word after its answer has been shown.
bool KivoGrader::hasSeenAnswer() const { return state().hasFinishedAnswering || _isPracticeMode; }

FsrsRating KivoGrader::studyAgainRating() const { return state().lastFsrsRating.value_or(FsrsRating::good); }

Task<void> KivoGrader::studyAgain() {
  auto self = keepAlive();
  if (!state().word) co_return;
  const FsrsRating rating = studyAgainRating();
  const std::string reason = state().lastFsrsRating ? "主动点击了再学学，保留本次作答评分: " + label(rating)
                                                   : "主动点击了再学学，评分: " + label(rating);
  // The wrong mark follows the kept grade, so a word answered well and studied again does not show
  // as a mistake.
  co_await showWordDetail(state().word, rating == FsrsRating::again, rating, reason);
}

void KivoGrader::revealAnswerAndMarkWrong() {
  // Cleared before the early return, so the judge is released even when the answer is already
  // finished.
  core().judge().setHandlingCorrectAnswer(false);
  if (state().hasFinishedAnswering) return;
  detachIgnoringError("the answer shows even when the microphone cannot be released",
                      c().audio.syncHardwareIntent(core().owner(), false, isSpeaking(), AsrLanguage::english, {}));
  KivoStatePatch patch{.hasFinishedAnswering = true, .canLeaveCurrWord = true, .currentScore = 0};
  // While practising, the answer is revealed but no grade, reason or wrong mark is written, so the
  // earlier grade survives.
  if (!_isPracticeMode) {
    acceptAnswer(FsrsRating::again);
    patch.lastFsrsRating = FsrsRating::again;
    patch.lastFsrsRatingReason = std::string("手动查看答案");
    patch.isLatestAnswerWrongToday = true;
  }
  setState(state().copyWith(patch));
  core().playback().handleTabChangeForAsr();
}

Task<void> KivoGrader::updateFsrsRating(FsrsRating rating) {
  auto self = keepAlive();
  // A pending grade is changed in memory only; marking it as not persisted leaves the storing to
  // the next fetch. A grade already stored takes the path below, which replays and rewrites it.
  if (hasUnsubmittedAnswer()) {
    setState(state().copyWith({.isScorePassed = rating != FsrsRating::again, .lastFsrsRating = rating,
                              .lastFsrsRatingReason = "手动修正本次评分: " + label(rating)}));
    _updateFsrsPreview(rating);
    acceptAnswer(rating, false, true);
    co_return;
  }
  KivoStatePatch patch{.lastFsrsRating = rating};
  if (state().todayLatestRating) patch.todayLatestRating = rating;
  // The new grade shows at once, ahead of the database work. A failure in that work is logged and
  // does not reach the caller.
  setState(state().copyWith(patch));
  try {
    co_await _applyRatingModification(rating);
  } catch (...) {
    log().e("修改评分失败", std::current_exception());
  }
}

Task<void> KivoGrader::_applyRatingModification(FsrsRating rating) {
  auto self = keepAlive();
  if (!state().currentGetWordResult || !state().currentGetWordResult->learningWord) co_return;
  const auto replay = co_await _recalcFsrsForRating(*state().currentGetWordResult->learningWord, rating);
  if (disposed()) co_return;
  // The replayed item must be in the state before _persistRatingModification runs, because that
  // method reads it from there.
  KivoStatePatch patch{.fsrsItem = replay.replayed};
  if (state().todayLatestRating) {
    patch.todayLatestRating = rating;
    patch.todayLatestScheduledDays = replay.replayed.scheduledDays;
  }
  setState(state().copyWith(patch));
  co_await _persistRatingModification(rating, replay.targetStep);
  // Marked as persisted, so hasUnsubmittedAnswer turns false and the grade is not taken for a
  // pending one. A failed write throws before this line.
  acceptAnswer(rating, true, true);
}

Task<void> KivoGrader::_persistRatingModification(FsrsRating rating, FSRSItem targetStep) {
  auto self = keepAlive();
  if (!state().currentGetWordResult || !state().currentGetWordResult->learningWord || !state().fsrsItem) co_return;
  co_await c().study.saveHistoryFSRSUpdate(*state().currentGetWordResult->learningWord, rating, *state().fsrsItem,
                                          targetStep);
  if (disposed()) co_return;
  const auto user = c().currentUser ? c().currentUser() : nullptr;
  if (user && state().word && state().word->id) {
    // The write has changed the logs, so the result held for the panel is out of date and is read
    // anew.
    startLearningHistoryRead();
    setState(state());  // the panels redraw with the rewritten history
  }
}

Task<FsrsReplay> KivoGrader::_recalcFsrsForRating(LearningWordVo word, FsrsRating rating) {
  auto self = keepAlive();
  const FSRS fsrs;
  // The fallback for each case where there is nothing to replay: no user, no word id, no stored
  // row or no logs.
  const FSRSItem fresh = fsrs.init(rating);
  const auto user = c().currentUser ? c().currentUser() : nullptr;
  if (!user || !word.word.id) co_return FsrsReplay{fresh, fresh};
  const std::string wordId = *word.word.id;
  auto db = c().database();
  const auto row = co_await db->dao<LearningWordsDao>().getById(user->id, wordId);
  if (!row) co_return FsrsReplay{fresh, fresh};
  const auto history = co_await db->dao<LearningLogsDao>().getHistory(user->id, wordId);  // newest first
  if (history.empty()) co_return FsrsReplay{fresh, fresh};

  // The business day's start divides the logs: those before it give the starting state, those
  // after it are replayed.
  const DateTime dayStart = DateUtils::businessDayStart(AppClock::now());
  // The loop below gives the new grade to the last entry, so this list has to run from oldest to
  // newest, the reverse of `history`.
  const auto today = co_await db->dao<LearningLogsDao>().getInBusinessDay(user->id, std::nullopt,
                                                                         std::vector<std::string>{wordId});
  const auto n = static_cast<std::int64_t>(today.size());
  const auto againsToday = static_cast<std::int64_t>(std::count_if(
      today.begin(), today.end(), [](const LearningLog& l) { return l.rating == FsrsRatingExt::value(FsrsRating::again); }));

  std::optional<FSRSItem> base;
  // As the history runs newest first, the first log older than today's start is the latest one
  // from an earlier day.
  const auto before = std::find_if(history.begin(), history.end(),
                                   [&](const LearningLog& l) { return l.createTime < dayStart; });
  if (before != history.end()) {
    // Rebuilds the word as it stood before today by taking today's logs off the row's counters.
    // With 7 reps and 3 logs today it starts from 4; with 2 lapses and one again today, from 1.
    // Clamping at 0 covers a row that counts fewer than the logs do.
    base = FSRSItem{.stability = before->stability,
                    .difficulty = before->difficulty,
                    .elapsedDays = 0,
                    .scheduledDays = before->scheduledDays,
                    .reps = std::max<std::int64_t>(0, row->reps.value_or(0) - n),
                    .lapses = std::max<std::int64_t>(0, row->lapses.value_or(0) - againsToday),
                    .nextState = before->rating == FsrsRatingExt::value(FsrsRating::again) ? FsrsState::relearning
                                                                                           : FsrsState::review};
  }
  // Without a log today there is no step to replay, so the state before today is the result, or
  // the fresh one if no earlier log exists.
  if (today.empty()) {
    const FSRSItem out = base.value_or(fresh);
    co_return FsrsReplay{out, out};
  }
  FSRSItem state;
  for (std::size_t i = 0; i < today.size(); ++i) {
    // Only the last grade of the day is replaced. If today's logs are again and good and the
    // learner picks easy, the replay runs again, then easy.
    const FsrsRating grade = i + 1 == today.size() ? rating : FsrsRatingExt::fromInt(today[i].rating);
    if (i == 0) {
      // The first step of the day is a full review from the earlier state when days have passed
      // since; otherwise the word begins with this grade. Later steps build on its result as
      // same-day repeats.
      state = base && today[i].elapsedDays != 0 ? fsrs.next(*base, grade, today[i].elapsedDays) : fsrs.init(grade);
    } else {
      state = StudyTrack::sameDayStep(state, grade, std::nullopt);
    }
  }
  co_return FsrsReplay{state, state};
}

// ---- the word detail -------------------------------------------------------------------------------

Task<void> KivoGrader::showWordDetail(std::shared_ptr<WordVo> word, bool isThisAnswerWrong, FsrsRating rating,
                                        std::string reason, bool autoPlayWordOnEnter) {
  auto self = keepAlive();
  // A detail loaded ahead replaces the word, so from here on `word` may be a different object from
  // the one in the state.
  if (auto prefetched = core().loop().takePrefetchedWordDetail(word)) word = std::move(prefetched);
  // Has to come before the new timer is set below, since both share the same handle and the fresh
  // call would be cancelled too.
  core().cancelPendingWordTimers();
  c().audio.setKeepMicWarm(isSpeaking());
  core().playback().scheduleCleanupBeforeLeaving();
  core().nextWordSeq();
  // Replaces any earlier grade for the word and leaves it unpersisted, so it waits to be stored on
  // the move to the next word.
  acceptAnswer(rating, false, true);
  setState(state().copyWith(
      {.isScorePassed = rating != FsrsRating::again, .lastFsrsRating = rating, .lastFsrsRatingReason = reason}));
  _updateFsrsPreview(rating);

  std::weak_ptr<void> weak = self;
  // After the frame that shows the grade: the answer is finished under the detail screen.
  _wordDetailTimer = c().scheduler.callAfter(std::chrono::milliseconds(0), [this, weak, shown = state().word] {
    auto s = weak.lock();
    // Compared with the state's word rather than the one passed to the screen, which may be the
    // prefetched object and would never match.
    if (!s || disposed() || state().word != shown) return;
    if (state().studyStep == "En2Ch" && state().wordWrapper) state().wordWrapper->revealAllRemainingMeanings();
    setState(state().copyWith({.hasFinishedAnswering = true, .canLeaveCurrWord = true}));
  });

  // Set before the screen is pushed, so playback asking for it finds the detail open from the
  // start.
  _detailReturn.emplace();
  // A screen that goes away without saying how counts as a way back without going on.
  struct ClosedGuard {
    Completion<bool> closed;
    // Also runs after the screen has reported how it closed, so it relies on the first completion
    // being the one that counts.
    ~ClosedGuard() { closed.complete(false); }
  };
  auto guard = std::make_shared<ClosedGuard>();
  // The completion is copied out because the guard itself is let go before the wait begins.
  const Completion<bool> closed = guard->closed;
  WordDetailPageArgs args{.word = word,
                          .needReQueryWord = false,
                          .isThisAnswerWrong = isThisAnswerWrong,
                          .showNextWordButton = true,
                          .autoPlayWordOnEnter = autoPlayWordOnEnter,
                          .onNextWord =
                              [this, weak] {
                                auto s = weak.lock();
                                if (!s || disposed()) return;
                                engine::detach(core().loop().getNextWord(
                                    true, {.fastPath = true, .fsrsRating = state().lastFsrsRating}));
                              },
                          .onClosed = [guard](bool wentOn) { guard->closed.complete(wentOn); }};
  // Leaves the screen's callback as the guard's only owner. If this coroutine kept its reference,
  // a screen dropped without a report would never trigger the destructor, and the wait below would
  // not end.
  guard.reset();
  c().router.push("/word_detail", std::move(args));
  const bool wentOn = co_await closed.wait();
  if (!_detailReturn) co_return;
  if (disposed()) {
    _detailReturn->complete(false);  // a playback waiting for the return stops at its own check
    co_return;
  }
  if (wentOn) {
    // A copy is kept because another detail may open during the pause and replace the member.
    auto pending = *_detailReturn;
    co_await clock().sleep(kDetailReturnPause);
    pending.complete(true);
    // The token tells whether the member still belongs to this visit; a newer one must stay set
    // for its own screen.
    if (_detailReturn && _detailReturn->token() == pending.token()) _detailReturn.reset();
  } else {
    // Going back without moving on leaves the same word on screen, so waiting playback is told at
    // once and the recogniser is set up for the tab again.
    _detailReturn->complete(false);
    _detailReturn.reset();
    core().playback().handleTabChangeForAsr();
  }
}

// ---- the word's learning logs ----------------------------------------------------------------------

void KivoGrader::startLearningHistoryRead() {
  const auto user = c().currentUser ? c().currentUser() : nullptr;
  if (!user || !state().word || !state().word->id) {
    _wordLearningHistory.reset();
    return;
  }
  // Each read gets its own completion, so a slow result for an earlier word ends up in the old
  // object and not in the panel of the new word.
  auto pending = std::make_shared<Completion<std::vector<LearningLog>>>();
  _wordLearningHistory = pending;
  // The lambda captures nothing and takes its data as parameters: these are copied into the
  // coroutine's frame, whereas captures would die with the temporary lambda while the read is
  // still running.
  detachIgnoringError("the read's failure reaches the panel through the completion",
      [](std::shared_ptr<MyDatabase> db, std::string userId, std::string wordId,
         std::shared_ptr<Completion<std::vector<LearningLog>>> out) -> Task<void> {
        try {
          out->complete(co_await db->dao<LearningLogsDao>().getHistory(userId, wordId));
        } catch (...) {
          out->fail(std::current_exception());
        }
      }(c().database(), user->id, *state().word->id, pending));
}

}  // namespace vokra

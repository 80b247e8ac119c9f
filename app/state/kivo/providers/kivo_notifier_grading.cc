// Grading: the grade of a correct answer from its response time and the help taken, the FSRS preview,
// the reward and the move to the next word; the learner's own decisions (changing the grade, study
// again, giving up); and the replay of today's grades when a stored grade changes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/fsrs/fsrs.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

bool isChineseToEnglish(const std::optional<std::string>& step) {
  return step == "Ch2En" || step == "ChSentence2En";
}

// Needs the ratings to be consecutive numbers from worst to best: easy becomes good and hard
// becomes again. again is the floor, since one less would be no rating.
FsrsRating lowerByOne(FsrsRating r) {
  return r == FsrsRating::again ? r : static_cast<FsrsRating>(static_cast<int>(r) - 1);
}

std::string label(FsrsRating r) { return FsrsRatingExt::label(r); }

// A missing number counts as 0, and 0 or an unknown number gives a new item, so an odd stored
// state still yields a usable value.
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

std::string fixed2(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.2f", v);
  return out;
}

}  // namespace

// ---- the grade --------------------------------------------------------------------------------------

RatingWithReason KivoNotifier::_calculateRating(const std::string& source) const {
  // Without a start time there is nothing to measure, so the grade is good and the help taken is
  // not looked at.
  if (!_state.wordStartTime) return {FsrsRating::good, source + "，初始评分: 良好"};
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(AppClock::now().difference(*_state.wordStartTime)).count();
  const bool sentence = AnswerModes::isSentenceStep(_state.studyStep);
  // The seconds are cut to whole ones and the limits are exclusive. A word step gives easy up to 7
  // s (7.9 counts as 7), good from 8 to 17 s and hard from 18 s; a sentence step gives easy up to
  // 23 s, good from 24 to 39 s and hard from 40 s.
  const std::int64_t easyBelow = sentence ? 24 : 8;
  const std::int64_t goodBelow = sentence ? 40 : 18;
  const FsrsRating base = seconds < easyBelow ? FsrsRating::easy
                          : seconds < goodBelow ? FsrsRating::good
                                                : FsrsRating::hard;
  const std::string n = std::to_string(seconds);
  const std::string baseText = source == kAiSource
                                   ? "AI裁判判定回答正确 (答题耗时: " + n + "s)，判定为" + label(base)
                                   : source + "，响应时间: " + n + "s，判定为" + label(base);
  const bool strongHelp =
      _state.studyStep == "En2Ch" ? _state.showSentenceWordMeaning : _state.showSentenceTranslation;
  // Tested before the single hint, as heavy help overrides the time: a 3 s answer after two hints
  // is still again.
  if (_state.hintTapCount >= 2 || strongHelp)
    return {FsrsRating::again, source + "，由于使用了大量提示或查看了翻译答案，评分: 忘记"};
  // The translation can be the reason here only in En2Ch, because at other steps it has already
  // led to again above. At a word step with one hint, 10 s starts as good and ends as hard, and 20
  // s starts as hard and ends as again.
  if (_state.hintTapCount == 1 || _state.showSentenceTranslation)
    return {lowerByOne(base), baseText + "，由于使用了一次提示或查看了例句辅助，评分下调一级"};
  return {base, baseText};
}

// The first grade stands and later calls are ignored, unless refresh asks to replace it. The
// word's id is kept with the grade so that hasUnsubmittedAnswer can tell a grade left over from
// another word.
void KivoNotifier::acceptAnswer(FsrsRating rating, bool alreadyPersisted, bool refresh) {
  if (_answerAccepted && !refresh) return;
  _answerAccepted = true;
  _acceptedAnswer = AcceptedAnswer{alreadyPersisted, rating, _state.word ? _state.word->id : std::nullopt};
}

std::optional<std::pair<FSRSItem, std::int64_t>> KivoNotifier::fsrsPreview(FsrsRating rating) const {
  if (!_state.currentGetWordResult || !_state.currentGetWordResult->learningWord) return std::nullopt;
  const LearningWordVo& w = *_state.currentGetWordResult->learningWord;
  const FSRS fsrs;
  // Counts business days, not spans of 24 hours, so a second answer in the same business day gives
  // 0. A word without a date also gives 0.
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
    // With 0 elapsed days the same-day step takes the place of the normal FSRS step; a word last
    // studied yesterday has 1 and takes the normal one.
    return std::pair{elapsed != 0 ? fsrs.next(item, rating, elapsed) : StudyTrack::sameDayStep(item, rating, std::nullopt),
                     elapsed};
  }
  return std::pair{fsrs.init(rating), elapsed};
}

void KivoNotifier::_updateFsrsPreview(FsrsRating rating) {
  if (auto preview = fsrsPreview(rating)) setState(_state.copyWith({.fsrsItem = preview->first}));
}

// ---- a correct answer ------------------------------------------------------------------------------

Task<void> KivoNotifier::_onAnswerCorrect(FsrsRating rating, std::string reason) {
  auto self = shared_from_this();
  if (_disposed) co_return;
  // A further correct result, or one that comes after the answer was revealed, must not grade
  // again; it just closes the board and syncs the tab. The practice branch below is reached when
  // both flags are down, which hideAnswer sees to.
  if (_answerAccepted || _state.hasFinishedAnswering) {
    setState(_state.copyWith({.showHandwritingBoard = false}));
    _handleTabChangeForAsr();
    co_return;
  }
  if (_isPracticeMode) {
    // Practising an answered word confirms the answer; the grade given before stays.
    setState(_state.copyWith({.hasFinishedAnswering = true, .canLeaveCurrWord = true, .isScorePassed = true,
                              .showHandwritingBoard = false, .isAiEvaluating = false}));
    _playCorrectSound();
    co_return;
  }
  // Set before the audio, so that another correct result arriving during the wait below stops at
  // the first check.
  acceptAnswer(rating);
  // Has to come before the timers armed at the end of this method, which it would cancel too.
  cancelPendingWordTimers();
  _isAiRefereeRunning = false;
  if (_state.wordWrapper) _state.wordWrapper->aiJudging = false;
  // A correct answer can still count as not passed: after two hints its grade is again, and
  // isScorePassed becomes false.
  setState(_state.copyWith({.hasFinishedAnswering = true, .canLeaveCurrWord = true,
                            .isScorePassed = rating != FsrsRating::again, .lastFsrsRating = rating,
                            .lastFsrsRatingReason = reason, .showHandwritingBoard = false,
                            .asrWrongWordForm = false, .isLatestAnswerWrongToday = false,
                            .isAiEvaluating = false}));
  _handleTabChangeForAsr();
  engine::startTask(_c.recognizer.stopAsr(), [](std::exception_ptr) {});
  if (_state.studyStep == "En2Ch" && _state.wordWrapper) _state.wordWrapper->revealAllRemainingMeanings();

  const auto word = _state.word;
  const auto preview = fsrsPreview(rating);
  setState(_state.copyWith(
      {.fsrsItem = preview ? Clearable<std::optional<FSRSItem>>(preview->first) : Clearable<std::optional<FSRSItem>>(),
       .daysSinceLastReview = preview ? Clearable<std::optional<std::int64_t>>(preview->second)
                                      : Clearable<std::optional<std::int64_t>>()}));
  const bool mastered = preview && preview->first.stability >= StudyBo::kGraduationStability;
  if (mastered)
    log().i("🎓 [FSRS-Graduate] 稳定性跃升达到毕业掌握线: word=" + (word ? word->spell : std::string()) +
            ", stability=" + fixed2(preview->first.stability));

  const bool chToEn = isChineseToEnglish(_state.studyStep);
  if (chToEn && word) {
    try {
      co_await playWordAndFirstSentence(true, false);
    } catch (...) {
      log().w("the word's audio after a correct answer failed", std::current_exception());
    }
    // The learner may have moved on during the audio. Comparing the pointers catches this, so that
    // no timer below is armed for the wrong word.
    if (_disposed || _state.word != word) co_return;
  } else {
    _playCorrectSound();
  }

  const bool live = _state.historyIndex == -1;
  // Mastery comes first: on the live word it skips the detail screen and moves on whatever the
  // auto-jump setting says.
  if (mastered && word && !word->spell.empty()) {
    if (_masteredFlyHook) _masteredFlyHook(word->spell);
    if (live) moveOnLater(kMasteredMoveDelay, rating);
  } else if (_state.showWordDetailAfterCorrect && word && live) {
    std::weak_ptr<KivoNotifier> weak = self;
    _wordDetailTimer = _c.scheduler.callAfter(std::chrono::milliseconds(chToEn ? 200 : 500),
                                              [weak, word, rating, reason, chToEn] {
                                                auto s = weak.lock();
                                                if (!s || s->_disposed || s->_state.word != word) return;
                                                // In the Chinese to English steps the word has just
                                                // been played, so the detail screen is told not to
                                                // play it on entering.
                                                engine::detach(s->showWordDetail(word, false, rating, reason, !chToEn));
                                              });
  } else if (_state.autoJumpAfterCorrect() && live) {
    moveOnLater(std::chrono::milliseconds(chToEn ? 0 : 1000), rating);
  }
}

// Arms the move to the next word. When the timer fires it does nothing if the word has changed or
// the answer is no longer finished, as after hideAnswer has put the question back for practice.
void KivoNotifier::moveOnLater(std::chrono::milliseconds delay, FsrsRating rating) {
  std::weak_ptr<KivoNotifier> weak = weak_from_this();
  _autoJumpTimer = _c.scheduler.callAfter(delay, [weak, word = _state.word, rating] {
    auto s = weak.lock();
    if (!s || s->_disposed || s->_state.word != word || !s->_state.hasFinishedAnswering) return;
    engine::detach(s->getNextWord(true, {.fsrsRating = rating}));
  });
}

// One outcome must end the pending work of the others: otherwise an old check could act on an
// answer already settled, or two timers could both move on.
void KivoNotifier::cancelPendingWordTimers() {
  _autoJumpTimer.cancel();
  _wordDetailTimer.cancel();
  _answerCheckTimer.cancel();
  _typedPassTimer.cancel();
  _wordPassSilenceTimer.cancel();
  _aiRefereeTimer.cancel();
  _heardNothingTimer.cancel();
  _sentenceAiRefereeTimer.cancel();
}

// ---- the learner's own decisions -------------------------------------------------------------------

bool KivoNotifier::hasUnsubmittedAnswer() const {
  // Decides which way a grade change goes: true means the grade lives only in the session and can
  // simply be replaced, false makes updateFsrsRating rewrite the stored history.
  if (!_acceptedAnswer || _acceptedAnswer->alreadyPersisted) return false;
  if (_acceptedAnswer->wordId != (_state.word ? _state.word->id : std::nullopt)) return false;
  if (_state.historyIndex != -1 || _state.isGroupStepRetry) return false;
  const auto& result = _state.currentGetWordResult;
  // A word shown again at a later step has its grade stored already until it is answered anew.
  if (!_state.fsrsItem && result && (result->stepIndex >= 1 || _state.todayLatestRating)) return false;
  return true;
}

bool KivoNotifier::hasSeenAnswer() const { return _state.hasFinishedAnswering || _isPracticeMode; }

FsrsRating KivoNotifier::studyAgainRating() const { return _state.lastFsrsRating.value_or(FsrsRating::good); }

Task<void> KivoNotifier::studyAgain() {
  auto self = shared_from_this();
  if (!_state.word) co_return;
  const FsrsRating rating = studyAgainRating();
  const std::string reason = _state.lastFsrsRating ? "主动点击了再学学，保留本次作答评分: " + label(rating)
                                                   : "主动点击了再学学，评分: " + label(rating);
  co_await showWordDetail(_state.word, rating == FsrsRating::again, rating, reason);
}

void KivoNotifier::revealAnswerAndMarkWrong() {
  _isHandlingCorrectAnswer = false;
  // An answer already finished keeps its grade; revealing cannot turn it into again.
  if (_state.hasFinishedAnswering) return;
  engine::startTask(_c.audio.syncHardwareIntent(this, false, isSpeaking(), AsrLanguage::english, {}),
                    [](std::exception_ptr) {});
  KivoStatePatch patch{.hasFinishedAnswering = true, .canLeaveCurrWord = true, .currentScore = 0};
  if (!_isPracticeMode) {
    acceptAnswer(FsrsRating::again);
    patch.lastFsrsRating = FsrsRating::again;
    patch.lastFsrsRatingReason = std::string("手动查看答案");
    patch.isLatestAnswerWrongToday = true;
  }
  setState(_state.copyWith(patch));
  _handleTabChangeForAsr();
}

Task<void> KivoNotifier::updateFsrsRating(FsrsRating rating) {
  auto self = shared_from_this();
  if (hasUnsubmittedAnswer()) {
    setState(_state.copyWith({.isScorePassed = rating != FsrsRating::again, .lastFsrsRating = rating,
                              .lastFsrsRatingReason = "手动修正本次评分: " + label(rating)}));
    _updateFsrsPreview(rating);
    // refresh is needed because an answer is already accepted here and would otherwise keep the
    // old grade.
    acceptAnswer(rating, false, true);
    co_return;
  }
  KivoStatePatch patch{.lastFsrsRating = rating};
  if (_state.todayLatestRating) patch.todayLatestRating = rating;
  setState(_state.copyWith(patch));
  try {
    co_await _applyRatingModification(rating);
  } catch (...) {
    log().e("修改评分失败", std::current_exception());
  }
}

// Replays today's grades, shows the result, stores it, then marks the answer as stored. The order
// matters: _persistRatingModification takes the item from _state.fsrsItem, so the state must be
// set first, and a save that throws skips the last line and leaves the answer unmarked.
Task<void> KivoNotifier::_applyRatingModification(FsrsRating rating) {
  auto self = shared_from_this();
  if (!_state.currentGetWordResult || !_state.currentGetWordResult->learningWord) co_return;
  const auto replay = co_await _recalcFsrsForRating(*_state.currentGetWordResult->learningWord, rating);
  if (_disposed) co_return;
  KivoStatePatch patch{.fsrsItem = replay.replayed};
  if (_state.todayLatestRating) {
    patch.todayLatestRating = rating;
    patch.todayLatestScheduledDays = replay.replayed.scheduledDays;
  }
  setState(_state.copyWith(patch));
  co_await _persistRatingModification(rating, replay.targetStep);
  acceptAnswer(rating, true, true);
}

Task<void> KivoNotifier::_persistRatingModification(FsrsRating rating, FSRSItem targetStep) {
  auto self = shared_from_this();
  if (!_state.currentGetWordResult || !_state.currentGetWordResult->learningWord || !_state.fsrsItem) co_return;
  co_await _c.study.saveHistoryFSRSUpdate(*_state.currentGetWordResult->learningWord, rating, *_state.fsrsItem,
                                          targetStep);
  if (_disposed) co_return;
  const auto user = _c.currentUser ? _c.currentUser() : nullptr;
  if (user && _state.word && _state.word->id) {
    startLearningHistoryRead();
    setState(_state);  // the panels redraw with the rewritten history
  }
}

// Rebuilds the word's memory state as if the last grade of today had been the new one: it starts
// from the latest log before today and runs today's grades again. Without a learner, a word id, a
// stored row or logs, it returns the new grade's starting state.
Task<FsrsReplay> KivoNotifier::_recalcFsrsForRating(LearningWordVo word, FsrsRating rating) {
  auto self = shared_from_this();
  const FSRS fsrs;
  const FSRSItem fresh = fsrs.init(rating);
  const auto user = _c.currentUser ? _c.currentUser() : nullptr;
  if (!user || !word.word.id) co_return FsrsReplay{fresh, fresh};
  const std::string wordId = *word.word.id;
  auto db = _c.database();
  const auto row = co_await db->dao<LearningWordsDao>().getById(user->id, wordId);
  if (!row) co_return FsrsReplay{fresh, fresh};
  const auto history = co_await db->dao<LearningLogsDao>().getHistory(user->id, wordId);  // newest first
  if (history.empty()) co_return FsrsReplay{fresh, fresh};

  const DateTime dayStart = DateUtils::businessDayStart(AppClock::now());
  // The replay below takes these as oldest first, unlike getHistory, and treats the last one as
  // the grade being changed.
  const auto today = co_await db->dao<LearningLogsDao>().getInBusinessDay(user->id, std::nullopt,
                                                                         std::vector<std::string>{wordId});
  const auto n = static_cast<std::int64_t>(today.size());
  const auto againsToday = static_cast<std::int64_t>(std::count_if(
      today.begin(), today.end(), [](const LearningLog& l) { return l.rating == FsrsRatingExt::value(FsrsRating::again); }));

  std::optional<FSRSItem> base;
  // As the logs run newest first, the first one older than the day's start is the latest state
  // before today. A word first studied today has none.
  const auto before = std::find_if(history.begin(), history.end(),
                                   [&](const LearningLog& l) { return l.createTime < dayStart; });
  if (before != history.end()) {
    // The row's counters already hold today's answers, so these are taken off: 7 reps with 3
    // answers today, one of them again, leave 4 reps and one lapse fewer. The floor of 0 covers a
    // row that counts less than the logs.
    base = FSRSItem{.stability = before->stability,
                    .difficulty = before->difficulty,
                    .elapsedDays = 0,
                    .scheduledDays = before->scheduledDays,
                    .reps = std::max<std::int64_t>(0, row->reps.value_or(0) - n),
                    .lapses = std::max<std::int64_t>(0, row->lapses.value_or(0) - againsToday),
                    .nextState = before->rating == FsrsRatingExt::value(FsrsRating::again) ? FsrsState::relearning
                                                                                           : FsrsState::review};
  }
  if (today.empty()) {
    const FSRSItem out = base.value_or(fresh);
    co_return FsrsReplay{out, out};
  }
  FSRSItem state;
  for (std::size_t i = 0; i < today.size(); ++i) {
    // Only the last grade is replaced: good, again, hard with a new easy is replayed as good,
    // again, easy.
    const FsrsRating grade = i + 1 == today.size() ? rating : FsrsRatingExt::fromInt(today[i].rating);
    if (i == 0) {
      // The first grade of the day uses the days logged with it; with 0 days or no earlier log it
      // starts the word from scratch. Later grades are same-day steps on the result so far.
      state = base && today[i].elapsedDays != 0 ? fsrs.next(*base, grade, today[i].elapsedDays) : fsrs.init(grade);
    } else {
      state = StudyTrack::sameDayStep(state, grade, std::nullopt);
    }
  }
  co_return FsrsReplay{state, state};
}

}  // namespace vokra

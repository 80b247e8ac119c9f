// The study business object's grades and mastering: what one answer means for a word's FSRS state,
// today's track, its learning log, the day's statistics, the wrong-word book and the mastered book.
//
// One graded step is one transaction that only awaits database work, so a failure leaves none of its
// rows behind (no log runs ahead of `todayLearnedTimes`) and nothing else of the loop runs inside it.
// What is not database work follows its commit: the study cache, NewWrongWordEvent, the level and
// badge checks of a mastering, and the sync request.

#include <cmath>
#include <exception>
#include <iomanip>
#include <sstream>

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/dao/user_wrong_words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning_word_extensions.h"
#include "app/db/tables/users.h"
#include "app/event/events.h"
#include "app/global.h"
#include "app/services/analytics_util.h"
#include "app/services/study/study_bo.h"
#include "app/services/study/study_cache_manager.h"
#include "app/services/study/study_steps_service.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/fsrs/fsrs.h"
#include "app/util/ids.h"

namespace vokra {

namespace {

// One scheduler with its default parameters, built on first use and shared by every grade.
const FSRS& scheduler() {
  static const FSRS fsrs;
  return fsrs;
}

std::string fixed2(double v) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(2) << v;
  return out.str();
}

// Decides whether a word continues from its stored state or starts again as a new one. Both values
// must be present, stability must not be 0 and difficulty must be at least 1.
bool hasValidState(const LearningWord& w) {
  return w.stability && *w.stability != 0 && w.difficulty && *w.difficulty >= 1;
}

// Absent fields become 0. It is used only after hasValidState has passed, so the zeros can stand
// in for the counters and day fields but not for stability or difficulty.
FSRSItem itemOf(const LearningWord& w) {
  return FSRSItem{.stability = w.stability.value_or(0),
                  .difficulty = w.difficulty.value_or(0),
                  .elapsedDays = w.elapsedDays.value_or(0),
                  .scheduledDays = w.scheduledDays.value_or(0),
                  .reps = w.reps.value_or(0),
                  .lapses = w.lapses.value_or(0),
                  .nextState = fsrsStateOf(w)};
}

// Leaves lastLearningDate and the learned counters alone. A caller that counts a study step must
// set those itself.
void storeState(LearningWord& w, const FSRSItem& s) {
  w.stability = s.stability;
  w.difficulty = s.difficulty;
  w.elapsedDays = s.elapsedDays;
  w.scheduledDays = s.scheduledDays;
  w.reps = s.reps;
  w.lapses = s.lapses;
  w.state = static_cast<std::int64_t>(s.nextState);
}

}  // namespace

// Everything one graded step writes, decided before its transaction begins.
struct StudyBo::GradeWrites {
  // Begins as a copy of the row before the step. For a graduation or a manual mastering it stays
  // that way until _saveMasteredWord applies the changes.
  LearningWord word;
  User user;
  bool wrongAnswer = false;
  std::optional<LearningLog> log;  // with the review count and the day status
  DateTime answeredAt;
  // Mastering: the state to store (none keeps the word's) and the "new" correct step count.
  bool master = false;
  std::optional<FSRSItem> masteredState;
  std::int64_t newCorrectSteps = 0;
  bool storeWord = false;  // `word` holds the step's outcome
};

Task<std::int64_t> StudyBo::newCorrectSteps() {
  const auto config = co_await _c.stepConfig(StudyStepsService::kNewScope);
  co_return static_cast<std::int64_t>(config.correct.size());
}

// Works out every change first, then writes them in one transaction, then applies the effects that
// must wait for the commit. It returns the new FSRS state, or nothing when no state was computed,
// which is the case for a retry, a step without a rating and a manual mastering. A failed
// transaction throws past applyAfterCommit, so the cache and listeners learn nothing of it.
Task<std::optional<FSRSItem>> StudyBo::updateCurrWord(bool isLastGradedStep, LearningWord learningWord,
                                                      MyDatabase& db, std::optional<FsrsRating> rating,
                                                      bool isFirstAttempt, bool isMastered, DateTime answeredAt,
                                                      User user) {
  const DateTime today = AppClock::today();
  GradeWrites writes{.word = learningWord, .user = std::move(user), .answeredAt = answeredAt};
  std::optional<FSRSItem> next;

  if (isMastered) {
    writes.master = true;
    // Fetched before the transaction, which may await only database work.
    writes.newCorrectSteps = co_await newCorrectSteps();
  } else {
    // An absent rating compares unequal to `again`, so a step without a rating counts as passed.
    // It moves the counters but, through `applies`, not the FSRS state.
    const bool passed = rating != FsrsRating::again;
    // Only a rated first attempt changes the FSRS state and writes a log. A retry of the same step
    // can add to the counters or the wrong-word book, nothing more.
    const bool applies = isFirstAttempt && rating.has_value();
    writes.wrongAnswer = rating == FsrsRating::again;
    if (applies) {
      // Every step before the last gives learning. The last one gives review when passed and
      // relearning when failed.
      const FsrsState nextState =
          !isLastGradedStep ? FsrsState::learning : passed ? FsrsState::review : FsrsState::relearning;
      std::int64_t elapsed = 0;
      if (hasValidState(learningWord)) {
        const auto& last = learningWord.lastLearningDate;
        if (!last || !DateUtils::isSameBusinessDay(*last, today)) {
          // Days are counted between business dates: last studied three business days ago gives 3.
          // A word with a valid state but no date counts as 0 days. nextState is not passed to the
          // scheduler here; it serves only the same-day and init paths.
          elapsed = last ? DateUtils::daysBetween(DateUtils::businessDate(*last), today) : 0;
          next = scheduler().next(itemOf(learningWord), *rating, elapsed);
        } else {
          // A further answer on the same business day takes its own path, and `elapsed` stays 0.
          next = StudyTrack::sameDayStep(itemOf(learningWord), *rating, nextState);
        }
      } else {
        // Warns only when both values are present yet unusable. A word missing either of them
        // starts anew without a message.
        if (learningWord.stability && learningWord.difficulty)
          Global::logger().w("发现存量数据 FSRS 参数不合法 (stability: " + textOf(*learningWord.stability) +
                             ", difficulty: " + textOf(*learningWord.difficulty) +
                             "), wordId: " + learningWord.wordId + ", 将视同新词执行 init");
        // The word's stored values play no part here, so the rating alone sets the starting
        // stability and difficulty.
        next = scheduler().init(*rating, nextState);
      }
      Global::logger().d("~~~~~FSRS稳定性计算结果: wordId=" + learningWord.wordId +
                         ", rating=" + std::to_string(FsrsRatingExt::value(*rating)) +
                         ", old_stability=" + fixed2(learningWord.stability.value_or(0)) +
                         ", new_stability=" + fixed2(next->stability) + ", elapsedDays=" + std::to_string(elapsed) +
                         ", scheduledDays=" + std::to_string(next->scheduledDays));
      // Holds the state after the answer, not before it. Having a log is also what makes
      // writeGrade count a review and mark the day as studied.
      writes.log = LearningLog{.id = newUuid(),
                               .userId = writes.user.id,
                               .wordId = learningWord.wordId,
                               .rating = FsrsRatingExt::value(*rating),
                               .stability = next->stability,
                               .difficulty = next->difficulty,
                               .elapsedDays = next->elapsedDays,
                               .scheduledDays = next->scheduledDays,
                               .createTime = answeredAt,
                               .updateTime = answeredAt};
    }
    // `next` exists only for a rated first attempt, so neither a retry nor an unrated step can
    // graduate a word. Exactly reaching the threshold is enough. The word is not changed here,
    // because _saveMasteredWord does the counting and storing.
    if (next && next->stability >= kGraduationStability) {
      writes.master = true;
      writes.masteredState = next;
      writes.newCorrectSteps = co_await newCorrectSteps();
    } else if (passed || applies) {
      // A failed retry stores only its wrong answer.
      auto& w = writes.word;
      // The date also moves on a failed first attempt, so that the next rated answer that day
      // takes the same-day path instead of counting elapsed days again.
      w.lastLearningDate = today;
      // Only a pass advances the track: with todayLearnedTimes at 2, a failed first attempt leaves
      // 2 and a pass makes it 3.
      if (passed) {
        w.learnedTimes += 1;
        w.todayLearnedTimes += 1;
      }
      if (next) storeState(w, *next);
      writes.storeWord = true;
    }
  }

  AfterCommit after{.userId = writes.user.id};
  // `writes` and `after` are captured by reference. That holds because they live in this
  // coroutine's frame, which waits here until the transaction has ended.
  co_await db.transaction([this, &db, &writes, &after] { return writeGrade(db, writes, after); });
  co_await applyAfterCommit(std::move(after));
  co_return next;
}

// Writes what updateCurrWord decided and makes no decisions about grading. `after` is filled along
// the way but must not be acted on until the commit, as a later write may still fail.
Task<void> StudyBo::writeGrade(MyDatabase& db, const GradeWrites& writes, AfterCommit& after) {
  const std::string& userId = writes.user.id;
  // Applies to a failed retry as well, which has no log and stores no word.
  if (writes.wrongAnswer) co_await saveWrongWord(db, userId, writes.word.wordId, after);
  if (writes.log) {
    co_await db.dao<LearningLogsDao>().saveEntity(*writes.log, true);
    auto& stats = db.dao<UserStudyDailyStatsDao>();
    co_await stats.incrementReviewCount(userId, writes.answeredAt);
    co_await stats.updateDayStatus(userId, writes.answeredAt, UserDayStatus::studied);
  }
  if (writes.master) {
    co_await _saveMasteredWord(db, writes.word, writes.user, writes.masteredState, writes.newCorrectSteps, after);
  } else if (writes.storeWord) {
    co_await _saveAndSyncWordState(db, writes.word, after);
  }
}

// Masters a word by one of two routes, depending on whether today's study has begun. Both end with
// the mastered book's entry and leave the cache update and checks in `after`. `fsrs` is empty for
// a manual mastering, and the word then keeps its own state.
Task<void> StudyBo::_saveMasteredWord(MyDatabase& db, LearningWord word, const User& user,
                                      std::optional<FSRSItem> fsrs, std::int64_t newCorrectSteps, AfterCommit& after) {
  const std::string wordId = word.wordId;
  if (user.todayStudyStarted) {
    // The word stays in today's plan with a new word's whole track done: check, correct steps, "List".
    if (fsrs) storeState(word, *fsrs);
    word.lastLearningDate = AppClock::today();
    word.learnedTimes += 1;
    // With three correct steps this gives 5: one check, three correct steps and one "List", so no
    // step of the track is left for today.
    word.todayLearnedTimes = newCorrectSteps + 2;
    co_await _saveAndSyncWordState(db, std::move(word), after);
  } else {
    // Before study has begun the word is not needed in the plan, so it leaves the learning words
    // altogether.
    co_await db.dao<LearningWordsDao>().deleteEntity(word, true);
    after.deletedWordId = wordId;
  }
  // Returns the level and badge checks as work to run later, since they must not run inside the
  // transaction.
  after.masteredChecks = co_await db.dao<MasteredWordsDao>().saveMasteredWordDeferringChecks(user.id, wordId);
  after.masteredWordId = wordId;
}

Task<void> StudyBo::saveWrongWord(MyDatabase& db, const std::string& userId, const std::string& wordId,
                                  AfterCommit& after) {
  Global::logger().d("添加/更新错词记录: wordId=" + wordId);
  co_await db.dao<UserWrongWordsDao>().recordWrongAnswer(userId, wordId);
  // Only noted here; applyAfterCommit publishes the event, so listeners are not told of a wrong
  // word before it is stored.
  after.wrongWordId = wordId;
}

// The row just saved is handed on through `after`, so the cache later merges the same values that
// went to the database.
Task<void> StudyBo::_saveAndSyncWordState(MyDatabase& db, LearningWord word, AfterCommit& after) {
  co_await db.dao<LearningWordsDao>().saveEntity(word, true);
  after.storedWord = std::move(word);
}

Task<void> StudyBo::applyAfterCommit(AfterCommit after) {
  // Only the cache of the user whose rows these are: another user's cache is left alone.
  auto& cache = _c.cache();
  if ((after.storedWord || after.deletedWordId || after.masteredWordId) && cache.userId() == after.userId) {
    std::vector<LearningWord> rows;
    // Moves the stored row out of `after`, which this coroutine owns by value. An absent part
    // simply leaves its list empty.
    if (after.storedWord) rows.push_back(std::move(*after.storedWord));
    std::vector<std::string> deleted, mastered;
    if (after.deletedWordId) deleted.push_back(*after.deletedWordId);
    if (after.masteredWordId) mastered.push_back(*after.masteredWordId);
    cache.mergeSyncData(after.userId, mastered, deleted, rows);
  }
  if (after.wrongWordId) {
    Global::logger().d("[EventBus Debug] 准备发射 NewWrongWordEvent, wordId=" + *after.wrongWordId);
    EventBus::publishNewWrongWord({*after.wrongWordId});
  }
  if (after.masteredChecks) {
    // The mastering is stored: a failed level or badge check must not report the step as failed.
    std::string error;
    try {
      co_await after.masteredChecks();
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!error.empty()) Global::logger().e("掌握后的等级检查失败: " + error);
  }
  // Comes last and does not depend on the checks, so a failed check, which is only logged, cannot
  // hold back the sync of the stored step.
  if (_c.requestSync) _c.requestSync();
}

// Works on the row read from the database, not on the copy in `vo`. Without a user, a word id or a
// learning-word row it does nothing.
Task<void> StudyBo::markWordAsMastered(LearningWordVo vo) {
  const auto user = _c.currentUser();
  if (!user || !vo.word.id) co_return;
  auto db = _c.database();
  auto row = co_await db->dao<LearningWordsDao>().getById(user->id, *vo.word.id);
  if (!row) co_return;
  // With isMastered set, the two step flags and the rating are not used, so the values given for
  // them here have no effect.
  co_await updateCurrWord(false, std::move(*row), *db, std::nullopt, false, true, AppClock::now(), *user);
}

// Replaces the rating of an answer already given. The two states go to different places:
// `targetStep` overwrites today's last log of the word, while `replayed` becomes the state of the
// word itself.
Task<void> StudyBo::saveHistoryFSRSUpdate(LearningWordVo vo, FsrsRating newRating, FSRSItem replayed,
                                          FSRSItem targetStep) {
  const auto user = _c.currentUser();
  if (!user || !vo.word.id) co_return;
  const std::string wordId = *vo.word.id;
  auto db = _c.database();
  auto row = co_await db->dao<LearningWordsDao>().getById(user->id, wordId);
  if (!row) co_return;

  AfterCommit after{.userId = user->id};
  if (newRating == FsrsRating::again) co_await saveWrongWord(*db, user->id, wordId, after);

  std::string rewriteError;
  try {
    auto& logs = db->dao<LearningLogsDao>();
    // Limited to this word's logs of the current business day. Taking back() relies on the rows
    // coming oldest first. Without a log today only the word is updated.
    auto today = co_await logs.getInBusinessDay(user->id, std::nullopt, std::vector<std::string>{wordId});
    if (!today.empty()) {
      LearningLog last = today.back();
      last.rating = FsrsRatingExt::value(newRating);
      last.stability = targetStep.stability;
      last.difficulty = targetStep.difficulty;
      last.elapsedDays = targetStep.elapsedDays;
      last.scheduledDays = targetStep.scheduledDays;
      // The id and createTime stay as they were, so the same row is overwritten instead of a
      // second answer being added.
      last.updateTime = AppClock::now();
      co_await logs.saveEntity(std::move(last), true);  // change-logged "INSERT", a whole-row overwrite
    }
  } catch (const std::exception& e) {
    // A failed log rewrite is reported but does not stop the word's own state from being stored
    // below.
    rewriteError = e.what();
  }
  if (!rewriteError.empty()) Global::logger().e("改写今日最后一条学习日志失败: wordId=" + wordId + ", " + rewriteError);

  // The counters and lastLearningDate stay untouched, because changing a rating is not another
  // study step.
  storeState(*row, replayed);
  co_await _saveAndSyncWordState(*db, std::move(*row), after);
  co_await _revokeMasteredIfBelowGraduation(*db, *user, wordId, replayed.stability);
  co_await applyAfterCommit(std::move(after));
}

// Takes a word out of the mastered book when its corrected stability falls below graduation. It
// works in that direction only: a correction that reaches the threshold does not master the word.
Task<void> StudyBo::_revokeMasteredIfBelowGraduation(MyDatabase& db, const User& user, std::string wordId,
                                                     double stability) {
  if (stability >= kGraduationStability) co_return;
  if (!co_await db.dao<MasteredWordsDao>().isWordMastered(user.id, wordId)) co_return;
  co_await _c.cache().removeFromMasteredDictAndSync(db, user.id, wordId);
  AnalyticsUtil::trackMasteredRevokedByRating(stability);
}

// Sorts today's failed words by when they failed: a word's first log of the day goes to
// checkWrong, any later one to laterWrong. Without a user both sets are empty.
Task<TodayWrongWordIds> StudyBo::getTodayWrongWordIds(std::vector<std::string> wordIds) {
  TodayWrongWordIds out;
  const auto user = _c.currentUser();
  if (!user) co_return out;
  auto db = _c.database();
  const auto logs = co_await db->dao<LearningLogsDao>().getInBusinessDay(user->id, std::nullopt, std::move(wordIds));
  std::unordered_set<std::string> seen;
  for (const auto& log : logs) {
    // Must come before the rating test, so that a passed first answer also marks the word as seen.
    // A pass followed by a failure gives laterWrong, the reverse gives checkWrong, and two
    // failures put the word in both.
    const bool first = seen.insert(log.wordId).second;
    if (log.rating != FsrsRatingExt::value(FsrsRating::again)) continue;
    (first ? out.checkWrong : out.laterWrong).insert(log.wordId);
  }
  co_return out;
}

void StudyBo::playMasteredBubbleSound() {
  Global::logger().i("播放掌握气泡音效");
  if (_c.playEffect) _c.playEffect("bubble-pop.wav", 1.0, 0.8);
}

}  // namespace vokra

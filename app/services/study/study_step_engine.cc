// The study business object's step engine: one call per word the session shows. It checks that the
// learner is still in the same business day, applies what happened to the word on screen, and chooses
// the next word of the current batch with the step it stands at, its choice options and the day's
// progress. Today's words and the mastered ids come from the study cache; the steps' tracks are
// recomputed in memory from the two step configurations.

#include <algorithm>
#include <chrono>
#include <exception>
#include <unordered_map>

#include "app/db/dao/users_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning_word_extensions.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/services/audio/sound_addresses.h"
#include "app/services/study/batch_order.h"
#include "app/services/study/distractor/distractor_strategy.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_bo.h"
#include "app/services/study/study_cache_manager.h"
#include "app/services/study/study_config.h"
#include "app/services/study/study_steps_service.h"
#include "app/services/vo_rows.h"
#include "app/util/app_clock.h"
#include "app/util/date_time.h"
#include "app/util/date_utils.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

using Clock = std::chrono::steady_clock;

// The result is marked as not successful and carries no GetWordResult, so a caller has only the
// code and the message to go by.
Result<GetWordResult> failure(std::string code, std::string msg) {
  return Result<GetWordResult>(std::move(code), std::move(msg), false);
}

Result<GetWordResult> success(GetWordResult data) {
  return Result<GetWordResult>("SUCCESS", "获取成功", true, std::move(data));
}

// The pointer leads into the given vector, so it is valid only as long as that vector is; null
// when the id is not in it.
const LearningWord* findWord(const std::vector<LearningWord>& words, const std::string& wordId) {
  const auto it = std::find_if(words.begin(), words.end(), [&](const LearningWord& w) { return w.wordId == wordId; });
  return it == words.end() ? nullptr : &*it;
}

// A word without an entry has no grade logged today and counts as 0.
std::int64_t logCountOf(const TodayFirstLogs& firstLogs, const std::string& wordId) {
  const auto it = firstLogs.find(wordId);
  return it == firstLogs.end() ? 0 : it->second.logCount;
}

}  // namespace

// Logs each phase of one call, and the whole.
class StudyBo::PhaseTimer {
 public:
  // Measures from the end of the previous phase and then moves the mark. With calls 5 ms and 12 ms
  // after the start, the second logs 7 ms, while total() would still count from the start.
  void phase(const char* name) {
    const auto now = Clock::now();
    line(name, now - _last);
    _last = now;
  }
  void total() { line("total", Clock::now() - _start); }

 private:
  static void line(const char* name, Clock::duration d) {
    Global::logger().d(std::string("[KIVO Performance Item] ") + name + ": " +
                       std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) + "us");
  }
  Clock::time_point _start = Clock::now();
  // Initialised from _start, so it must stay declared after it: members are initialised in the
  // order of declaration.
  Clock::time_point _last = _start;
};

// What one call reads once and every step of it shares.
struct StudyBo::StepEngineCall {
  ThreeGroupConfig newConfig;
  ThreeGroupConfig reviewConfig;
  // Kept current by applyStepAction after a stored grade, so that tracks and batches computed
  // later in the same call already follow the new grade.
  TodayFirstLogs firstLogs;
  // A shared set: to add an id, applyStepAction puts a changed copy here and leaves the set it got
  // from the cache untouched.
  StudyCacheManager::Ids mastered;
  // Stays empty when a grade arrives without its word's id; getWordNow fills it otherwise.
  std::unordered_map<std::string, std::int64_t> ranks;

  std::vector<std::string> trackOf(const LearningWord& w) const {
    return StudyBatches::trackToday(w, newConfig, reviewConfig, firstLogs);
  }
  bool isMastered(const LearningWord& w) const { return mastered->contains(w.wordId); }
  // Mastered words stand past their track's end; the index never passes the last entry.
  std::int64_t stepIndexOf(const LearningWord& w, const std::vector<std::string>& track) const {
    const auto n = static_cast<std::int64_t>(track.size());
    // With a track of 3 entries, todayLearnedTimes 1 gives index 1, while 5, or a mastered word
    // (3), is cut to 2. The outer max keeps the index at 0 or above even for an empty track.
    const auto at = isMastered(w) ? n : w.todayLearnedTimes;
    return std::max<std::int64_t>(0, std::min(at, n - 1));
  }
  struct Ranked {
    const LearningWord* word;
    BatchOrderKey key;
    bool finished() const { return key.finished; }
  };
  Ranked ranked(const LearningWord& w) const {
    const auto track = trackOf(w);
    return Ranked{&w, BatchOrderKey::of(w, track, isMastered(w), logCountOf(firstLogs, w.wordId), ranks)};
  }
  static bool before(const Ranked& a, const Ranked& b) { return batchOrderBefore(a.key, b.key); }

  // The batch's words in batch order.
  std::vector<Ranked> order(const std::vector<LearningWord>& words, const BatchRange& batch) const {
    std::vector<Ranked> out;
    out.reserve(static_cast<std::size_t>(batch.length));
    for (auto i = batch.start; i < batch.start + batch.length; ++i) out.push_back(ranked(words[static_cast<std::size_t>(i)]));
    // Stable, so words whose keys compare equal keep their order from today's list and repeated
    // calls choose the same word.
    std::stable_sort(out.begin(), out.end(), before);
    return out;
  }
};

// Success rather than failure: the end of the day's study is told by finished, together with step
// index -1 and a progress of 0 of 0.
Result<GetWordResult> StudyBo::_buildTodayStudyFinishedResult() {
  GetWordResult data;
  data.stepIndex = -1;
  data.progress = std::vector<std::int64_t>{0, 0};
  data.finished = true;
  data.noWord = false;
  data.inRawWordDict = false;
  data.wordMastered = false;
  return success(std::move(data));
}

Task<Result<GetWordResult>> StudyBo::getWord(GetWordArgs args) {
  const auto user = _c.currentUser();
  if (!user) co_return failure("ERROR", "用户未登录");
  std::exception_ptr error;
  try {
    auto db = _c.database();
    co_return co_await getWordNow(*db, *user, std::move(args));
  } catch (...) {
    // The exception is kept, logged after the handler and then thrown again, so the caller still
    // sees the failure and not an error result.
    error = std::current_exception();
  }
  Global::logger().e("获取下一个单词失败 [StudyBo]: " + engine::describeError(error));
  std::rethrow_exception(error);
}

Task<Result<GetWordResult>> StudyBo::getWordNow(MyDatabase& db, User user, GetWordArgs args) {
  PhaseTimer timer;
  const DateTime now = AppClock::now();
  const DateTime today = AppClock::today();

  // Must come before the day checks: they read todayStudyStarted and lastLearningDate from this
  // local user, which the refresh may replace with the database row.
  co_await refreshSessionUser(db, user);
  timer.phase("user state");

  std::optional<DateTime> lastDay;
  if (user.lastLearningDate) lastDay = DateUtils::businessDate(*user.lastLearningDate);
  // Ends the call only for a study already started on an earlier business day. A user without a
  // last learning date, or whose study is not marked as started, passes on to the checks of the
  // list.
  if (user.todayStudyStarted && lastDay && lastDay->isBefore(today))
    co_return failure("NEW_DAY", "已进入新的一天，今天的学习已终止");

  StepEngineCall call;
  call.newConfig = co_await _c.stepConfig(StudyStepsService::kNewScope);
  call.reviewConfig = co_await _c.stepConfig(StudyStepsService::kReviewScope);
  if (call.newConfig.check.empty()) {
    Global::logger().e("Error: No active study steps found for user " + user.id + ". Cannot proceed.");
    co_return failure("ERROR", "用户学习步骤未配置");
  }
  timer.phase("step configuration");

  auto& cache = _c.cache();
  auto words = co_await cache.getTodayWords(db, user.id);
  timer.phase("today's list");
  // An empty list has two meanings: if the last learning day is today, the day is done; if it lies
  // earlier or is not set, today's list has yet to be made and the learner must start again.
  if (words->empty()) {
    if (lastDay && !lastDay->isBefore(today)) co_return _buildTodayStudyFinishedResult();
    co_return failure("NEW_DAY", "已进入新的一天，请重新开始学习");
  }
  // Progress is measured against the last learning day, or against today for a user without one. A
  // single word with older progress is enough to refuse the whole list.
  const DateTime reference = lastDay.value_or(today);
  if (std::any_of(words->begin(), words->end(),
                  [&](const LearningWord& w) { return hasTodayProgressBefore(w, reference); }))
    co_return failure("NEW_DAY", "已进入新的一天，请重新开始学习");

  call.mastered = co_await cache.getMasteredWordIds(db, user.id);
  timer.phase("mastered ids");
  call.firstLogs = co_await _loadTodayFirstLogs(user.id, *words);
  const auto size = _c.batchSize();
  // Needs the mastered ids and the first logs loaded above, since both take part in choosing the
  // batch. No batch at all means that nothing is left to study today.
  const auto batch =
      calculateCurrentBatch(*words, *call.mastered, size, call.firstLogs, call.newConfig, call.reviewConfig);
  if (!batch) co_return _buildTodayStudyFinishedResult();

  {
    std::vector<std::string> ids;
    for (auto i = batch->start; i < batch->start + batch->length; ++i) ids.push_back((*words)[i].wordId);
    // Started before the action is applied and not awaited, so loading sounds does not hold up the
    // answer. The job gets shared ownership of the database because it can outlive this call.
    if (!ids.empty()) prefetchBatchSounds(db.shared_from_this(), std::move(ids));
  }

  // A grade without the word it belongs to must not be ordered by what was shown last.
  if (!(args.fsrsRating && !args.ratedWordId)) call.ranks = _c.tracker().presentationRanks();

  const LearningWord* resume = resumedWordOf(*words, *batch, call, args);
  // The list may be replaced by the action below: keep ids, not places in it.
  const std::optional<std::string> resumeId = resume ? std::optional(resume->wordId) : std::nullopt;

  const auto [acted, apply] = actedWordOf(*words, *batch, call, args, resume);
  // A copy, because assigning the new list to words below may free the vector that acted points
  // into. Track and index are also taken now, so they describe the step the learner was at before
  // the action.
  const LearningWord actedWord = *acted;
  const auto actedTrack = call.trackOf(actedWord);
  const auto actedIndex = call.stepIndexOf(actedWord, actedTrack);
  if (apply) words = co_await applyStepAction(db, user, call, args, actedWord, actedTrack, actedIndex, now);

  // Decided by the step before the action: a word that stood at "List" is answered with the list
  // step, even if the action has just changed its state.
  if (actedTrack[static_cast<std::size_t>(actedIndex)] == StudyTrack::kListStep) {
    // The start comes from the batch computed before the action, and the list read again may be
    // shorter. With a start of 10 and 10 words left, there is no word at that index and the day is
    // reported as finished.
    if (batch->start >= static_cast<std::int64_t>(words->size())) co_return _buildTodayStudyFinishedResult();
    auto data = listStepResult((*words)[static_cast<std::size_t>(batch->start)], user, call);
    timer.total();
    co_return success(std::move(data));
  }

  // Computed again because the action may have graded or mastered a word, which can move the
  // learner to another batch or leave none.
  const auto nextBatch =
      calculateCurrentBatch(*words, *call.mastered, size, call.firstLogs, call.newConfig, call.reviewConfig);
  if (!nextBatch) co_return _buildTodayStudyFinishedResult();
  const LearningWord* next = resumeId ? findWord(*words, *resumeId) : nullptr;
  // A resumed word still in the list wins over the batch order. Otherwise the first of the ordered
  // batch is taken; its pointer leads into words, not into the temporary vector, so it outlives
  // that vector. The batch must hold at least one word.
  if (!next) next = call.order(*words, *nextBatch).front().word;
  const LearningWord nextWord = *next;
  auto data = co_await nextWordResult(db, user, call, *words, nextWord, timer);
  timer.total();
  co_return success(std::move(data));
}

// Changes the caller's user in place. Only the started flag, the presence of a last learning date
// and its business day are compared: two times within one business day count as equal, and
// differences in other fields alone cause no refresh. Without a row the user stays as it is.
Task<void> StudyBo::refreshSessionUser(MyDatabase& db, User& user) {
  if (auto row = co_await db.dao<UsersDao>().getUserById(user.id)) {
    const auto& a = row->lastLearningDate;
    const auto& b = user.lastLearningDate;
    if (row->todayStudyStarted != user.todayStudyStarted || a.has_value() != b.has_value() ||
        (a && b && !DateUtils::isSameBusinessDay(*a, *b))) {
      Global::logger().w("getWord: 会话用户与数据库不一致，已刷新: userId=" + user.id);
      user = std::move(*row);
      if (_c.replaceUser) _c.replaceUser(user);
    }
  }
}

// Finds the word the screen should stay on: the current one, when the caller does not ask to go on
// and that word is in the batch and not yet finished. In other cases the result is null and the
// batch order decides.
const LearningWord* StudyBo::resumedWordOf(const std::vector<LearningWord>& words, const BatchRange& batch,
                                           const StepEngineCall& call, const GetWordArgs& args) {
  if (args.gotoNext || !args.currentWordId) return nullptr;
  const auto it = std::find_if(words.begin(), words.end(),
                               [&](const LearningWord& w) { return w.wordId == *args.currentWordId; });
  if (it != words.end() && batch.containsIndex(it - words.begin()) && !call.ranked(*it).finished()) return &*it;
  return nullptr;
}

// Returns the word the call is about and whether an action is to be stored for it. Without an
// action it is the resumed word or the first of the batch, with false. With an action, ratedWordId
// takes precedence and is searched in the whole of today's list, not just in the batch.
std::pair<const LearningWord*, bool> StudyBo::actedWordOf(const std::vector<LearningWord>& words,
                                                          const BatchRange& batch, const StepEngineCall& call,
                                                          const GetWordArgs& args, const LearningWord* resume) {
  const bool acts = args.gotoNext || args.fsrsRating || args.isWordMastered;
  const LearningWord* acted = resume ? resume : call.order(words, batch).front().word;
  bool apply = acts;
  if (acts && args.ratedWordId) {
    if (const auto* rated = findWord(words, *args.ratedWordId)) {
      acted = rated;
    } else {
      // Grading whichever word comes first instead would store the answer on a word never shown.
      Global::logger().w("getWord: 提交评分的词不在今日列表，退回按调度优先级定位: " + *args.ratedWordId);
      apply = false;
    }
  }
  return {acted, apply};
}

// Stores the action through updateCurrWord, then brings firstLogs and mastered in call up to date
// and returns the list read again. The caller must go on with that list, so that the next batch is
// computed from the state after the action.
Task<std::shared_ptr<const std::vector<LearningWord>>> StudyBo::applyStepAction(
    MyDatabase& db, const User& user, StepEngineCall& call, const GetWordArgs& args, const LearningWord& actedWord,
    const std::vector<std::string>& actedTrack, std::int64_t actedIndex, DateTime now) {
  // Before the first grade a track holds just the check step and "List", so it can't show the
  // steps this grade will add. They are looked up in the configuration instead. With wrong =
  // [Ch2En] and correct = [], Again leaves one step to come, while Good makes the check the last
  // graded step.
  std::optional<std::vector<std::string>> followers;
  if (actedIndex == 0 && args.fsrsRating) {
    const auto first = call.firstLogs.find(actedWord.wordId);
    // A first grade already logged today keeps its say over the branch; the grade given now counts
    // only when there is none.
    const auto firstRating =
        first != call.firstLogs.end() ? first->second.rating : FsrsRatingExt::value(*args.fsrsRating);
    const auto& config = actedWord.isTodayNewWord ? call.newConfig : call.reviewConfig;
    followers = firstRating == FsrsRatingExt::value(FsrsRating::again) ? config.wrong : config.correct;
  }
  const bool lastGraded = followers ? followers->empty()
                                    : !StudyTrack::hasMoreGradedSteps(actedTrack, static_cast<std::size_t>(actedIndex));
  // Compares steps done with grades logged. With todayLearnedTimes 1 and one log the grade is a
  // first attempt; with 1 and two logs it is not.
  const bool firstAttempt =
      args.fsrsRating && actedWord.todayLearnedTimes >= logCountOf(call.firstLogs, actedWord.wordId);
  const auto state = co_await updateCurrWord(lastGraded, actedWord, db, args.fsrsRating, firstAttempt,
                                             args.isWordMastered, now, user);
  if (state && args.fsrsRating) {
    // Only the day's first grade sets rating and elapsedDays, because the rating selects the
    // branch of the track. Later grades just raise logCount.
    auto [entry, fresh] = call.firstLogs.try_emplace(actedWord.wordId);
    if (fresh) {
      entry->second.elapsedDays = state->elapsedDays;
      entry->second.rating = FsrsRatingExt::value(*args.fsrsRating);
    }
    entry->second.logCount += 1;
  }
  // The stored action, as the cache now holds it.
  auto& cache = _c.cache();
  auto words = co_await cache.getTodayWords(db, user.id);
  call.mastered = co_await cache.getMasteredWordIds(db, user.id);
  // The set read again may not hold the word just marked. Adding it to a copy makes the batch
  // choice and the progress below count it as mastered in this call.
  if (args.gotoNext && args.isWordMastered && !call.mastered->contains(actedWord.wordId)) {
    auto withIt = std::make_shared<std::unordered_set<std::string>>(*call.mastered);
    withIt->insert(actedWord.wordId);
    call.mastered = std::move(withIt);
  }
  co_return words;
}

// Points at the last entry of the word's track: a track of 3 gives step index 2. Progress is not
// computed for this step and stays 0 of 0.
GetWordResult StudyBo::listStepResult(const LearningWord& first, const User& user, const StepEngineCall& call) {
  GetWordResult data;
  data.learningWord = learningWordVoOf(first, userVoFromUser(user), WordVo{.id = first.wordId, .spell = ""});
  data.stepIndex = std::max<std::int64_t>(0, static_cast<std::int64_t>(call.trackOf(first).size()) - 1);
  data.progress = std::vector<std::int64_t>{0, 0};
  data.finished = false;
  data.noWord = false;
  // These fields are set but empty, which a reader can tell from fields that hold no value.
  data.images.emplace();
  data.verbTenses.emplace();
  data.shortDescChineses.emplace();
  data.inRawWordDict = false;
  data.wordMastered = false;
  return data;
}

Task<GetWordResult> StudyBo::nextWordResult(MyDatabase& db, const User& user, const StepEngineCall& call,
                                            const std::vector<LearningWord>& words, const LearningWord& nextWord,
                                            PhaseTimer& timer) {
  const auto track = call.trackOf(nextWord);
  const auto stepIndex = call.stepIndexOf(nextWord, track);

  std::vector<MeaningItemVo> items;
  {
    // Asked for one word only; if the map has no entry for it, items stays empty and the options
    // are chosen without meanings.
    const auto meanings = co_await _c.meaningItems({nextWord.wordId}, nextWord.userId);
    if (const auto it = meanings.find(nextWord.wordId); it != meanings.end())
      for (const auto& m : it->second) items.push_back(meaningItemVoFromEntity(m));
  }
  timer.phase("meaning items");
  auto others = co_await getTwoOtherWords(track, stepIndex, items, words, nextWord, db);
  timer.phase("choice options");

  std::int64_t done = 0, total = 0;
  // Progress counts steps over the whole of today's list, not the batch. Two words with tracks of
  // 3 and 2 entries and 1 and 2 steps completed give 3 of 5.
  for (const auto& w : words) {
    const auto n = static_cast<std::int64_t>(call.trackOf(w).size());
    total += n;
    done += getCompletedSteps(w, *call.mastered, n);
  }

  GetWordResult data;
  data.learningWord = learningWordVoOf(nextWord, userVoFromUser(user), WordVo{.id = nextWord.wordId, .spell = ""});
  data.stepIndex = stepIndex;
  data.otherWords = std::move(others);
  data.progress = std::vector<std::int64_t>{done, total};
  data.finished = false;
  data.noWord = false;
  data.cigens.emplace();
  data.additionalInfos.emplace();
  data.errorReports.emplace();
  data.images.emplace();
  data.verbTenses.emplace();
  data.shortDescChineses.emplace();
  data.inRawWordDict = false;
  data.wordMastered = call.isMastered(nextWord);
  co_return data;
}

// The choice strategy comes from the current user's study configuration, read on each call;
// without a user the configuration is built from no text. Parameters are taken by value, so the
// coroutine owns them while it is suspended.
Task<std::vector<WordVo>> StudyBo::getTwoOtherWords(std::vector<std::string> track, std::int64_t stepIndex,
                                                    std::vector<MeaningItemVo> meaningItems,
                                                    std::vector<LearningWord> todayWords, LearningWord learningWord,
                                                    MyDatabase& db) {
  const auto user = _c.currentUser();
  const auto config = StudyConfig::fromText(user ? user->studyConfig : std::nullopt);
  const auto strategy = _c.distractors(config.distractorStrategy);
  co_return co_await strategy->getTwoOtherWords(db, stepIndex, std::move(meaningItems), std::move(learningWord),
                                                std::move(todayWords), std::move(track));
}

// Does nothing when no prefetch function is set. Otherwise the work runs detached, and a standard
// exception in it ends as a warning in the log, not as a failed getWord.
void StudyBo::prefetchBatchSounds(std::shared_ptr<MyDatabase> db, std::vector<std::string> wordIds) {
  if (!_c.prefetchSounds) return;
  // The lambda captures nothing and gets everything as parameters: those are moved into the
  // coroutine's frame, while captures would die with the lambda object when this function returns.
  auto job = [](std::shared_ptr<MyDatabase> db, std::vector<std::string> ids,
                std::function<void(std::vector<std::string>)> prefetch) -> Task<void> {
    std::string error;
    try {
      std::vector<std::string> urls;
      for (const auto& w : co_await db->dao<WordsDao>().getWordsByIds(std::move(ids)))
        urls.push_back(SoundAddresses::getWordSoundUrl(w.spell, std::nullopt, &w));
      if (!urls.empty()) prefetch(std::move(urls));
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!error.empty()) Global::logger().w("StudyBo: 后台预取音频失败: " + error);
  };
  engine::detach(job(std::move(db), std::move(wordIds), _c.prefetchSounds));
}

}  // namespace vokra

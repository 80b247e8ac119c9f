/*
 * Works out what the learner is studying now: the words of the current batch, a word's progress
 * within its phase, and the completion of the list step. These are derived anew from today's plan,
 * the two step configurations, the mastered ids and the day's first logs. _currentBatchPlan
 * gathers that input for completeListStep and currentBatchWords, whereas getBatchPhaseProgress
 * starts from a given word and looks up its batch. completeListStepForCurrentBatch and
 * getCurrentBatchCache are the guarded entry points that turn exceptions into a failed Result or
 * an empty list.
 */
#include "app/services/study/study_bo.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/ext/stored_now.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/services/audio/sound_util.h"
#include "app/services/audio/study_audio.h"
#include "app/services/error_handler.h"
#include "app/services/study/distractor/distractor_strategy_factory.h"
#include "app/services/study/learning_service.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_cache_manager.h"
#include "app/services/study/study_config.h"
#include "app/services/study/study_steps_service.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"

namespace vokra {

namespace {

// Returns copies, so callers may change them without touching the plan. The range must come from
// the same list, as nothing is checked here.
std::vector<LearningWord> wordsOf(const std::vector<LearningWord>& words, const BatchRange& batch) {
  const auto begin = words.begin() + batch.start;
  return {begin, begin + batch.length};
}

// With null items the meaning list is still set, but empty.
WordVo wordVoOf(const Word& w, const std::vector<MeaningItem>* items) {
  WordVo vo = WordBo::searchWordVo(w);
  vo.shortDescCn = w.shortDescCn;
  vo.enDefinition = w.enDefinition;
  vo.meaningItems.emplace();
  if (items)
    for (const auto& item : *items) vo.meaningItems->push_back(meaningItemVoFromEntity(item));
  return vo;
}

}  // namespace

// Copies field by field, so a field added to LearningWord reaches the view object only through a
// new line here.
LearningWordVo StudyBo::learningWordVoOf(const LearningWord& lw, const UserVo& user, WordVo word) {
  LearningWordVo vo;
  vo.user = user;
  vo.addTime = lw.addTime;
  vo.addDay = lw.addDay;
  vo.lastLearningDate = lw.lastLearningDate;
  vo.learningOrder = lw.learningOrder;
  vo.learnedTimes = lw.learnedTimes;
  vo.word = std::move(word);
  vo.batchId = lw.batchId;
  vo.stability = lw.stability;
  vo.difficulty = lw.difficulty;
  vo.elapsedDays = lw.elapsedDays;
  vo.scheduledDays = lw.scheduledDays;
  vo.reps = lw.reps;
  vo.lapses = lw.lapses;
  vo.state = lw.state;
  vo.isTodayNewWord = lw.isTodayNewWord;
  return vo;
}

StudyBo::Collaborators StudyBo::appCollaborators() {
  return {
      .database = [] { return MyDatabase::instance(); },
      .currentUser = [] { return Global::getLoggedInUser(); },
      .cache = []() -> StudyCacheManager& { return StudyCacheManager::instance(); },
      .tracker = []() -> PhasePresentationTracker& { return PhasePresentationTracker::shared(); },
      .stepConfig = [](std::string scope) -> Task<ThreeGroupConfig> {
        StudyStepsService service;  // lives in this frame while its task runs
        co_return co_await service.getThreeGroupConfig(std::move(scope));
      },
      .batchSize = [] { return batchSize(); },
      .meaningItems = [](std::vector<std::string> ids, std::string userId) {
        return WordBo::instance().getWordMeaningItemsBatch(std::move(ids), std::move(userId));
      },
      .requestImmediateSync = [] { UserDataSyncHook::requestImmediateSync(); },
      .requestSync = [] { UserDataSyncHook::requestSync(); },
      .now = [] { return storedNow(); },
      .rollDice = [] { return rollDiceFresh(); },
      .learning = []() -> LearningService& { return LearningService::instance(); },
      .replaceUser = [](const User& user) { Global::loggedInUser = std::make_shared<User>(user); },
      .prefetchSounds = [](std::vector<std::string> urls) { SoundUtil::prefetchSounds(std::move(urls)); },
      .distractors = [](std::string_view name) { return DistractorStrategyFactory::getStrategy(name); },
      .playEffect =
          [](std::string asset, double speed, double volume) {
            // A failure while starting the sound is logged and does not interrupt the study step
            // that asked for it.
            try {
              engine::detach(StudyAudio::instance().effects.playAssetSoundConcurrent(std::move(asset), speed, volume));
            } catch (const std::exception& e) {
              Global::logger().w(std::string("音效播放失败: ") + e.what());
            }
          },
  };
}

StudyBo& StudyBo::instance() {
  static StudyBo bo;
  return bo;
}

StudyBo::StudyBo(Collaborators collaborators) : _c(std::move(collaborators)) {}

// Goes to the process's cache, not to the one supplied through _c.
void StudyBo::clearUserCaches() { StudyCacheManager::instance().clear(); }

std::int64_t StudyBo::batchSize() { return StudyConfig::fromCurrentUser().effectiveBatchSize(); }

// A size below 1 stands for "use the user's configured batch size".
std::vector<BatchRange> StudyBo::calculateBatches(const std::vector<LearningWord>& words, std::int64_t size) {
  if (words.empty()) return {};
  return StudyBatches::calculateBatches(words, size < 1 ? batchSize() : size);
}

std::optional<BatchRange> StudyBo::calculateCurrentBatch(const std::vector<LearningWord>& words,
                                                         const std::unordered_set<std::string>& mastered,
                                                         std::int64_t size, const TodayFirstLogs& firstLogs,
                                                         const ThreeGroupConfig& newConfig,
                                                         const ThreeGroupConfig& reviewConfig) {
  if (words.empty()) return std::nullopt;
  return StudyBatches::calculateCurrentBatch(words, mastered, size < 1 ? batchSize() : size, firstLogs, newConfig,
                                             reviewConfig);
}

// The check phase comes before any rating matters, so its name ignores firstRating. After it only
// rating 1 counts as wrong: a review word gives 旧词答错 for 1, and 旧词答对 for any other rating or none.
std::string StudyBo::_trackNameOf(bool isCheckPhase, bool isReviewWord, std::optional<std::int64_t> firstRating) {
  std::string name = isReviewWord ? "旧词" : "新词";
  if (isCheckPhase) return name + "测评";
  return name + (firstRating == 1 ? "答错" : "答对");
}

// The words are taken by value, which keeps them alive in the coroutine's frame while the query is
// suspended.
Task<TodayFirstLogs> StudyBo::_loadTodayFirstLogs(std::string userId, std::vector<LearningWord> words) {
  std::vector<std::string> ids;
  ids.reserve(words.size());
  for (const auto& w : words) ids.push_back(w.wordId);
  co_return co_await _loadTodayFirstLogsOfIds(std::move(userId), std::move(ids));
}

Task<TodayFirstLogs> StudyBo::_loadTodayFirstLogsOfIds(std::string userId, std::vector<std::string> wordIds) {
  // Without ids there is nothing to look up, so the database is not even opened.
  if (wordIds.empty()) co_return TodayFirstLogs{};
  auto db = _c.database();
  auto logs = co_await db->dao<LearningLogsDao>().getInBusinessDay(userId, std::nullopt, std::move(wordIds));
  co_return StudyBatches::firstLogsOf(logs);
}

// Counts the batch's words that share the asked word's phase and have this step on their track,
// then takes the position from the tracker. The call also records the word as shown, so it is more
// than a query. Gives none when nobody is logged in, when the word is not in the plan, or when it
// is not at this step.
Task<std::optional<BatchPhaseProgress>> StudyBo::getBatchPhaseProgress(std::string stepName, std::string wordId) {
  const auto user = _c.currentUser();
  if (!user) co_return std::nullopt;
  auto db = _c.database();
  auto& cache = _c.cache();
  const auto words = co_await cache.getTodayWords(*db, user->id);
  const auto at = std::find_if(words->begin(), words->end(), [&](const LearningWord& w) { return w.wordId == wordId; });
  if (at == words->end()) co_return std::nullopt;
  const auto index = static_cast<std::int64_t>(at - words->begin());

  // Starts as the whole list; since the batches cover each position once, the loop replaces it
  // with the one holding the word.
  BatchRange batch{0, static_cast<std::int64_t>(words->size()), 1};
  for (const auto& b : calculateBatches(*words, _c.batchSize()))
    if (b.containsIndex(index)) batch = b;
  const auto batchWords = wordsOf(*words, batch);

  const auto newConfig = co_await _c.stepConfig(StudyStepsService::kNewScope);
  const auto reviewConfig = co_await _c.stepConfig(StudyStepsService::kReviewScope);
  const auto firstLogs = co_await _loadTodayFirstLogs(user->id, batchWords);
  const auto mastered = co_await cache.getMasteredWordIds(*db, user->id);

  // Points into batchWords, which must stay unchanged for as long as the candidates are used.
  struct Candidate {
    const LearningWord* word;
    std::vector<std::string> track;
  };
  std::vector<Candidate> candidates;
  for (const auto& w : batchWords) {
    if (mastered->contains(w.wordId)) continue;
    auto track = StudyBatches::trackToday(w, newConfig, reviewConfig, firstLogs);
    if (std::find(track.begin(), track.end(), stepName) != track.end()) candidates.push_back({&w, std::move(track)});
  }
  const auto asked = std::find_if(candidates.begin(), candidates.end(),
                                  [&](const Candidate& c) { return c.word->wordId == wordId; });
  // Also ends here for a mastered word, which never became a candidate, and for a word whose track
  // has moved on to another step.
  if (asked == candidates.end() || StudyBatches::stepOf(*asked->word, asked->track) != stepName)
    co_return std::nullopt;

  const auto stepIndex = asked->word->todayLearnedTimes;
  const bool isCheck = stepIndex == 0;
  // Uses the asked word's isCheck for all candidates, not their own step, so words already past
  // this step still count in the total. Example: of five unmastered new words with this step on
  // their tracks, two first rated 1 make up 新词答错 with total 2, and the other three 新词答对.
  const auto phaseOf = [&](const LearningWord& w) {
    return _trackNameOf(isCheck, !w.isTodayNewWord, StudyBatches::firstRatingOf(firstLogs, w.wordId));
  };
  const auto phase = phaseOf(*asked->word);
  const auto total = std::count_if(candidates.begin(), candidates.end(),
                                   [&](const Candidate& c) { return phaseOf(*c.word) == phase; });

  auto& tracker = _c.tracker();
  const auto log = firstLogs.find(wordId);
  // More logs than completed steps means this step was answered before without being passed: at
  // index 1, one log is a first try and two logs are a retry.
  const bool isRetry = stepIndex < (log == firstLogs.end() ? 0 : log->second.logCount);
  const auto presented = co_await tracker.markPresented(batch.number, stepIndex, phase, wordId);
  // The returned set excludes the current mark, so a first showing adds one: three earlier words
  // make this the fourth. A word already in the set adds nothing.
  const auto shown = static_cast<std::int64_t>(presented.size()) + (presented.contains(wordId) ? 0 : 1);
  // The record can hold words that have since been mastered and left the candidates, so the shown
  // count may exceed the total. The total is at least 1 because the asked word counts itself,
  // which keeps the clamp's bounds in order.
  co_return BatchPhaseProgress{.groupNo = batch.number,
                               .isRetry = isRetry,
                               .position = std::clamp<std::int64_t>(shown, 1, total),
                               .total = total,
                               .trackName = phase};
}

Task<Result<void>> StudyBo::completeListStepForCurrentBatch() {
  const auto user = _c.currentUser();
  if (!user) co_return Result<void>("ERROR", "用户未登录", false);
  try {
    auto db = _c.database();
    co_return co_await completeListStep(*db, user->id);
  } catch (const std::exception& e) {
    Global::logger().e(std::string("完成列表学习失败: ") + e.what());
    // The log gets the raw exception text, the learner the wording chosen by ErrorHandler.
    co_return Result<void>("ERROR", "完成列表学习失败: " + ErrorHandler::userMessageOf(std::current_exception()), false);
  }
}

// Returns the configurations and first logs along with the batch, so that the caller derives
// tracks from the very values that selected it.
Task<StudyBo::CurrentBatchPlan> StudyBo::_currentBatchPlan(MyDatabase& db, std::string userId,
                                                           const std::vector<LearningWord>& words) {
  CurrentBatchPlan plan;
  plan.newConfig = co_await _c.stepConfig(StudyStepsService::kNewScope);
  plan.reviewConfig = co_await _c.stepConfig(StudyStepsService::kReviewScope);
  // The mastered book itself: a word mastered a moment ago must not hold the batch open.
  const auto masteredIds = co_await db.dao<MasteredWordsDao>().getMasteredWordIdSet(userId);
  const std::unordered_set<std::string> mastered(masteredIds.begin(), masteredIds.end());
  // Loaded for the whole plan, because the current batch is known only after the tracks of the
  // words before it were examined.
  plan.firstLogs = co_await _loadTodayFirstLogs(userId, words);
  plan.batch =
      calculateCurrentBatch(words, mastered, _c.batchSize(), plan.firstLogs, plan.newConfig, plan.reviewConfig);
  co_return plan;
}

// Advances the words of the current batch that stand at the list step and leaves those at other
// steps alone. An empty plan and a finished day are reported as errors.
Task<Result<void>> StudyBo::completeListStep(MyDatabase& db, std::string userId) {
  auto& cache = _c.cache();
  const auto words = co_await cache.getTodayWords(db, userId);
  if (words->empty()) co_return Result<void>("ERROR", "今日没有学习单词", false);
  // The names bind by position, so they must follow the member order of CurrentBatchPlan.
  const auto [newConfig, reviewConfig, firstLogs, batch] = co_await _currentBatchPlan(db, userId, *words);
  if (!batch) co_return Result<void>("ERROR", "所有单词已完成列表学习", false);
  if (batch->length <= 0) co_return Result<void>("ERROR", "当前没有批次单词需要完成列表学习", false);

  const auto today = AppClock::today();
  int stored = 0;
  // Works on copies; each changed word is handed to the cache manager, which takes care of storing
  // it.
  for (auto w : wordsOf(*words, *batch)) {
    if (StudyBatches::stepOf(w, StudyBatches::trackToday(w, newConfig, reviewConfig, firstLogs)) !=
        StudyTrack::kListStep)
      continue;
    w.learnedTimes += 1;
    // This is the index into today's track, so adding one moves the word to its next step.
    w.todayLearnedTimes += 1;
    w.lastLearningDate = today;
    co_await cache.saveAndSyncWordState(db, std::move(w));
    ++stored;
  }
  // A batch without a word at the list step counts as success, and no sync is requested for it.
  if (stored == 0) co_return Result<void>("SUCCESS", "无需更新", true);
  // The collaborator may be left empty, and calling an empty std::function throws.
  if (_c.requestImmediateSync) _c.requestImmediateSync();
  co_return Result<void>("SUCCESS", "完成列表学习成功", true);
}

// A missing login and a failure both give an empty list, just like a finished day; only the log
// tells them apart.
Task<std::vector<LearningWordVo>> StudyBo::getCurrentBatchCache() {
  const auto user = _c.currentUser();
  if (!user) {
    Global::logger().e("获取批次单词失败: 用户未登录");
    co_return std::vector<LearningWordVo>{};
  }
  try {
    auto db = _c.database();
    co_return co_await currentBatchWords(*db, *user);
  } catch (const std::exception& e) {
    Global::logger().e(std::string("获取批次单词失败: ") + e.what());
    co_return std::vector<LearningWordVo>{};
  }
}

// Queries the plan directly instead of taking the list from _c.cache(), then joins the batch with
// its word rows and meanings.
Task<std::vector<LearningWordVo>> StudyBo::currentBatchWords(MyDatabase& db, const User& user) {
  const auto started = std::chrono::steady_clock::now();
  const auto words = co_await StudyCacheManager::queryTodayWords(db, user.id);
  const auto plan = co_await _currentBatchPlan(db, user.id, words);
  if (!plan.batch || plan.batch->length <= 0) co_return std::vector<LearningWordVo>{};

  const auto batchWords = wordsOf(words, *plan.batch);
  std::vector<std::string> ids;
  for (const auto& w : batchWords) ids.push_back(w.wordId);
  // Keyed by id so that the result follows the batch's order, whatever order the rows arrive in.
  std::unordered_map<std::string, Word> rows;
  for (auto& w : co_await db.dao<WordsDao>().getWordsByIds(ids)) rows.emplace(w.id, std::move(w));
  const auto meanings = co_await _c.meaningItems(ids, user.id);

  const auto userVo = userVoFromUser(user);
  std::vector<LearningWordVo> out;
  for (const auto& lw : batchWords) {
    const auto row = rows.find(lw.wordId);
    // A plan entry without a word row is logged and left out, so the result can be shorter than
    // the batch.
    if (row == rows.end()) {
      Global::logger().e("批次单词不存在: wordId=" + lw.wordId);
      continue;
    }
    const auto items = meanings.find(lw.wordId);
    out.push_back(learningWordVoOf(lw, userVo, wordVoOf(row->second, items == meanings.end() ? nullptr : &items->second)));
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  Global::logger().d("StudyBo: getCurrentBatchCache completed in " + std::to_string(ms) + "ms (count=" +
                     std::to_string(out.size()) + ")");
  co_return out;
}

}  // namespace vokra

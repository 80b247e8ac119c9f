/*
 * Answers the plan page's reads and writes by passing them to the business objects, DAOs, session
 * and preference store of the app. The object pointers in `_p` are used without a test and must be
 * set, while an empty warmUp, requestSync or requestSyncAndWait function is handled. Methods that
 * use the database ask `_p.database()` for it on each call and hold it in a local until their work
 * ends. Beyond plain forwarding, markStudyStarted() joins two writes in one transaction and
 * readPref() accepts two stored types. The launchers are process-wide slots, null until install()
 * is called.
 */
#include "app/state/today_plan/app_today_plan_source.h"

#include <exception>
#include <stdexcept>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/user_activity_daos.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/services/audio/asr.h"
#include "app/services/platform/ocr_service.h"
#include "app/services/prefs.h"
#include "app/services/study/learning_service.h"
#include "app/services/study/study_bo.h"
#include "app/services/study/study_cache_manager.h"
#include "app/services/sync/sync_status.h"
#include "app/services/user/user_bo.h"
#include "app/util/errors.h"
#include "app/util/phoneme/phoneme_util.h"

namespace vokra {

namespace {

// Runs detached, so failures end here as a warning. The steps are in sequence: when the release
// fails, the phoneme dictionary is not loaded by this task.
Task<void> releaseMicrophoneThenLoadPhonemes() {
  try {
    co_await Asr::instance().releaseMicrophone();
    co_await PhonemeUtil::load();
  } catch (...) {
    Global::logger().w("今日计划: 预热语音失败: " + engine::describeError(std::current_exception()));
  }
}


}  // namespace

namespace {
// A function-local static is built on first use, so install() works even when called during the
// start of the process.
std::shared_ptr<DictDownloadLauncher>& installedLauncher() {
  static std::shared_ptr<DictDownloadLauncher> launcher;
  return launcher;
}
}  // namespace

// Replaces the earlier launcher, and a null pointer empties the slot. Whoever got the earlier one
// from current() keeps it alive through their own shared_ptr.
void DictDownloadLauncher::install(std::shared_ptr<DictDownloadLauncher> launcher) {
  installedLauncher() = std::move(launcher);
}
std::shared_ptr<DictDownloadLauncher> DictDownloadLauncher::current() { return installedLauncher(); }

namespace {
std::shared_ptr<TodayWordListLauncher>& installedWordLists() {
  static std::shared_ptr<TodayWordListLauncher> launcher;
  return launcher;
}
}  // namespace

void TodayWordListLauncher::install(std::shared_ptr<TodayWordListLauncher> launcher) {
  installedWordLists() = std::move(launcher);
}
std::shared_ptr<TodayWordListLauncher> TodayWordListLauncher::current() { return installedWordLists(); }

// The business objects are bound by address, but the database is a function, so its instance is
// looked up at each use and not fixed when the parts are made.
AppTodayPlanSource::Parts AppTodayPlanSource::appParts() {
  return {
      .database = [] { return MyDatabase::instance(); },
      .study = &StudyBo::instance(),
      .learning = &LearningService::instance(),
      .user = &UserBo::instance(),
      .cache = &StudyCacheManager::instance(),
      .steps = StudyStepsService::appCollaborators(),
      .requestSync = [](bool immediate) {
        if (immediate) UserDataSyncHook::requestImmediateSync();
        else UserDataSyncHook::requestSync();
      },
      .requestSyncAndWait = []() -> Task<void> {
        const auto result = co_await SyncRequester::requestAndWait(true);
        // A Task<void> can report failure only by throwing, so a result that is not ok becomes an
        // exception for the waiting page to catch.
        if (!result.ok()) throw std::runtime_error(describeSyncFailure(result));
      },
      .warmUp = [] {
        // The three warm-ups are started without waiting, so opening the page is not held up by
        // the microphone, the phonemes or the recognition model, and one failure does not stop the
        // others.
        detachIgnoringError("a warm-up that fails leaves the microphone to its next use",
                            Asr::instance().releaseMicrophone());
        engine::detach(releaseMicrophoneThenLoadPhonemes());
        detachIgnoringError("a warm-up that fails leaves the model to load when first used", OcrService::prepareModel());
      },
  };
}

AppTodayPlanSource::AppTodayPlanSource(Parts parts) : _p(std::move(parts)) {}

void AppTodayPlanSource::warmUp() {
  if (_p.warmUp) _p.warmUp();
}

bool AppTodayPlanSource::isGuest() { return Global::isGuest(); }

// Answers from the session in memory without a database read; there is no id when nobody is logged
// in.
std::optional<std::string> AppTodayPlanSource::cachedUserId() {
  if (auto user = Global::getLoggedInUser()) return user->id;
  return std::nullopt;
}

Task<Result<UserVo>> AppTodayPlanSource::loggedInUser() { return _p.user->getLoggedInUser(); }

Task<Result<bool>> AppTodayPlanSource::hasDakaToday(std::string userId) {
  return _p.user->hasDakaToday(std::move(userId));
}

// The service is a local of this coroutine, so its task is awaited here. Returning that task
// directly would destroy the service before the work had finished.
Task<ThreeGroupConfig> AppTodayPlanSource::stepConfig(std::string scope) {
  StudyStepsService service(_p.steps);
  co_return co_await service.getThreeGroupConfig(std::move(scope));
}

Task<std::unordered_set<std::string>> AppTodayPlanSource::masteredWordIds(std::string userId) {
  auto db = _p.database();
  auto ids = co_await _p.cache->getMasteredWordIds(*db, std::move(userId));
  // An absent answer becomes an empty set, so the caller need not tell the two apart. The set is
  // copied out, and the page's copy does not follow later changes of the cache.
  co_return ids ? *ids : std::unordered_set<std::string>{};
}

Task<std::vector<LearningWord>> AppTodayPlanSource::todayWords(std::string userId) {
  return _p.learning->getTodayLearningWordsFromDb(std::move(userId));
}

// Gives one pair for each log row, so a word rated three times today appears three times. The
// page's progress keeps the first pair of a word, which makes the row order matter.
Task<std::vector<std::pair<std::string, std::int64_t>>> AppTodayPlanSource::todayRatings(
    std::string userId, std::vector<std::string> wordIds) {
  auto db = _p.database();
  const auto logs = co_await db->dao<LearningLogsDao>().getInBusinessDay(std::move(userId), std::nullopt,
                                                                         std::move(wordIds));
  std::vector<std::pair<std::string, std::int64_t>> out;
  out.reserve(logs.size());
  for (const auto& l : logs) out.emplace_back(l.wordId, l.rating);
  co_return out;
}

Task<Result<std::vector<std::int64_t>>> AppTodayPlanSource::prepareForStudy(bool supplement) {
  return _p.study->prepareForStudy(supplement);
}

Task<Result<std::int64_t>> AppTodayPlanSource::prepareExtraStudy() { return _p.study->prepareExtraStudy(); }

std::int64_t AppTodayPlanSource::batchSize() { return StudyBo::batchSize(); }

Task<void> AppTodayPlanSource::saveStepConfig(std::string scope, std::string check, std::vector<std::string> correct,
                                              std::vector<std::string> wrong) {
  // As in stepConfig(), the local service must outlive the save, hence the await.
  StudyStepsService service(_p.steps);
  co_await service.saveThreeGroupConfig(
      {.scope = std::move(scope), .check = std::move(check), .correct = std::move(correct), .wrong = std::move(wrong)});
}

StudyConfig AppTodayPlanSource::studyConfig() { return StudyConfig::fromCurrentUser(); }

// `config` lives in this coroutine's frame, and awaiting the save keeps it there until the save
// has ended.
Task<void> AppTodayPlanSource::saveStudyConfig(StudyConfig config) { co_await config.saveToCurrentUser(); }

Task<void> AppTodayPlanSource::updateWordsPerDay(std::string userId, std::int64_t count) {
  auto db = _p.database();
  co_await db->dao<UsersDao>().updateWordsPerDay(std::move(userId), count);
}

Task<void> AppTodayPlanSource::reloadCachedUser() { co_await Global::loadUserFromDb(); }

Task<std::vector<std::string>> AppTodayPlanSource::learningDictIds(std::string userId) {
  auto db = _p.database();
  std::vector<std::string> out;
  for (const auto& d : co_await db->dao<LearningDictsDao>().getLearningDictsOfUser(std::move(userId)))
    out.push_back(d.dictId);
  co_return out;
}

// No value means that the dictionary has no row at all. A row without words is a different case,
// which hasDictWords() answers.
Task<std::optional<TodayPlanSource::DictInfo>> AppTodayPlanSource::findDict(std::string dictId) {
  auto db = _p.database();
  const auto dict = co_await db->dao<DictsDao>().findById(std::move(dictId));
  if (!dict) co_return std::nullopt;
  co_return DictInfo{dict->ownerId, dict->baseDictId};
}

Task<bool> AppTodayPlanSource::hasDictWords(std::string dictId) {
  auto db = _p.database();
  co_return co_await db->dao<DictWordsDao>().hasDictWords(std::move(dictId));
}

// Writes the start record and the user's flag in one transaction, reloads the session's user in
// either outcome, and only then lets a failure out. The caller thus never sees the error while the
// session still holds a flag that was rolled back.
Task<void> AppTodayPlanSource::markStudyStarted(std::string userId) {
  auto db = _p.database();
  std::exception_ptr failure;
  try {
    // The start's record and the user's flag go together.
    co_await db->transaction([&]() -> Task<void> {
      co_await db->dao<UserOpersDao>().recordStartLearn(userId);
      // Without a user row the start record is still committed and no flag is set.
      if (auto row = co_await db->dao<UsersDao>().getUserById(userId)) {
        User started = *row;
        started.todayStudyStarted = true;
        co_await db->dao<UsersDao>().saveUser(std::move(started), true);
      }
    });
  } catch (...) {
    // Kept for later because co_await is not allowed inside a catch block, and the reload has to
    // come before the rethrow.
    failure = std::current_exception();
  }
  // Also after a failure: the session's user took the flag when it was saved, before the rollback.
  co_await Global::loadUserFromDb();
  if (failure) std::rethrow_exception(failure);
}

// Without a sync function the request is dropped silently, as no one waits for its outcome.
// requestSyncAndWait() throws in the same case because its caller does wait.
void AppTodayPlanSource::requestSync(bool immediate) {
  if (_p.requestSync) _p.requestSync(immediate);
}

Task<void> AppTodayPlanSource::requestSyncAndWait() {
  if (!_p.requestSyncAndWait) throw std::runtime_error("同步不可用");
  co_await _p.requestSyncAndWait();
}

// Reads text first and a flag second, so a stored boolean true comes back as "true", the same text
// a string entry would give. An unset key returns from the first read with no value; the flag is
// tried only after a type error.
std::optional<std::string> AppTodayPlanSource::readPref(const char* key) {
  try {
    return Prefs::read<std::string>(key);
  } catch (const PrefsTypeError&) {
    logDropped("the pref holds no text: read as a flag next");
  }
  try {
    if (const auto flag = Prefs::read<bool>(key)) return *flag ? "true" : "false";
  } catch (const PrefsTypeError&) {
    logDropped("the pref holds no flag either: read as unset");
  }
  return std::nullopt;
}

Task<bool> AppTodayPlanSource::writePref(const char* key, std::string value) { return Prefs::write(key, value); }

}  // namespace vokra

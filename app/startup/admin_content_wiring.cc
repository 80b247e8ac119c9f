/*
 * Builds the callback tables through which the admin and content states reach the server, the
 * local database, audio, sync, toasts and navigation. Each function returns one struct of
 * callbacks by value and keeps nothing itself; the state that receives the struct decides when to
 * call them. Server callbacks are coroutines that fetch an API client when they run, build a
 * short-lived endpoint object on it and pass its result back unchanged. Database callbacks
 * likewise take the current database instance on each call. A few tables take a callback from the
 * caller or leave one empty, because this code has nothing to bind there.
 */
#include "app/startup/admin_content_wiring.h"

#include <any>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/api/api.h"
#include "app/api/config.h"
#include "app/api/endpoints/admin_endpoints.h"
#include "app/api/endpoints/content_job_endpoints.h"
#include "app/api/endpoints/feedback_endpoints.h"
#include "app/api/endpoints/pdf_convert_endpoints.h"
#include "app/api/job_poll.h"
#include "app/db/dao/meaning_items_dao.h"
#include "app/db/dao/word_images_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/global.h"
#include "app/local_word_cache.h"
#include "app/router/app_router.h"
#include "app/services/audio/download_cache.h"
#include "app/services/audio/sound_addresses.h"
#include "app/services/audio/sound_util.h"
#include "app/services/audio/study_audio.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/embedding/pca_projection_service.h"
#include "app/services/loading_service.h"
#include "app/services/platform/process_exit.h"
#include "app/services/sync/sys_db_sync.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/state/admin/admin_gate.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/util/app_clock.h"
#include "app/util/app_dirs.h"
#include "app/util/date_time.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

// The confirmation step comes from the caller and is moved into the table, so the returned struct
// owns it. The other entries capture nothing and can be copied or called in any order.
DictGroupDeps dictGroupManagementAppDeps(
    std::function<Task<bool>(std::string, std::string, std::string, bool)> confirm) {
  // Designated initialisers must follow the order in which the struct declares its fields, so a
  // new callback has to be inserted at the matching place and not simply appended.
  return {
      .getAllDictGroups = []() -> Task<Result<std::vector<DictGroupVo>>> {
        // The client handle is a named local so that it stays in the coroutine frame while the
        // request is suspended; the endpoint object works on the dereferenced client. Fetching it
        // inside the callback also means a call made after Api::resetClients(), which the golden
        // master table uses, does not work from a handle stored at wiring time.
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).getAllDictGroups();
      },
      .getAllDicts = []() -> Task<Result<std::vector<DictVo>>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).getAllDicts();
      },
      .saveDictGroup = [](const std::optional<std::string>& id, const std::string& name,
                          const std::optional<std::string>& parentId,
                          std::int64_t displayIndex) -> Task<Result<std::string>> {
        // The id, name and parent id arrive by reference, and a coroutine frame stores only the
        // reference. The caller must keep the strings alive until the task finishes, which
        // awaiting the call in the same expression does.
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).saveDictGroup(id, name, parentId, displayIndex);
      },
      .deleteDictGroup = [](const std::string& groupId) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).deleteDictGroup(groupId);
      },
      .getSystemDictsWithStats = [](std::int64_t cacheBuster) -> Task<Result<std::vector<DictStatsVo>>> {
        // The cacheBuster value is handed on unchanged, so a caller that wants a different value
        // per request has to supply it; nothing here generates one.
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).getSystemDictsWithStats(cacheBuster);
      },
      .updateSystemDict = [](const SystemDictUpdate& update) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).updateSystemDict(update);
      },
      .confirm = std::move(confirm),
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .nowMs = [] { return AppClock::now().millisecondsSinceEpoch(); },
  };
}

// Combines local reads, server jobs and sync for the import state. The callbacks are independent:
// submitting or cancelling a task does not start a sync, so the state has to call syncAndWait or
// requestImmediateSync itself.
DictImportManagementState::Deps dictImportManagementAppDeps() {
  return {
      .readDictGroups = []() -> Task<std::vector<DictGroup>> {
        auto db = MyDatabase::instance();
        // The select below is a plain call and not awaited, so the connection has to be awaited
        // first. The local db handle keeps the instance reachable across that suspension.
        co_await db->connection();
        co_return db->dictGroups().select();
      },
      .readDictsNamed = [](const std::string& name) -> Task<std::vector<Dict>> {
        auto db = MyDatabase::instance();
        const std::string wanted = name;  // the caller's text may not outlive the wait
        co_await db->connection();
        // The name is bound to the placeholder instead of being joined into the SQL, so quotes in
        // a dictionary name are matched literally. The result is a list: no match gives an empty
        // one, and duplicates of a name all come back.
        co_return db->dicts().select(R"(WHERE "name" = ?)", {wanted});
      },
      .getGameHallData = []() -> Task<GetGameHallDataResult> {
        auto client = Api::client();
        co_return co_await GameEndpoints(*client).getGameHallData();
      },
      .submitDictImportTask = [](const DictImportRequest& request) -> Task<Result<std::string>> {
        // The request is held by reference during the upload, so it must outlive the returned
        // task. On success the Result carries a string; taskPoll and cancelDictImportTask take a
        // task id as a string in turn.
        auto client = Api::client();
        co_return co_await ContentJobEndpoints(*client).submitDictImportTask(request);
      },
      .deleteSystemDict = [](const std::string& dictId) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).deleteSystemDict(dictId);
      },
      .syncAndWait = [] { return SyncRequester::requestAndWait(true); },
      .soundUrl = [](const std::string& word) { return SoundAddresses::getWordSoundUrl(word); },
      .downloadCache = [] { return SoundUtil::downloadCache(); },
      .toastInfo = [](const std::string& t, std::chrono::milliseconds d) { ToastUtil::info(t, d); },
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .taskPoll = [](const std::string& taskId) { return importTaskPoll(Api::client(), taskId); },
      .pollWait = &waitOnMainLoop,
      .cancelDictImportTask = [](const std::string& taskId) -> Task<Result<nlohmann::json>> {
        auto client = Api::client();
        co_return co_await ContentJobEndpoints(*client).cancelDictImportTask(taskId);
      },
      .requestImmediateSync = [] { UserDataSyncHook::requestImmediateSync(); },
      .searchWordLocalOnly = [](std::string spell) { return WordBo::instance().searchWordLocalOnly(std::move(spell)); },
      .push = [](const std::string& location, std::any extra) { goRouter().push(location, std::move(extra)); },
      .logInfo = [](const std::string& t) { Global::logger().i(t); },
  };
}

// Reads go through the local WordBo, while removals and updates go to the server. Neither server
// callback refreshes the local words, so a changed row is seen by readWords only once the local
// data has changed too.
DictWordsDeps dictWordsTabAppDeps() {
  return {
      .readWords = [](std::string dictId) {
        // The offset is fixed at 0 and the limit at kPageSize, so this callback returns at most
        // the first page of a dictionary.
        return WordBo::instance().getDictWordsForAPage(std::move(dictId), 0, DictWordsTabState::kPageSize);
      },
      .removeWordFromDict = [](std::string dictId, std::string wordId) -> Task<Result<std::string>> {
        // Both ids were taken by value and therefore live in the coroutine frame, which lets them
        // be passed on without a move and stay valid for the whole request.
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).removeWordFromDict(dictId, wordId);
      },
      .updateDictWord = [](DictWordUpdate u) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).updateDictWord(u);
      },
      .getWordSentences = &AdminSentenceCalls::list,
      .deleteAdminSentence = &AdminSentenceCalls::remove,
      .regenerateAdminSentence = &AdminSentenceCalls::regenerate,
      .snack = [](const std::string& t) { SnackBars::show(t); },
      .toastInfo = [](const std::string& t) { ToastUtil::info(t); },
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
  };
}

// A read-only table: one statistics request and the clock. The clock is AppClock and not the
// system clock directly, so the state follows the same notion of time as the rest of the app.
DictionaryManagementState::Deps dictionaryManagementAppDeps() {
  return {
      .getSystemDictsWithStats = [](std::int64_t cacheBuster) -> Task<Result<std::vector<DictStatsVo>>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).getSystemDictsWithStats(cacheBuster);
      },
      .nowMs = [] { return AppClock::now().millisecondsSinceEpoch(); },
  };
}

// Dictionary groups are read from the local database, but the update goes to the server.
// syncAndWait is a separate callback, so the caller chooses whether to bring the local copy up to
// date before reading or after saving.
EditDictionaryState::Deps editDictionaryAppDeps() {
  return {
      .syncAndWait = [] { return SyncRequester::requestAndWait(true); },
      .readDictGroups = []() -> Task<std::vector<DictGroup>> {
        auto db = MyDatabase::instance();
        // Wait for the connection before the synchronous select, as in the import table.
        co_await db->connection();
        co_return db->dictGroups().select();
      },
      .getGameHallData = []() -> Task<GetGameHallDataResult> {
        auto client = Api::client();
        co_return co_await GameEndpoints(*client).getGameHallData();
      },
      .updateSystemDict = [](const SystemDictUpdate& update) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).updateSystemDict(update);
      },
      .snack = [](const std::string& text) { SnackBars::show(text); },
  };
}

// Batches are created, cancelled and deleted on the server, while runProcess and the temporary
// directory work on this machine. pickDirectory is returned empty, because no directory picker is
// bound here, so it needs a value before it can be called.
BatchImportState::Deps batchImportAppDeps() {
  return {
      .getAllBatches = []() -> Task<Result<std::vector<ImportBatch>>> {
        auto client = Api::client();
        co_return co_await ContentJobEndpoints(*client).getAllBatches();
      },
      .submitBatchImportTask = [](const std::string& zipPath, const std::optional<std::vector<std::string>>& groups,
                                  const std::optional<std::vector<std::string>>& halls) -> Task<Result<std::string>> {
        // groups and halls are passed on as optionals, which keeps "not given" (nullopt) distinct
        // from "given but empty". The path and both lists are references and must stay alive until
        // the task completes.
        auto client = Api::client();
        co_return co_await ContentJobEndpoints(*client).submitBatchImportTask(zipPath, groups, halls);
      },
      .cancelBatch = [](const std::string& id) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await ContentJobEndpoints(*client).cancelBatch(id);
      },
      .deleteBatch = [](const std::string& id) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await ContentJobEndpoints(*client).deleteBatch(id);
      },
      .getAllDictGroups = []() -> Task<Result<std::vector<DictGroupVo>>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).getAllDictGroups();
      },
      .getGameHallData = []() -> Task<GetGameHallDataResult> {
        auto client = Api::client();
        co_return co_await GameEndpoints(*client).getGameHallData();
      },
      .pickDirectory = {},
      .runProcess = &runProcess,
      .temporaryDirectory = [] { return AppDirs::temporary(); },
      .nowMs = [] { return AppClock::now().millisecondsSinceEpoch(); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .toastInfo = [](const std::string& t) { ToastUtil::info(t); },
      .logError = [](const std::string& t) { Global::logger().e(t); },
      .wait = &waitOnMainLoop,
  };
}

// Here the callbacks use Api::rawClient() and return plain tasks instead of a Result, so a failure
// reaches the caller as an exception from the await and not as a value to inspect.
PdfConvertState::Deps pdfConvertAppDeps() {
  // A small factory, copied into each callback below, so that every call builds its own endpoint
  // object from the raw client of that moment. The captured copy lives in the callback object and
  // not in the coroutine frame, so the table must outlive a task that has not yet run.
  auto endpoints = [] { return PdfConvertEndpoints(Api::rawClient()); };
  return {
      .extractWords = [endpoints](std::string path, std::string name, std::int64_t startPage, DataCallback onChunk,
                                  CancelToken cancel) -> Task<void> {
        // The temporary endpoint object lives until the end of the full expression, so it survives
        // the whole awaited stream. The parameters were taken by value, which makes moving them
        // out of the frame harmless to the caller.
        co_await endpoints().extractWords(std::move(path), std::move(name), startPage, std::move(onChunk),
                                          std::move(cancel));
      },
      .syncTask = [endpoints](std::string taskId, DataCallback onChunk, CancelToken cancel) -> Task<void> {
        co_await endpoints().syncTask(std::move(taskId), std::move(onChunk), std::move(cancel));
      },
      .tasks = [endpoints]() -> Task<nlohmann::json> { co_return co_await endpoints().tasks(); },
      .resumeTask = [endpoints](std::string taskId, std::optional<std::int64_t> startPage) -> Task<void> {
        // An empty startPage is forwarded as it is, leaving the choice of page to the endpoint; no
        // default is filled in here.
        co_await endpoints().resumeTask(std::move(taskId), startPage);
      },
      .stopTask = [endpoints](std::string taskId) -> Task<void> { co_await endpoints().stopTask(std::move(taskId)); },
      .removeTask = [endpoints](std::string taskId) -> Task<void> {
        co_await endpoints().removeTask(std::move(taskId));
      },
      .pickPdf = {},
      .setClipboard = {},
      .scheduler = &Scheduler::mainLoop(),
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .toastInfo = [](const std::string& t) { ToastUtil::info(t); },
      .logDebug = [](const std::string& t) { Global::logger().d(t); },
      .logError = [](const std::string& t) { Global::logger().e(t); },
  };
}

// Word data has a server side and a local side here, and the two have separate callbacks. For
// example, deleteWordImage acts on the server and deleteLocalImage on the local table; neither
// calls the other, so removing an image in both places takes two calls.
WordManagementState::Deps wordManagementAppDeps() {
  return {
      .getAdminWord = [](std::string spell) -> Task<Result<WordVo>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).getAdminWord(spell);
      },
      .searchWordLocalOnly = [](std::string spell) { return WordBo::instance().searchWordLocalOnly(std::move(spell)); },
      .readImages = [](std::string wordId) -> Task<std::vector<WordImage>> {
        // Unlike the select calls on the import page, this DAO query is itself awaited, so no
        // separate wait for the connection stands in front of it.
        auto db = MyDatabase::instance();
        co_return co_await db->dao<WordImagesDao>().getImagesByWordId(wordId);
      },
      .deleteLocalImage = [](std::string id) -> Task<void> {
        auto db = MyDatabase::instance();
        co_await db->dao<WordImagesDao>().deleteById(id);
      },
      .fuzzySearchWord = [](std::string text) { return LocalWordCache::instance().fuzzySearchWord(std::move(text)); },
      .getWordSentences = &AdminSentenceCalls::list,
      .regenerateWordPronunciation = [](std::string wordId) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).regenerateWordPronunciation(wordId);
      },
      .deleteWordImage = [](std::string id, std::string userId) -> Task<Result<nlohmann::json>> {
        auto client = Api::client();
        co_return co_await FeedbackEndpoints(*client).deleteWordImage(id, userId);
      },
      .deleteAdminSentence = &AdminSentenceCalls::remove,
      .regenerateAdminSentence = &AdminSentenceCalls::regenerate,
      .playWordSound = [](WordVo word) -> Task<void> {
        // Only the spelling and update time are passed to the player. The word is a by-value
        // parameter, so it stays in the frame until playback has been awaited.
        co_await StudyAudio::instance().playback.playWordSound({word.spell, word.updateTime});
      },
      .syncSysDb = []() -> Task<void> {
        // The sync object is a local of the coroutine and therefore stays alive across the await
        // below.
        SysDbSync sync(SysDbSync::appCollaborators());
        // A returned value means the sync was refused: its text is logged as a warning and the
        // task still completes normally. Awaiting this callback therefore shows that the attempt
        // ended, not that data was synchronised.
        if (auto refused = co_await sync.syncSysDb()) Global::logger().w(*refused);
      },
      .loggedInUserId = []() -> std::optional<std::string> {
        // With nobody logged in the answer is nullopt and not an empty id, so the caller can tell
        // the two apart.
        if (auto user = Global::getLoggedInUser()) return user->id;
        return std::nullopt;
      },
      .now = [] { return AppClock::now(); },
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .toastInfo = [](const std::string& t) { ToastUtil::info(t); },
      .floating =
          [](const WordManagementFloat& f) {
            // Text, duration and colour come from the request, while the margins are fixed here
            // for every floating message of this table.
            SnackBars::show(SnackBar{f.text, f.duration, f.colour, SnackBarMargins{20, 400}});
          },
      .logDebug = [](const std::string& t, std::exception_ptr e) { Global::logger().d(t, e); },
      .logError = [](const std::string& t, std::exception_ptr e) { Global::logger().e(t, e); },
  };
}

// Saves a word through the server only. No local write or sync is part of this table, so a
// successful update does not by itself change what local queries return.
MeaningEditState::Deps meaningEditAppDeps() {
  return {
      .getWordDicts = [](std::string wordId) -> Task<Result<std::vector<DictVo>>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).getWordDicts(wordId);
      },
      .updateWord = [](WordVo word) -> Task<Result<std::string>> {
        // The word is taken by value, so edits made on the page while the request is pending do
        // not alter what was submitted.
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).updateWord(word);
      },
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .logError = [](const std::string& t, std::exception_ptr e) { Global::logger().e(t, e); },
  };
}

SentenceEditState::Deps sentenceEditAppDeps() {
  return {
      .updateAdminSentence = [](std::string id, std::string english,
                                std::string chinese) -> Task<Result<std::string>> {
        // The three texts are owned by the frame for the length of the request; the Result is
        // returned without a toast, so reporting it is left to the caller.
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).updateAdminSentence(id, english, chinese);
      },
  };
}

WordStarfieldState::Deps wordStarfieldAppDeps() {
  // The projection callback spells out its reference return type. Without it the lambda would
  // deduce a value and try to copy the service instead of handing out the shared instance.
  return {
      .isAdmin = [] { return AdminGate::loggedInUserIsAdmin(); },
      .readWords = [](int limit) -> Task<std::vector<Word>> {
        // The limit is passed straight to the query, so its range is the caller's responsibility.
        auto db = MyDatabase::instance();
        co_return co_await db->dao<WordsDao>().getWordsWithCoordinates(limit);
      },
      .readMeanings = [](std::string wordId) -> Task<std::vector<MeaningItem>> {
        auto db = MyDatabase::instance();
        co_return co_await db->dao<MeaningItemsDao>().getMeaningsByWordId(std::move(wordId));
      },
      .projection = []() -> PcaProjectionService& { return PcaProjectionService::instance(); },
      .getEmbeddingStatus = []() -> Task<Result<JsonMap>> {
        auto client = Api::client();
        co_return co_await OperationsEndpoints(*client).getEmbeddingStatus();
      },
      .triggerReconstruct = []() -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await OperationsEndpoints(*client).triggerReconstruct();
      },
      .pollWait = &waitOnMainLoop,
      .closePage =
          [] {
            // The null test comes first and short-circuits, so no navigator means nothing happens.
            // The page is popped only when another lies beneath it, which keeps the bottom page in
            // place.
            if (auto* n = PageNavigator::current(); n && n->hasPreviousPage()) n->pop();
          },
  };
}

// These callbacks act on the whole app: they suspend sync, wipe tables and switch the server
// setting. None of them undoes itself, so the state must pair suspendSync with resumeSync and
// setForceProd(true) with setForceProd(false), on failure paths as well.
GoldenMasterToolState::Deps goldenMasterToolAppDeps() {
  return {
      .suspendSync = [] { ThrottledDbSyncService::instance().suspend(); },
      .resumeSync = [] { ThrottledDbSyncService::instance().resume(); },
      .database = [] { return MyDatabase::instance(); },
      .dbFilePath = [] { return MyDatabase::getDbFilePath(); },
      .wipeDatabase = []() -> Task<void> {
        auto db = MyDatabase::instance();
        co_await db->wipeAllTables(true);
      },
      .setForceProd =
          [](bool on) {
            // The setting changes before the clients are reset, so clients obtained after the
            // reset cannot have been set up under the old value. In the opposite order, one
            // created between the two steps could be.
            Config::setForceProd(on);
            Api::resetClients();
          },
      .downloadDicts = [](std::vector<DictVo> dicts) -> Task<bool> {
        auto port = DictDownloadDialogPort::current();
        // False means the dialog was never opened, either because no port is registered or because
        // one is already showing; the second test relies on the first having ruled out null.
        if (!port || port->isShowing()) co_return false;
        co_await port->show(std::move(dicts), [] {});
        // True says only that the dialog was shown and its task finished; the outcome of the
        // individual downloads is not reported here.
        co_return true;
      },
      .syncSysDb = []() -> Task<void> {
        SysDbSync sync(SysDbSync::appCollaborators());
        if (auto refused = co_await sync.syncSysDb()) Global::logger().w(*refused);
      },
      .performFullCheck = [] { return DataIntegrityChecker::instance().performFullCheck(); },
      .now = [] { return AppClock::now(); },
      .errorToast = [](const std::string& text) { ToastUtil::error(text); },
      .exitApp =
          [] {
            // The database is closed first because exitProcess ends the program, and code placed
            // after it could not be relied on to run.
            MyDatabase::closeDatabase();
            exitProcess(0);
          },
  };
}

DataSanitizeState::Deps dataSanitizeAppDeps() {
  // pollWait and confirmStart are returned null, whereas the import and starfield tables bind
  // waitOnMainLoop for their waits. The loading wrapper appears twice because a callback field has
  // one fixed signature, and fix and check tasks have different result types.
  return {
      .start = [](ContentJob job) -> Task<DataSanitizeState::FixResult> {
        // The job value identifies the work in start, status and jobPoll alike, so the same one
        // must be passed to follow a job that was started.
        auto client = Api::client();
        co_return co_await ContentJobEndpoints(*client).start(job);
      },
      .status = [](ContentJob job) -> Task<DataSanitizeState::FixResult> {
        auto client = Api::client();
        co_return co_await ContentJobEndpoints(*client).status(job);
      },
      .jobPoll = [](ContentJob job) { return contentJobPoll(Api::client(), job); },
      .pollWait = nullptr,
      .checkDataSanitization = []() -> Task<DataSanitizeState::CheckResult> {
        // The check uses its own endpoint and takes no job, so it can be run without starting a
        // fix.
        auto client = Api::client();
        co_return co_await HealthCheckEndpoints(*client).checkDataSanitization();
      },
      .withLoadingFix = [](Task<DataSanitizeState::FixResult> action) { return LoadingUtils::withApiLoading(std::move(action)); },
      .withLoadingCheck = [](Task<DataSanitizeState::CheckResult> action) { return LoadingUtils::withApiLoading(std::move(action)); },
      .confirmStart = nullptr,
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .toastInfo = [](const std::string& t) { ToastUtil::info(t); },
  };
}

}  // namespace vokra

/*
 * Builds the bundles of callbacks through which the learner's screens reach databases, services,
 * navigation, toasts and logs. Most entries are lambdas that look up the process-wide object when
 * they are called, so they follow a change of user or database after the bundle was made. A few
 * values are fetched while the bundle is being built, such as the health checker and the
 * notification permission, so those must be obtainable by then. Callbacks left as {} are for the
 * screen to fill in before it uses them.
 */
#include "app/startup/screen_wiring.h"

#include <any>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/api/api.h"
#include "app/api/config.h"
#include "app/db/dao/progression_daos.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/local_word_cache.h"
#include "app/model/privacy_consent.h"
#include "app/router/app_router.h"
#include "app/services/audio/study_audio.h"
#include "app/services/content_config.h"
#include "app/services/error_handler.h"
#include "app/services/loading_service.h"
#include "app/services/platform/process_exit.h"
#include "app/services/prefs.h"
#include "app/services/progression/badge_service.h"
#include "app/services/sync/network_util.h"
#include "app/services/sync/sync_log_service.h"
#include "app/services/toast_util.h"
#include "app/services/user/user_bo.h"
#include "app/services/walkman_launcher.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_meanings.h"
#include "app/services/word_list_providers/words_provider.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/util/bounded_json.h"
#include "app/util/logger.h"
#include "engine/async/task.h"
#include "engine/channel.h"
#include "engine/debug_print.h"

namespace vokra {

// Reading, equipping and deleting go straight to UserBadgesDao; only the repair passes through
// BadgeService. A rule meant for every badge write therefore cannot be put in the service alone.
BadgeWallState::Deps badgeWallAppDeps() {
  return {
      .currentUser = [] { return Global::getLoggedInUser(); },
      .healBadges = [] { return BadgeService::instance().healBadges(); },
      .readBadges = [](std::string id) { return MyDatabase::instance()->dao<UserBadgesDao>().getBadgesByUserId(id); },
      .toggleEquip = [](std::string id, std::string code, bool equip) {
        return MyDatabase::instance()->dao<UserBadgesDao>().toggleEquipBadge(id, code, equip);
      },
      .deleteBadge = [](std::string id, std::string code) {
        return MyDatabase::instance()->dao<UserBadgesDao>().deleteBadge(id, code);
      },
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .logInfo = [](const std::string& t) { appLogger().i(t); },
      .logError = [](const std::string& t) { appLogger().e(t); },
  };
}

// The request callbacks are coroutines that take their strings by reference. A caller has to keep
// the arguments alive until the returned task has finished, because the coroutine's frame holds no
// copy of them.
FeatureRequestWallState::Deps featureRequestWallAppDeps() {
  return {
      .user = [] { return Global::getLoggedInUser(); },
      .getAllFeatureRequests = []() -> Task<std::vector<FeatureRequestVo>> {
        // The local keeps the client alive in the coroutine's frame for the whole await, since the
        // endpoints object is built over a plain reference to it. The callbacks below do the same.
        auto client = Api::client();
        // Unlike the requests below, this one returns a bare vector, so there is no Result in
        // which a failure could be told apart from an empty list.
        co_return co_await FeedbackEndpoints(*client).getAllFeatureRequests();
      },
      .vote = [](const std::string& requestId, const std::string& userId) -> Task<Result<nlohmann::json>> {
        auto client = Api::client();
        co_return co_await FeedbackEndpoints(*client).voteFeatureRequest(requestId, userId);
      },
      .report = [](const std::string& requestId, const std::string& content,
                   const std::string& userId) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await FeedbackEndpoints(*client).saveFeatureRequestReport(requestId, content, userId);
      },
      .create = [](const std::string& title, const std::string& content, const std::string& category,
                   const std::string& userId) -> Task<Result<FeatureRequestVo>> {
        auto client = Api::client();
        // All four arguments are strings, so a swapped pair would still compile; keep the order
        // title, content, category, user.
        co_return co_await FeedbackEndpoints(*client).createFeatureRequest(title, content, category, userId);
      },
      .remove = [](const std::string& requestId, const std::string& adminUserId) -> Task<Result<nlohmann::json>> {
        auto client = Api::client();
        // The administrator's id is only passed on; whether that user may delete the request is
        // not decided here.
        co_return co_await FeedbackEndpoints(*client).deleteFeatureRequest(requestId, adminUserId);
      },
      .confirmDelete = {},
      .readVotes = [](const std::string& key) { return Prefs::getStringList(key); },
      .writeVotes = [](const std::string& key, const std::vector<std::string>& ids) -> Task<bool> {
        co_return co_await Prefs::write(key, ids);
      },
  };
}

FirstPageState::Deps firstPageAppDeps() {
  // Reading and writing the accepted privacy version share one key and the type std::int64_t.
  // Changing the type on one side only could make a stored acceptance read as none, and the user
  // would count as not having accepted.
  return FirstPageState::Deps{
      .readAcceptedVersion = []() -> std::optional<std::int64_t> {
        // Only a type mismatch is turned into "no value"; any other exception from the read
        // reaches the caller.
        try {
          return Prefs::read<std::int64_t>(kAcceptedPrivacyVersionKey);
        } catch (const PrefsTypeError&) {
          return std::nullopt;  // a value of another kind was never an acceptance
        }
      },
      .writeAcceptedVersion = [](std::int64_t v) { return Prefs::write(kAcceptedPrivacyVersionKey, v); },
      .version = [] { return FirstPageState::Version{Global::knownAppVersion(), Global::knownBuildNumber()}; },
      .refreshContentFlags = [] { return ContentConfig::refresh(); },
      .checkForUpdate = [](std::int64_t build) { return UpdateNotifier::instance().checkForUpdateOnStartup(build); },
      .downloadUpdate = [](UpdateInfo info) { return UpdateNotifier::instance().downloadUpdate(std::move(info)); },
      .linuxUrl = [] { return Config::linuxUrl(); },
      .lastLoggedInUser = [] { return MyDatabase::instance()->dao<UsersDao>().getLastLoggedInUser(); },
      .loggedInUser = [] { return UserBo::instance().getLoggedInUser(); },
      .setLoggedInUser = [](std::string id) { return Global::setLoggedInUser(std::move(id)); },
      .logout = [] { return Global::logout(); },
      .go = [](std::string_view location, std::any extra) { goRouter().go(location, std::move(extra)); },
      .push = [](std::string_view location) { goRouter().push(location); },
      .startupError = [] { return Global::startupError.get(); },
      .exitProcess = [](int status) { vokra::exitProcess(status); },
      .debugPrint = [](const std::string& line) { engine::debugPrint(line); },
      .logError = [](const std::string& message, std::exception_ptr error,
                     const std::string& stack) { Global::logger().e(message, error, stack); },
  };
}

// The checker is chosen once, when the bundle is made, whereas the user's id is read at each call
// and so follows a login or logout.
HealthCheckState::Deps healthCheckAppDeps() {
  return {
      .checker = appHealthChecker(),
      .userId = []() -> std::optional<std::string> {
        // Held in a local so that the null test and the read of id concern the same user. With
        // nobody logged in the result is nullopt, not an empty id.
        auto user = Global::getLoggedInUser();
        return user ? std::optional<std::string>(user->id) : std::nullopt;
      },
  };
}

// The service is taken when the bundle is made and stays the same for the screen's lifetime; the
// toasts go through ToastUtil's static functions at each call.
DailyChallengeState::Deps dailyChallengeAppDeps() {
  return {.service = FeatureChallengeService::instance(),
          .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
          .toastInfo = [](const std::string& t) { ToastUtil::info(t); }};
}

// The permission object is fetched here, at construction; the reminder's state and time are asked
// of NotificationUtil anew at each call, so the screen sees changes made elsewhere.
ReminderSettingsState::Deps reminderSettingsAppDeps() {
  return ReminderSettingsState::Deps{
      .isEnabled = [] { return NotificationUtil::isReminderEnabled(); },
      .time = [] { return NotificationUtil::getReminderTime(); },
      .updateSettings = [](bool on, int h, int m) { return NotificationUtil::updateReminderSettings(on, h, m); },
      .showTestNotification = [] { return NotificationUtil::showTestNotification(); },
      .permission = NotificationPermission::platform(),
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .logWarning = [](const std::string& t) { Global::logger().w(t); },
  };
}

// Fuzzy matches come from LocalWordCache, while lookups by spelling or id go to WordBo. A change
// in how words are found may therefore have to be made in both.
SearchPageState::Deps searchPageAppDeps() {
  return SearchPageState::Deps{
      .fuzzySearch = [](std::string q) { return LocalWordCache::instance().fuzzySearchWord(std::move(q)); },
      .searchLocalOnly = [](std::string spell) { return WordBo::instance().searchWordLocalOnly(std::move(spell)); },
      .searchById = [](std::string id) { return WordBo::instance().searchWordById(std::move(id), std::nullopt); },
      .push = [](const std::string& location, std::any extra) { goRouter().push(location, std::move(extra)); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .handleDatabaseError =
          [](std::exception_ptr e, std::string stack, std::string scene) {
            return ErrorHandler::handleDatabaseError(e, std::move(stack), std::move(scene));
          },
      .logError = [](const std::string& t) { Global::logger().e(t); },
      .playWordSound =
          [](const WordVo& word) {
            // The sound is handed over as a parameter so that the detached coroutine's frame owns
            // it. A capture would live in the temporary lambda, which is gone at the end of this
            // statement, and `word` is only a reference that may not outlast the call.
            engine::detach([](SoundToPlay sound) -> Task<void> {
              co_await StudyAudio::instance().playback.playWordSound(std::move(sound));
            }(SoundToPlay{word.spell, word.updateTime}));
          },
  };
}

StudyPlanSettingsState::Deps studyPlanSettingsAppDeps() {
  StudyPlanSettingsState::Deps d;
  d.user = [] { return Global::getLoggedInUser(); };
  d.updateWordsPerDay = [](std::string userId, std::int64_t wordsPerDay) -> Task<void> {
    // The local pointer keeps the database alive until the update has finished, even if the
    // process's instance is replaced meanwhile.
    auto db = MyDatabase::instance();
    co_await db->dao<UsersDao>().updateWordsPerDay(std::move(userId), wordsPerDay);
  };
  // Reads the user back from the database, so it has to come after updateWordsPerDay has completed
  // for the session to show the new number.
  d.reloadUser = []() -> Task<void> { co_await Global::loadUserFromDb(); };
  // Relies on the hook that installSyncWiring sets up at start-up. It returns nothing, so the
  // screen cannot learn from it how the sync went.
  d.requestSync = [] { UserDataSyncHook::requestSync(); };
  // The configuration is taken by value and lives in the coroutine's frame, so the caller's copy
  // may change or vanish while the save is running.
  d.saveConfig = [](StudyConfig config) -> Task<void> { co_await config.saveToCurrentUser(); };
  return d;
}

SyncLogViewerState::Deps syncLogViewerAppDeps() {
  // The sync goes through the requester that installSyncWiring installs, so that has to run first.
  // The argument true asks for an immediate sync, and the task completes with its SyncResult,
  // which the screen can show.
  return {
      .service = &SyncLogService::instance(),
      .isConnected = []() -> Task<bool> { co_return co_await NetworkUtil::instance().isConnected(); },
      .requestSyncAndWait = []() -> Task<SyncResult> { co_return co_await SyncRequester::requestAndWait(true); },
      .confirmClearAll = {},
  };
}

WalkmanPageState::Deps walkmanPageAppDeps(Scheduler& scheduler) {
  // speech is null and the scene video is the unsupported variant, so the page has to work without
  // either. showThemePicker and leave stay empty until the screen sets them.
  return {
      .scheduler = scheduler,
      .sound = WalkmanSoundPort::app(),
      .speech = nullptr,
      .balancedSentences = [](std::shared_ptr<WordVo> word) -> Task<std::vector<SentenceVo>> {
        // Both the sentence finder and `word` live in the coroutine's frame: the finder must
        // survive the await, and the shared pointer taken by value keeps *word valid even if the
        // page moves on to another word.
        WordSentences sentences([] { return MyDatabase::instance(); });
        co_return co_await sentences.getBalancedSentences(*word);
      },
      .resolveParams = [] { return WalkmanLauncher::resolveParams(); },
      .remember = [](std::optional<std::string> name, std::optional<std::string> title) {
        return WalkmanLauncher::remember(std::move(name), std::move(title));
      },
      .currentUser = [] { return Global::getLoggedInUser(); },
      .currentUserNotNull = [] { return Global::getLoggedInUserNotNull(); },
      .saveUser = [](User row) -> Task<void> {
        // As with the other database writes, the pointer is held across the await; the row is
        // moved in, so the caller's object is not touched by the save.
        auto db = MyDatabase::instance();
        co_await db->dao<UsersDao>().saveUser(std::move(row), true);
      },
      .makeSceneVideo = [](std::string asset) { return SceneVideo::unsupported(std::move(asset)); },
      .applyFullScreenMode = [](std::optional<bool> enabled) { return Prefs::applyFullScreenMode(enabled); },
      .showThemePicker = {},
      .leave = {},
  };
}

}  // namespace vokra

/*
 * Builds the bundles of callbacks through which the admin screens' state objects reach the
 * process: REST calls, the logged-in user, the loading overlay, snack bars, probes and the clock.
 * A REST callback typically takes the client from Api::client(), makes a short-lived endpoints
 * object over it, awaits one call and passes the answer on unchanged, so checking and converting
 * values is left to the states. Dialogs arrive as function arguments and are moved into the
 * bundle. The designated initialisers have to follow the declaration order of each Deps struct, so
 * a field moved there must be moved here too.
 */
#include "app/startup/admin_ops_wiring.h"

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/api/api.h"
#include "app/api/api_environment.h"
#include "app/api/endpoints/account_endpoints.h"
#include "app/api/endpoints/operations_endpoints.h"
#include "app/api/endpoints/sync_endpoints.h"
#include "app/api/json_map_read.h"
#include "app/api/result.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/services/sync/network_util.h"
#include "app/services/toast_util.h"
#include "app/socket_io/socket_io_client.h"
#include "app/state/admin/snack_bars.h"
#include "app/util/date_time.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"

namespace vokra {

// The regeneration and the loading overlay are separate callbacks that fit together: the task
// returned by reGenerateSystemSyncLogs has the type withApiLoading accepts, so the state can make
// the one and hand it to the other.
AdminPageState::Deps adminPageAppDeps(
    std::function<Task<bool>(std::string, std::string, std::string, bool)> confirm) {
  return {
      .loggedInUser = [] { return Global::getLoggedInUser(); },
      .getMsgCounts = [](const std::string& userId) -> Task<Result<Pair<std::int64_t, std::int64_t>>> {
        // The pointer and the temporary endpoints object both live in the coroutine frame until
        // the awaited call has finished. The lambda captures nothing on purpose of lifetime: a
        // coroutine frame keeps parameters and locals, not the closure, so captured state would be
        // gone if the closure were destroyed during a suspension. A reference parameter such as
        // `userId` is kept as a reference, so the caller's string has to live until the task is
        // done.
        auto client = Api::client();
        co_return co_await AccountEndpoints(*client).getMsgCounts(userId);
      },
      .reGenerateSystemSyncLogs = []() -> Task<Result<void>> {
        auto client = Api::client();
        co_return co_await SyncEndpoints(*client).reGenerateSystemSyncLogs();
      },
      .withApiLoading = [](Task<Result<void>> call) { return LoadingUtils::withApiLoading(std::move(call)); },
      .confirm = std::move(confirm),
      .snack = [](const std::string& text, std::chrono::milliseconds d) { SnackBars::show(text, d); },
  };
}

AliyunResourceManagementState::Deps aliyunResourceManagementAppDeps() {
  // The two answers differ in form: the balance comes as a JSON map, the resource packages as a
  // plain string, so the state cannot read both the same way.
  return {
      .queryAliyunBalance = []() -> Task<Result<JsonMap>> {
        auto client = Api::client();
        co_return co_await OperationsEndpoints(*client).queryAliyunBalance();
      },
      .queryAliyunResourcePackages = []() -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await OperationsEndpoints(*client).queryAliyunResourcePackages();
      },
  };
}

CdnManagementState::Deps cdnManagementAppDeps() {
  // Saving takes file and directory addresses as two separate strings, while a refresh takes one
  // string of addresses and an object type that applies to the whole call. The strings go through
  // as given, without splitting or checking.
  return {
      .getCdnRefreshUrls = []() -> Task<Result<JsonMap>> {
        auto client = Api::client();
        co_return co_await OperationsEndpoints(*client).getCdnRefreshUrls();
      },
      .saveCdnRefreshUrls = [](const std::string& fileUrls, const std::string& dirUrls) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await OperationsEndpoints(*client).saveCdnRefreshUrls(fileUrls, dirUrls);
      },
      .refreshCdnCache = [](const std::string& urls, const std::string& objectType) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await OperationsEndpoints(*client).refreshCdnCache(urls, objectType);
      },
  };
}

ServerExceptionLogState::Deps serverExceptionLogAppDeps() {
  return {
      .getSysErrors = []() -> Task<Result<std::vector<SysErrorVo>>> {
        auto client = Api::client();
        co_return co_await OperationsEndpoints(*client).getSysErrors();
      },
  };
}

SystemSettingsState::Deps systemSettingsAppDeps() {
  // Parameters are addressed by name for both saving and deleting. `comment` stays optional up to
  // the endpoint, so an absent comment is not turned into an empty one here.
  return {
      .getAllSysParams = []() -> Task<Result<std::vector<SysParamVo>>> {
        auto client = Api::client();
        co_return co_await OperationsEndpoints(*client).getAllSysParams();
      },
      .saveSysParam = [](const std::string& name, const std::string& value,
                         const std::optional<std::string>& comment) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await OperationsEndpoints(*client).saveSysParam(name, value, comment);
      },
      .deleteSysParam = [](const std::string& name) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await OperationsEndpoints(*client).deleteSysParam(name);
      },
  };
}

SystemHealthCheckState::Deps systemHealthCheckAppDeps() {
  // Two sorts of check meet here. `check` and the two repair calls go through the REST client,
  // while `network`, `probeBackend` and `probeGameServer` look at the connection from this device
  // and so do not depend on a REST answer from the health endpoints.
  return {
      .check = [](HealthCheck which) -> Task<Result<SystemHealthCheckResult>> {
        auto client = Api::client();
        co_return co_await HealthCheckEndpoints(*client).check(which);
      },
      .autoFixSystemIssues = [](std::vector<std::string> issueTypes) -> Task<Result<SystemHealthFixResult>> {
        // The issue types are taken by value, so the coroutine frame owns the vector while the
        // call is suspended.
        auto client = Api::client();
        co_return co_await HealthCheckEndpoints(*client).autoFixSystemIssues(issueTypes);
      },
      .repairLearningProgress = [](std::string userId, std::string wordId,
                                   std::optional<std::string> operatorUserId) -> Task<Result<SystemHealthCheckState::RepairRow>> {
        auto client = Api::client();
        co_return co_await HealthCheckEndpoints(*client).repairLearningProgress(userId, wordId, operatorUserId);
      },
      .network = &NetworkUtil::instance(),
      // The active profile's REST base even while the REST client is forced to production: the probe
      // asks whether the server this device is set up for answers.
      .probeBackend = []() -> Task<BackendProbeOutcome> {
        // The address is looked up when the probe runs, not when the bundle is made, so a later
        // change of the active server is picked up by the next probe.
        co_return co_await probeBackendReachability(ApiEnvironment::current().activeServer().serviceUrl);
      },
      .probeGameServer = []() -> Task<GameServerProbeOutcome> {
        // Works on the process's shared socket client rather than a connection of its own, so the
        // outcome concerns the same client object the rest of the app uses.
        co_return co_await probeGameServerConnection(SocketIoClient::instance(), Scheduler::mainLoop());
      },
      .operatorUserId = []() -> std::optional<std::string> {
        auto user = Global::getLoggedInUser();
        // The id is copied out, so the answer does not depend on the cached user afterwards. The
        // optional type is spelled out because a string and std::nullopt have no common type for
        // the conditional operator.
        return user ? std::optional<std::string>(user->id) : std::nullopt;
      },
  };
}

UserManagementState::Deps userManagementAppDeps(
    std::function<Task<bool>(std::string, std::string, std::string, bool)> confirm, Scheduler& scheduler) {
  // The scheduler is stored as a pointer, so one passed in place of the default main loop has to
  // outlive every use of this bundle. The nested `permission` part is a complete set of callbacks
  // of its own, with a snack that takes only text.
  return {
      .searchUsers = [](const std::string& keyword, std::int64_t pageNo, std::int64_t pageSize,
                        UserFilter filter) -> Task<Result<PagedResults<UserVo>>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).searchUsers(keyword, pageNo, pageSize, filter);
      },
      .deleteUser = [](const std::string& userId) -> Task<Result<std::string>> {
        auto client = Api::client();
        co_return co_await AdminEndpoints(*client).deleteUser(userId);
      },
      .permission =
          {
              .updateAdminPermission = [](const std::string& userId, bool isAdmin, bool isSuperAdmin,
                                          bool isInputor) -> Task<Result<std::string>> {
                auto client = Api::client();
                co_return co_await AdminEndpoints(*client).updateAdminPermission(userId, isAdmin, isSuperAdmin,
                                                                                 isInputor);
              },
              .getUserById = [](const std::string& userId) -> Task<Result<UserVo>> {
                auto client = Api::client();
                co_return co_await AdminEndpoints(*client).getUserById(userId);
              },
              .snack = [](const std::string& text) { SnackBars::show(text); },
          },
      .showLoading = [](std::string text) { return LoadingService::instance().show(std::move(text)); },
      .dismissLoading = [] { return LoadingService::instance().dismiss(); },
      .confirm = std::move(confirm),
      .snack = [](const std::string& text, std::optional<std::uint32_t> colour) {
        // The duration is written out because the colour comes after it in SnackBars::show; an
        // empty colour is passed on as it is.
        SnackBars::show(text, SnackBars::kDefaultDuration, colour);
      },
      .scheduler = &scheduler,
  };
}

FeedbackManagementState::Deps feedbackManagementAppDeps(
    std::function<Task<std::optional<std::string>>()> askCleanupDays) {
  // The dialog answers with text, or with nothing, but cleanupOldAdvice takes a number of days: an
  // answer of "30" has to be turned into 30 by the state before the call. `conversation` and
  // `requirements` are app bundles made right here, when this function is called.
  return {
      .loggedInUser = [] { return Global::getLoggedInUser(); },
      .getAdviceSessions = [](std::int64_t limit) -> Task<std::vector<AdviceSessionVo>> {
        auto client = Api::client();
        // Returns a bare vector with no Result around it, so the caller has no success flag to
        // test, unlike cleanupOldAdvice below.
        co_return co_await AccountEndpoints(*client).getAdviceSessions(limit);
      },
      .cleanupOldAdvice = [](std::int64_t daysAge, const std::string& adminUserId) -> Task<Result<std::int64_t>> {
        auto client = Api::client();
        co_return co_await AccountEndpoints(*client).cleanupOldAdvice(daysAge, adminUserId);
      },
      .askCleanupDays = std::move(askCleanupDays),
      .now = [] { return DateTime::now(); },
      .conversation = AdviceConversation::Deps::app(),
      .requirements = AdviceRequirements::Deps::app(),
  };
}

FeatureRequestManagementState::Deps featureRequestManagementAppDeps(
    std::function<Task<std::optional<FeatureRequestStatus>>(const FeatureRequestVo&)> chooseStatus,
    std::function<Task<bool>(const FeatureRequestVo&)> confirmDelete) {
  // chooseStatus may yield no status, and when it does yield one it is a FeatureRequestStatus,
  // while updateStatus takes text; the state does the conversion in between. Both changing calls
  // also need the administrator's id, which the state can take from `user`.
  return {
      .user = [] { return Global::getLoggedInUser(); },
      .getAllFeatureRequests = []() -> Task<std::vector<FeatureRequestVo>> {
        auto client = Api::client();
        co_return co_await FeedbackEndpoints(*client).getAllFeatureRequests();
      },
      .updateStatus = [](const std::string& requestId, const std::string& status,
                         const std::string& adminUserId) -> Task<Result<nlohmann::json>> {
        auto client = Api::client();
        co_return co_await FeedbackEndpoints(*client).updateFeatureRequestStatus(requestId, status, adminUserId);
      },
      .remove = [](const std::string& requestId, const std::string& adminUserId) -> Task<Result<nlohmann::json>> {
        auto client = Api::client();
        co_return co_await FeedbackEndpoints(*client).deleteFeatureRequest(requestId, adminUserId);
      },
      .chooseStatus = std::move(chooseStatus),
      .confirmDelete = std::move(confirmDelete),
  };
}

FeatureRequestReportManagementState::Deps featureRequestReportManagementAppDeps(
    std::function<Task<bool>()> confirmDelete) {
  return {
      .user = [] { return Global::getLoggedInUser(); },
      .getAllFeatureRequestReports = []() -> Task<std::vector<FeatureRequestReportVo>> {
        auto client = Api::client();
        co_return co_await FeedbackEndpoints(*client).getAllFeatureRequestReports();
      },
      .remove = [](const std::string& requestId, const std::string& adminUserId) -> Task<Result<nlohmann::json>> {
        // Uses the same deleteFeatureRequest call as the feature request screen, so the id to pass
        // is that of the reported request, not of the report.
        auto client = Api::client();
        co_return co_await FeedbackEndpoints(*client).deleteFeatureRequest(requestId, adminUserId);
      },
      .confirmDelete = std::move(confirmDelete),
  };
}

JobConsoleState::Deps jobConsoleAppDeps() {
  // Each call of `endpoints` makes a new AdminJobEndpoints, so nothing stored in one such object
  // carries over to the next. The loading wrapper here carries plain JSON instead of the
  // Result<void> used by the admin page.
  return {
      .endpoints = [] { return AdminJobEndpoints(); },
      .userId = []() -> std::optional<std::string> {
        auto user = Global::getLoggedInUser();
        // Without a logged-in user the console gets no id rather than an empty string.
        return user ? std::optional<std::string>(user->id) : std::nullopt;
      },
      .withLoading = [](Task<nlohmann::json> call) { return LoadingUtils::withApiLoading(std::move(call)); },
  };
}

}  // namespace vokra

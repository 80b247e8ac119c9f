/*
 * Fills the hooks of the api layer with functions over the process's globals, database,
 * preferences and toasts. The package information is loaded first, then the version source, the
 * request sources, the loading service and the content flags' backend are installed. Most values
 * are fetched by callbacks at the moment of use, so a later login needs no new installation.
 */
#include "app/startup/api_wiring.h"

#include "app/api/api.h"
#include "app/api/endpoints/ai_endpoints.h"
#include "app/api/endpoints/feedback_endpoints.h"
#include "app/api/api_environment.h"
#include "app/db/db.h"
#include "app/db/db_notices.h"
#include "app/db/ext/sys_data_extensions.h"
#include "app/db/server_table_names.h"
#include "app/global.h"
#include "app/services/app_manifest.h"
#include "app/services/content_config.h"
#include "app/services/error_handler.h"
#include "app/services/loading_service.h"
#include "app/services/platform_utils.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/util/files.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// The id decides and the names are extras. If currentUserId is "7" while the cached row belongs to
// "5", the result is id "7" with both names empty, so one user's names are not sent with another's
// id.
std::optional<RequestUser> currentRequestUser() {
  if (!Global::currentUserId) return std::nullopt;
  RequestUser user{*Global::currentUserId, std::nullopt, std::nullopt};
  // The cached users row gives the names when it belongs to the same user.
  if (auto row = Global::getLoggedInUser(); row && row->id == user.id) {
    user.userName = row->userName;
    user.nickName = row->nickName;
  }
  return user;
}

// Through the shared database, opened on first use; a failure reaches the request hook, which then
// leaves the header out.
Task<std::optional<std::int64_t>> storedSysDbVersion() {
  auto database = MyDatabase::instance();
  SQLite::Database* connection = co_await database->connection();
  const auto row = readSysDbVersion(*connection);
  if (!row) co_return std::nullopt;
  co_return row->version;
}

// The flag of a successful answer, nothing otherwise; a failed request throws.
Task<std::optional<bool>> flagOf(Task<Result<bool>> call) {
  const auto answer = co_await std::move(call);
  // Keeps three outcomes apart: true, false and unknown. Data in an unsuccessful answer is
  // dropped.
  co_return answer.success ? answer.data : std::nullopt;
}

}  // namespace

ContentFlagsBackend appContentFlagsBackend() {
  ContentFlagsBackend b;
  // Called for its effect on Api; the returned client is not kept.
  b.ensureClient = [] { Api::client(); };
  b.getHideK12Content = [] { return flagOf(FeedbackEndpoints(*Api::client()).getHideK12Content()); };
  b.getHideAiContent = [] { return flagOf(AiEndpoints(*Api::client()).getHideAiContent()); };
  // Detached, so the caller does not wait for the write and gets no result from it.
  b.setHideK12Content = [](bool hide) { engine::detach(Prefs::setHideK12Content(hide)); };
  b.setHideAiContent = [](bool hide) { engine::detach(Prefs::setHideAiContent(hide)); };
  return b;
}

ApiSources appApiSources() {
  ApiSources s;
  s.buildNumber = [] { return Global::knownBuildNumber(); };
  s.currentUser = &currentRequestUser;
  s.sysDbVersion = &storedSysDbVersion;
  // Copied once, unlike the callbacks around it, so a sink installed after this line is not in the
  // returned object.
  s.syncReceivedBytes = DefaultApiEnvironment::sources().syncReceivedBytes;  // the sync wiring's, installed before
  s.platformLabel = [] { return PlatformUtils::platformLabel(); };
  s.supportedRemoteTableNames = [] { return supportedRemoteTableNames(); };
  s.errorToast = [](const std::string& text) { ToastUtil::error(text); };
  // The message function expects an exception pointer, so the error is wrapped without being
  // thrown.
  s.learnerText = [](const HttpError& error) { return ErrorHandler::getNetworkErrorMessage(std::make_exception_ptr(error)); };
  return s;
}

bool loadPackageInfo(const std::string& manifestPath) {
  const auto manifest = files::tryReadFile(manifestPath);
  const auto version = manifest ? AppManifest::manifestValue(*manifest, "version") : std::nullopt;
  const auto build = manifest ? AppManifest::manifestValue(*manifest, "build_number") : std::nullopt;
  // Both values are checked before either global is written, so a version is never paired with the
  // build number of another manifest.
  if (!version || !build) {
    Global::logger().w("读取构建清单失败，版本号未知: " + manifestPath);
    return false;
  }
  Global::appVersion = *version;
  Global::buildNumber = *build;
  return true;
}

void installApiWiring() { installApiWiring(AppManifest::defaultManifestPath()); }

void installApiWiring(const std::string& manifestPath) {
  // The result is ignored: a missing manifest leaves the version unknown but must not stop the
  // rest of the wiring.
  loadPackageInfo(manifestPath);
  DbNotices::setAppVersionSource([] { return Global::knownAppVersion(); });
  DefaultApiEnvironment::installSources(appApiSources());
  Api::setLoadingService(&LoadingService::instance());
  ContentConfig::installBackend(appContentFlagsBackend());
}

}  // namespace vokra

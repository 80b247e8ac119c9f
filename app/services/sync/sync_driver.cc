#include "app/services/sync/sync_driver.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "app/db/dao/change_log_daos.h"
#include "app/db/dao/sys_db_version_dao.h"
#include "app/db/tables/sys_data.h"
#include "app/db/db.h"
#include "app/db/tables/change_log.h"
#include "app/global.h"
#include "app/model/guest_user.h"
#include "app/services/client_error_reporter.h"
#include "app/services/error_handler.h"
#include "app/services/sync/network_util.h"
#include "app/services/sync/sync_log_service.h"
#include "app/services/sync/sync_status.h"

namespace vokra {

namespace {

constexpr const char* kCheckingSystemData = "CHECKING SYSTEM DATA";

std::int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

SyncDriver& SyncDriver::instance() {
  static SyncDriver driver(appCollaborators());
  return driver;
}

SyncDriver::Collaborators SyncDriver::appCollaborators() {
  Collaborators c;
  c.isConnected = [] { return NetworkUtil::instance().isConnected(); };
  c.refreshLoggedInUser = []() -> Task<std::optional<std::string>> {
    const auto user = co_await Global::refreshLoggedInUser();
    if (!user) co_return std::nullopt;
    co_return user->id;
  };
  c.currentUserId = [] { return Global::currentUserId; };
  c.appVersion = [] { return Global::knownAppVersion(); };
  c.userDbVersion = [](std::string userId) -> Task<std::optional<std::int64_t>> {
    const auto row = co_await MyDatabase::instance()->dao<UserDbVersionsDao>().getUserDbVersionByUserId(userId);
    co_return row ? std::optional<std::int64_t>(row->version) : std::nullopt;
  };
  c.sysDbVersion = []() -> Task<std::optional<std::int64_t>> {
    const auto row = co_await MyDatabase::instance()->dao<SysDbVersionDao>().getVersion();
    co_return row ? std::optional<std::int64_t>(row->version) : std::nullopt;
  };
  c.report = [](std::string detail, std::string kind) { return reportClientError(std::move(detail), std::move(kind)); };
  c.history = &SyncLogService::instance();
  return c;
}

SyncDriver::SyncDriver(Collaborators collaborators) : _c(std::move(collaborators)) {}

void SyncDriver::addInto(std::optional<SyncDetails>& into, const SyncDetails& details) {
  if (!into) into.emplace();
  addSyncCounts(*into, details);
}

void SyncDriver::resetCounters() {
  _uploadCount = 0;
  _downloadCount = 0;
  _uploadDetails.reset();
  _downloadDetails.reset();
}

void SyncDriver::publishStage(std::string stage) {
  SyncStatus::instance().progress.set(SyncProgress{.stage = std::move(stage), .done = 0, .total = 0});
}

std::string SyncDriver::syncErrorTypeOf(std::exception_ptr error) {
  // A refused answer ("HttpError [bad response]: … status 500") is no network failure to the error
  // handler, but the scheduler waits less after it for its text; reported as jitter, the report and
  // the shortened wait agree.
  const bool network = ErrorHandler::isNetworkError(error) || ErrorHandler::mentionsNetwork(engine::describeError(error));
  return network ? "CLIENT_SYNC_NETWORK_JITTER" : "CLIENT_SYNC_ERROR";
}

Task<void> SyncDriver::syncDb() {
  auto& log = Global::logger();
  if (_running) {
    log.w("⚠️ 数据库同步已在进行中，跳过本次调用");
    co_return;
  }
  _running = true;
  const auto started = std::chrono::steady_clock::now();
  std::exception_ptr failure;
  try {
    log.i("🔄 开始数据库同步");
    publishStage(kCheckingSystemData);
    SyncStatus::instance().receivedBytes.set(0);
    if (!co_await _c.isConnected()) {
      log.i("🌐 无网络连接，跳过数据库同步");
    } else if (const auto userId = co_await _c.refreshLoggedInUser(); !userId) {
      log.e("❌ 没有已登录用户，跳过数据库同步");
    } else {
      _currentLogId = co_await _c.history->startSync(*userId, _c.appVersion());
      resetCounters();

      if (_systemStage) {
        co_await _systemStage(*this);
      } else {
        log.d("系统数据同步未安装，跳过");
      }
      // The run's user was loaded before the system data; the session may have changed since (the
      // start-up logs a guest out, a guest logs in by e-mail). Neither the run's user nor the current
      // one may be the guest: the guest's data never leaves the device, nor is it overwritten from an
      // account of that id on the server.
      const auto current = _c.currentUserId();
      const bool guest = *userId == kGuestUserId || (current && *current == kGuestUserId);
      if (guest) {
        log.i("游客数据不上传，跳过用户数据同步");
      } else if (_userStage) {
        co_await _userStage(*this, *userId);
      } else {
        log.d("用户数据同步未安装，跳过");
      }
      log.i("🎉 数据库同步完成 - 总耗时: " + std::to_string(elapsedMs(started)) + "ms");

      std::optional<std::int64_t> dbVersion;
      if (!guest && !userId->empty()) dbVersion = co_await _c.userDbVersion(*userId);
      const auto sysDbVersion = co_await _c.sysDbVersion();
      co_await completeSyncLog(true, dbVersion, sysDbVersion);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const std::string text = engine::describeError(failure);
    log.e("❌ 数据库同步失败: " + text + " - 耗时: " + std::to_string(elapsedMs(started)) + "ms", failure);
    try {
      co_await completeSyncLog(false, std::nullopt, std::nullopt, text, failure);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  _running = false;
  publishStage("");
  if (failure) std::rethrow_exception(failure);
}

Task<void> SyncDriver::completeSyncLog(bool success, std::optional<std::int64_t> dbVersion,
                                       std::optional<std::int64_t> sysDbVersion,
                                       std::optional<std::string> errorMessage, std::exception_ptr error) {
  if (!_currentLogId) co_return;
  const std::string id = *_currentLogId;
  if (success) {
    co_await _c.history->completeSync(id, SyncCompletion{.uploadCount = _uploadCount,
                                                         .downloadCount = _downloadCount,
                                                         .uploadDetails = _uploadDetails,
                                                         .downloadDetails = _downloadDetails,
                                                         .dbVersion = dbVersion,
                                                         .sysDbVersion = sysDbVersion});
  } else {
    const std::string message = errorMessage.value_or("");
    // The history is the learner's to read; the report keeps the failure's own text.
    co_await _c.history->failSync(id, error ? ErrorHandler::userMessageOf(error) : message);
    // Every failed run is reported, outside the daily quota of failure reports.
    co_await _c.report(message, syncErrorTypeOf(error));
  }
  _currentLogId.reset();
  resetCounters();
}

Task<void> syncDb() { return SyncDriver::instance().syncDb(); }

}  // namespace vokra

/*
 * Connects the throttled sync service to the code that triggers, awaits or resets a sync, and
 * fills the sync driver's stages. The callbacks look up their singletons when they fire, not while
 * they are being installed. The repair has to be in place before a database is opened, because the
 * schema upgrade calls it.
 */
#include "app/startup/sync_wiring.h"

#include <memory>

#include "app/api/api_environment.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/upgrade/schema_upgrades.h"
#include "app/services/session_state.h"
#include "app/services/integrity/learning_log_repair.h"
#include "app/services/sync/network_util.h"
#include "app/services/sync/sync_driver.h"
#include "app/services/sync/sys_db_sync.h"
#include "app/services/sync/sync_status.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/services/sync/sync_upload.h"
#include "app/services/sync/user_db_sync.h"
#include "app/socket_io/socket_environment.h"

namespace vokra {

namespace {

// Lets screens await a sync without depending on the throttled service; the immediate flag passes
// through unchanged.
class ThrottledSyncRequester final : public SyncRequester {
 public:
  Task<SyncResult> requestSyncAndWait(bool immediate) override {
    co_return co_await ThrottledDbSyncService::instance().requestSyncAndWait(immediate);
  }
};

}  // namespace

void installSyncWiring() {
  UserDataSyncHook::install([] { ThrottledDbSyncService::instance().requestSync(false); });
  UserDataSyncHook::installImmediate([] { ThrottledDbSyncService::instance().requestSync(true); });
  SyncRequester::install(std::make_shared<ThrottledSyncRequester>());
  // Before any database is opened: the upgrade to 57 removes the duplicated learning logs with it.
  setDuplicateLearningLogRepair([](SQLite::Database& connection) -> Task<void> {
    // Wraps the very connection being upgraded instead of opening another; the pointer lives in
    // the coroutine's frame until the repair ends.
    auto upgrading = std::make_shared<MyDatabase>(connection);
    co_await LearningLogRepair::repairDuplicateLearningLogs(*upgrading);
  });
  SessionHooks::resetSync = [] { ThrottledDbSyncService::instance().reset(); };
  installSysDbSyncStage(SyncDriver::instance());
  setUserDataSyncPhases(makeAppUserDataSyncPhases());
  installUserDbSyncStage(SyncDriver::instance());
  DefaultSocketEnvironment::setNetworkCheck([] { return NetworkUtil::instance().isConnected(); });
  DefaultApiEnvironment::setSyncReceivedBytesSink([](std::int64_t bytes) {
    // Zero and negative counts are dropped, so this sink never lowers the total: 1000 received
    // plus 500 gives 1500.
    if (bytes <= 0) return;
    auto& received = SyncStatus::instance().receivedBytes;
    received.set(received.get() + bytes);
  });
}

}  // namespace vokra

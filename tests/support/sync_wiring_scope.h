#pragma once
// The sync wiring for the life of the object, installed as the start-up installs it; afterwards every
// hook it filled is empty again and the throttled sync is reset.

#include "app/api/api_environment.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/upgrade/schema_upgrades.h"
#include "app/services/session_state.h"
#include "app/services/sync/sync_status.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/socket_io/socket_environment.h"
#include "app/startup/sync_wiring.h"

namespace vokra::test {

class ScopedSyncWiring {
 public:
  ScopedSyncWiring() { installSyncWiring(); }
  ~ScopedSyncWiring() {
    ThrottledDbSyncService::instance().reset();
    UserDataSyncHook::install({});
    UserDataSyncHook::installImmediate({});
    SyncRequester::install(nullptr);
    SessionHooks::resetSync = {};
    setDuplicateLearningLogRepair({});
    DefaultSocketEnvironment::setNetworkCheck({});
    DefaultApiEnvironment::setSyncReceivedBytesSink({});
    SyncStatus::instance().receivedBytes.set(0);
  }
  ScopedSyncWiring(const ScopedSyncWiring&) = delete;
  ScopedSyncWiring& operator=(const ScopedSyncWiring&) = delete;
};

}  // namespace vokra::test

// The start-up's sync wiring: the requester screens wait on, logout's reset and the byte counter of
// the sync downloads reach the process's throttled sync and progress.

#include "app/startup/sync_wiring.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/sync_wiring_scope.h"

#include "app/api/api_environment.h"
#include "app/db/ext/dao_hooks.h"
#include "app/services/session_state.h"
#include "app/services/sync/sync_status.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/socket_io/socket_environment.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

class SyncWiring : public testing::Test {
 protected:
  void SetUp() override { wiring.emplace(); }
  void TearDown() override { wiring.reset(); }
  std::optional<test::ScopedSyncWiring> wiring;
};

TEST_F(SyncWiring, AWaitWhileSuspendedCompletesAtOnceAsSuspended) {
  auto& service = ThrottledDbSyncService::instance();
  service.suspend();
  const SyncResult r = test::runUntilComplete(SyncRequester::requestAndWait(true));
  EXPECT_EQ(r.outcome, SyncOutcome::suspended);
  EXPECT_FALSE(service.isScheduled());

  ASSERT_TRUE(SessionHooks::resetSync);
  SessionHooks::resetSync();  // logout
  EXPECT_EQ(service.suspendCount(), 0);
  EXPECT_FALSE(service.isScheduled()) << "the request made while suspended is forgotten";
}

TEST_F(SyncWiring, OnlyPositiveByteCountsAddUp) {
  DefaultApiEnvironment env;
  SyncStatus::instance().receivedBytes.set(0);
  for (std::int64_t bytes : {0, -5, 300, 0, 45}) env.addSyncReceivedBytes(bytes);
  EXPECT_EQ(SyncStatus::instance().receivedBytes.get(), 345);
}

}  // namespace
}  // namespace vokra

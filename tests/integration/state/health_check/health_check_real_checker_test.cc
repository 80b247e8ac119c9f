// The health check screen's state over the real data checker: a database file with a spell listed
// twice in one book, the fake app server and the socket.io peer. The duplicate fails item 13, speech
// is absent on Linux so item 12 fails, and the book positions and counts pass.

#include <gtest/gtest.h>

#include "app/db/db.h"
#include "app/services/integrity/service_probes.h"
#include "app/services/sync/network_util.h"
#include "app/socket_io/socket_io_client.h"
#include "app/state/health_check/health_check_state.h"
#include "app/util/scheduler.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/loop.h"
#include "tests/support/socket_peer.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
namespace cat = integrity_category;

// Runs the diagnostic of HealthCheckState from end to end, with test doubles only where it would
// leave the machine. OwnChecker puts a DataIntegrityChecker behind the interface the state
// expects, and WiredConnectivity reports a fixed ethernet connection. The test first writes a book
// and its words with plain SQL, then takes the app's own collaborators, swaps the three network
// probes for ones aimed at the local peers, and reads the item states once the run has ended.
class WiredConnectivity : public ConnectivityService {
 public:
  Task<std::vector<ConnectionKind>> activeConnections() override { co_return std::vector{ConnectionKind::ethernet}; }
};

// Owns its checker, so the collaborators live as long as the state that shares this object. The
// probes set in the test refer to its local variables, which must outlive every run.
class OwnChecker final : public HealthChecker {
 public:
  explicit OwnChecker(DataIntegrityChecker::Collaborators c) : checker(std::move(c)) {}
  Task<IntegrityCheckResult> performUserCheck(std::string userId, DataIntegrityChecker::Progress onProgress) override {
    co_return co_await checker.performUserCheck(std::move(userId), std::move(onProgress));
  }
  Task<IntegrityFixResult> autoFix(IntegrityCheckResult result, std::string userId) override {
    co_return co_await checker.autoFix(std::move(result), std::move(userId));
  }
  DataIntegrityChecker checker;
};

class HealthCheckRealChecker : public test::DbFileTest {
 protected:
  // Waits for the connection, then runs the statement on it, so the rows are in place before the
  // next line.
  void exec(const std::string& sql) { test::runUntilComplete(MyDatabase::instance()->connection())->exec(sql); }
};

TEST_F(HealthCheckRealChecker, ADuplicatedBookWordFailsItsItemAndSpeechFailsOnLinux) {
  VOKRA_REQUIRE_SOCKET_PEER();
  test::SocketPeer peer;
  auto env = std::make_shared<test::FakeSocketEnvironment>(peer.url());
  SocketIoClient socket(env);
  NetworkUtil network(std::make_shared<WiredConnectivity>());

  // The word count of 3 equals the number of entries added below, which lets the count item pass;
  // the duplicate is the only defect planted in this book.
  exec("INSERT INTO dicts (id, name, owner_id, is_ready, is_shared, visible, word_count, popularity_limit, editable, "
       "deletable, create_time, update_time) VALUES ('mine', '我的书', 'u1', 1, 0, 1, 3, 0, 1, 1, 1709251200, 1709251200)");
  // Two entries of one spell: the book lists "apple" twice.
  for (auto [id, spell] : {std::pair{"apple", "apple"}, std::pair{"pear", "pear"}, std::pair{"apple2", "apple"}}) {
    exec(std::string("INSERT INTO words (id, popularity, spell, create_time, update_time) VALUES ('") + id + "', 1, '" +
         spell + "', 1, 1)");
  }
  int seq = 0;
  for (const char* w : {"apple", "pear", "apple2"}) {
    // Positions run 1, 2, 3 without a gap, so the position item has nothing to report.
    exec(std::string("INSERT INTO dict_words (dict_id, word_id, seq, unit, create_time, update_time) VALUES ('mine', '") +
         w + "', " + std::to_string(++seq) + ", 0, 1709251200, 1709251200)");
  }

  // Starts from the app's set, so whatever is not replaced below is the code the app runs.
  auto c = DataIntegrityChecker::appCollaborators();
  c.scheduler = nullptr;  // no pauses between the steps
  // These probes capture locals by reference. That holds because the diagnostic is awaited to its
  // end within this function.
  c.checkNetworkConnectivity = [&](IntegrityCheckResult& r, const std::string&) {
    return probeNetworkConnectivity(r, network);
  };
  c.checkBackendServer = [&](IntegrityCheckResult& r, const std::string&) {
    return probeBackendServer(r, server.baseUrl());
  };
  c.checkGameServer = [&](IntegrityCheckResult& r, const std::string&) {
    return probeGameServer(r, socket, Scheduler::mainLoop());
  };
  // The user is the owner of the book inserted above; its words are looked up under this id.
  auto state = HealthCheckState::create({.checker = std::make_shared<OwnChecker>(std::move(c)),
                                         .userId = [] { return std::optional<std::string>("u1"); }});
  test::runUntilComplete(state->runDiagnostic(), 30s);

  ASSERT_TRUE(state->lastResult());
  const auto& result = *state->lastResult();
  // The message after `<<` is evaluated only on failure, so `front` is never called on an empty
  // list.
  EXPECT_TRUE(result.errors.empty()) << result.errors.front();
  EXPECT_EQ(state->status(13), HealthItemStatus::failed);
  const auto duplicates = state->issuesOf(cat::duplicateDictWord);
  ASSERT_FALSE(duplicates.empty());
  EXPECT_NE(duplicates[0].description.find("apple"), std::string::npos) << duplicates[0].description;
  EXPECT_EQ(state->status(12), HealthItemStatus::failed);
  for (int id : {1, 2, 9, 10, 11}) EXPECT_EQ(state->status(id), HealthItemStatus::passed) << id;
  EXPECT_FALSE(state->healthy());
  // Items 12 and 13 give at least two problems; a lower bound leaves room for an item that reports
  // several.
  EXPECT_GE(state->problemCount(), 2);
  // The game server probe must give back its hold on the shared socket.
  EXPECT_EQ(socket.referenceCount(), 0);
}

}  // namespace
}  // namespace vokra

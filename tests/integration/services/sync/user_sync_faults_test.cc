// The user-data sync under network and clock faults, with the app's own phases against the model of
// the app server: a learner's word learned on this device and another learned on a second device.
// Whatever goes wrong in the first run, at most two clean runs later nothing is lost: each side has
// both words, the device's row was counted once, the change log is empty and the versions agree.

#include <gtest/gtest.h>

#include <functional>

#include "app/api/api.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/user_sync.h"
#include "app/services/sync/sync_upload.h"
#include "app/services/sync/user_db_sync.h"
#include "app/util/app_clock.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;
using test::FakeSyncServer;
using test::runUntilComplete;

LearningWord faultWord(const std::string& wordId, std::int64_t learnedTimes) {
  LearningWord w;
  w.userId = "u1";
  w.wordId = wordId;
  w.addDay = 1;
  w.addTime = DateTime::parse("2025-03-01T08:00:00");
  w.learningOrder = 1;
  w.isTodayNewWord = false;
  w.learnedTimes = learnedTimes;
  w.createTime = w.addTime;
  w.updateTime = w.addTime;
  return w;
}

struct FaultCase {
  const char* name;
  std::function<void(FakeSyncServer&, test::FakeServerSession&)> arrange;
  bool firstRunFails = true;
  std::chrono::microseconds clockOffset{0};
};

class UserSyncFaults : public test::DbFileTest, public testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    test::DbFileTest::SetUp();
    exec("INSERT INTO dicts (id, name, owner_id, is_ready, is_shared, visible, word_count, popularity_limit, "
         "editable, deletable, create_time, update_time) VALUES "
         "('raw', '生词本', 'u1', 1, 0, 1, 0, 0, 1, 0, 1709251200, 1709251200), "
         "('mastered', '已掌握', 'u1', 1, 0, 1, 0, 0, 1, 0, 1709251200, 1709251200)");
  }
  void TearDown() override {
    AppClock::setOffsetForTesting(0us);
    test::DbFileTest::TearDown();
  }
  void exec(const std::string& sql) { runUntilComplete(MyDatabase::instance()->connection())->exec(sql); }
  Task<void> syncOnce() {
    UserDbSync::Collaborators c;
    c.database = [] { return MyDatabase::instance(); };
    c.endpoints = [] { return SyncEndpoints(*Api::client()); };
    c.phases = makeAppUserDataSyncPhases();
    c.readStringList = [](const std::string&) { return std::optional<std::vector<std::string>>(); };
    c.writeStringList = [](std::string, std::vector<std::string>) -> Task<void> { co_return; };
    c.handleDatabaseError = [](std::exception_ptr, std::string) -> Task<void> { co_return; };
    UserDbSync sync(std::move(c));
    co_await sync.syncUserDb("u1");
  }
  // Runs the sync; a failure is what the scenario may cause.
  bool runSync() {
    try {
      runUntilComplete(syncOnce(), 20s);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  std::string localVersion() { return scalar("SELECT version FROM user_db_versions WHERE user_id = 'u1'"); }

  FakeSyncServer model{server};
};

std::vector<FaultCase> faultCases() {
  auto replyOnce = [](const char* path, FakeReply reply) {
    return [path, reply](FakeSyncServer& m, test::FakeServerSession&) { m.scriptNext(path, reply); };
  };
  // The model stores the batch; then its answer is lost.
  auto afterStoring = [](std::function<void(FakeReply&)> spoil) {
    return [spoil](FakeSyncServer& m, test::FakeServerSession&) {
      auto first = std::make_shared<bool>(true);
      m.shape("/syncUserDb2Back.do", [first, spoil](FakeReply& r) {
        if (std::exchange(*first, false)) spoil(r);
      });
    };
  };
  return {
      {"HTTP 500 on the version", replyOnce("/getUserDbVersion.do", FakeReply::withStatus(500))},
      {"HTTP 500 on the logs", replyOnce("/getUserDbLogsFromVersion.do", FakeReply::withStatus(500))},
      {"HTTP 500 on the upload", replyOnce("/syncUserDb2Back.do", FakeReply::withStatus(500))},
      {"upload answer cut before the server stored it", replyOnce("/syncUserDb2Back.do", FakeReply::dropped(1024, 10))},
      {"upload answer cut after the server stored it",
       afterStoring([](FakeReply& r) { r = FakeReply::dropped(1024, 10); })},
      {"upload answer slower than the time-out after storing: the batch is delivered twice",
       [](FakeSyncServer& m, test::FakeServerSession& s) {
         s.env().httpTimeouts.receive = 150ms;
         auto first = std::make_shared<bool>(true);
         m.shape("/syncUserDb2Back.do", [first](FakeReply& r) {
           if (std::exchange(*first, false)) r.after(800ms);
         });
       }},
      {"slow answers within the time-out",
       [](FakeSyncServer& m, test::FakeServerSession&) {
         for (const char* path : {"/getUserDbVersion.do", "/getUserDbLogsFromVersion.do", "/syncUserDb2Back.do"})
           m.shape(path, [](FakeReply& r) { r.after(200ms); });
       },
       false},
      {"device clock 2 h ahead", [](FakeSyncServer&, test::FakeServerSession&) {}, false, std::chrono::hours(2)},
      {"device clock 2 h behind", [](FakeSyncServer&, test::FakeServerSession&) {}, false, -std::chrono::hours(2)},
  };
}

TEST_P(UserSyncFaults, NothingIsLost) {
  const FaultCase& c = GetParam();
  AppClock::setOffsetForTesting(std::chrono::duration_cast<std::chrono::microseconds>(c.clockOffset));

  // Learned here, and on the second device.
  runUntilComplete(MyDatabase::instance()->dao<LearningWordsDao>().saveEntity(faultWord("here", 3), true));
  const LearningWord there = faultWord("there", 5);
  model.addUserLog("u1", "INSERT", "learning_word", recordIdOf(there), there.toJson());
  c.arrange(model, session);

  EXPECT_EQ(runSync(), !c.firstRunFails);
  for (int clean = 0; clean < 2 && scalar("SELECT COUNT(*) FROM user_db_logs") != "0"; ++clean) runSync();
  // Whatever the last run fetched: one more finds nothing new.
  runSync();

  EXPECT_EQ(scalar("SELECT group_concat(word_id || ':' || learned_times) FROM "
                   "(SELECT * FROM learning_words ORDER BY word_id)"),
            "here:3,there:5");
  const json up = model.userRow("u1", "learning_word", "u1-here");
  ASSERT_TRUE(up.is_object());
  EXPECT_EQ(up.value("learnedTimes", 0), 3);
  EXPECT_TRUE(model.userRow("u1", "learning_word", "u1-there").is_object());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "0");
  EXPECT_EQ(localVersion(), std::to_string(model.userVersion("u1")));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, UserSyncFaults, testing::ValuesIn(faultCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           std::string name;
                           for (char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
}  // namespace vokra

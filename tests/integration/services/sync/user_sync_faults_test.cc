// The user-data sync under network and clock faults, with the app's own phases against the model of
// the app server: a learner's word learned on this device and another learned on a second device.
// Besides, records of several synced tables changed on both sides, the newer change on either. Whatever
// goes wrong in the first run, at most two clean runs later nothing is lost: each side has both words,
// a record changed on both holds the newer change on both, the device's row was counted once, the
// change log is empty and the versions agree.

#include <gtest/gtest.h>

#include <functional>

#include "app/api/api.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/dao/user_wrong_words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/user_sync.h"
#include "app/services/sync/sync_upload.h"
#include "app/services/sync/user_db_sync.h"
#include "app/util/app_clock.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/loop.h"
#include "tests/support/user_sync_collaborators.h"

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

// A record changed here and on the second device: `value` is the changed field's value.
struct BothSides {
  const char* name;
  const char* serverTable;
  const char* field;  // the field in the server's row
  std::string recordId;
  std::function<Task<void>(std::int64_t value)> saveHere;  // logged for upload
  std::function<json(std::int64_t value)> serverRow;
  std::string localSql;  // the field's value in the local row
};

std::vector<BothSides> bothSidesRecords(MyDatabase& db) {
  std::vector<BothSides> out;
  for (const char* w : {"both-a", "both-b"}) {
    const LearningWord probe = faultWord(w, 0);
    out.push_back({"learning word", "learning_word", "learnedTimes", recordIdOf(probe),
                   [&db, w](std::int64_t v) { return db.dao<LearningWordsDao>().saveEntity(faultWord(w, v), true); },
                   [w](std::int64_t v) { return faultWord(w, v).toJson(); },
                   std::string("SELECT learned_times FROM learning_words WHERE word_id = '") + w + "'"});
  }
  auto wrong = [](const std::string& w, std::int64_t v) {
    UserWrongWord r;
    r.userId = "u1", r.wordId = w, r.wrongCount = v, r.inWrongBook = true;
    r.createTime = r.updateTime = DateTime::parse("2025-03-01T08:00:00");
    return r;
  };
  auto stat = [](const std::string& day, std::int64_t v) {
    UserStudyDailyStat r;
    r.userId = "u1", r.date = DateTime::parse(day), r.studySeconds = 600, r.reviewCount = v;
    r.createTime = r.updateTime = DateTime::parse("2025-03-01T08:00:00");
    return r;
  };
  for (const char* w : {"wrong-a", "wrong-b"})
    out.push_back({"wrong word", "user_wrong_word", "wrongCount", recordIdOf(wrong(w, 0)),
                   [&db, wrong, w](std::int64_t v) { return db.dao<UserWrongWordsDao>().saveEntity(wrong(w, v), true); },
                   [wrong, w](std::int64_t v) { return wrong(w, v).toJson(); },
                   std::string("SELECT wrong_count FROM user_wrong_words WHERE word_id = '") + w + "'"});
  for (const char* day : {"2025-03-03T00:00:00", "2025-03-04T00:00:00"})
    out.push_back({"daily stat", "user_study_daily_stat", "reviewCount", recordIdOf(stat(day, 0)),
                   [&db, stat, day](std::int64_t v) {
                     return db.dao<UserStudyDailyStatsDao>().saveEntity(stat(day, v), true);
                   },
                   [stat, day](std::int64_t v) { return stat(day, v).toJson(); },
                   "SELECT review_count FROM user_study_daily_stats WHERE date = " +
                       std::to_string(DateTime::parse(day).millisecondsSinceEpoch() / 1000)});
  return out;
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
    UserDbSync::Collaborators c = test::appUserSyncCollaborators();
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
         // Wide enough that the other answers of a loaded (or sanitized) run still come in time.
         s.env().httpTimeouts.receive = 600ms;
         auto first = std::make_shared<bool>(true);
         m.shape("/syncUserDb2Back.do", [first](FakeReply& r) {
           if (std::exchange(*first, false)) r.after(2000ms);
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
  // Of each table's two records, the first changed later here, the second later there.
  const auto both = bothSidesRecords(*MyDatabase::instance());
  const std::int64_t nowMs = AppClock::now().millisecondsSinceEpoch();
  constexpr std::int64_t kDayMs = 86400000;
  for (std::size_t i = 0; i < both.size(); ++i) {
    const auto& b = both[i];
    const bool thereNewer = i % 2 == 1;
    runUntilComplete(b.saveHere(10 + static_cast<std::int64_t>(i)));
    model.addUserLog("u1", "INSERT", b.serverTable, b.recordId, b.serverRow(20 + static_cast<std::int64_t>(i)),
                     nowMs + (thereNewer ? kDayMs : -kDayMs));
  }
  c.arrange(model, session);

  EXPECT_EQ(runSync(), !c.firstRunFails);
  for (int clean = 0; clean < 2 && scalar("SELECT COUNT(*) FROM user_db_logs") != "0"; ++clean) runSync();
  // Whatever the last run fetched: one more finds nothing new.
  runSync();

  EXPECT_EQ(scalar("SELECT group_concat(word_id || ':' || learned_times) FROM "
                   "(SELECT * FROM learning_words WHERE word_id IN ('here', 'there') ORDER BY word_id)"),
            "here:3,there:5");
  for (std::size_t i = 0; i < both.size(); ++i) {
    const auto& b = both[i];
    SCOPED_TRACE(std::string(b.name) + " " + b.recordId);
    const std::int64_t picked = (i % 2 == 1 ? 20 : 10) + static_cast<std::int64_t>(i);
    EXPECT_EQ(scalar(b.localSql), std::to_string(picked)) << "here";
    const json row = model.userRow("u1", b.serverTable, b.recordId);
    ASSERT_TRUE(row.is_object()) << "there";
    EXPECT_EQ(row.value(b.field, std::int64_t{-1}), picked) << "there";
  }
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

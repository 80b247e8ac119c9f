// The change-log and version DAOs on a real database file: reading the pending changes, deleting
// them by id in chunks of bound parameters, refusing a duplicate entry, and the version per user.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "app/db/dao/change_log_daos.h"
#include "app/db/db.h"
#include "app/util/app_clock.h"
#include "tests/support/db_file_test.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using test::runUntilComplete;

const DateTime kChangeLogT0 = DateTime::fromMillisecondsSinceEpoch(1709596800000LL);  // 2024-03-05 08:00 at UTC+8

// Builds an entry whose defaults leave the id as the one difference between calls. `minutes` moves
// both times together, which lets a test set the order of the changes apart from the order of the
// inserts.
UserDbLog entry(std::string id, std::string user = "u1", std::string recordId = "r1", int minutes = 0) {
  const DateTime at = kChangeLogT0.add(std::chrono::minutes(minutes));
  return UserDbLog{.id = id,
                   .operate = "INSERT",
                   .recordId = recordId,
                   .record = "{}",
                   .tblName = "learningWords",
                   .userId = user,
                   .version = 0,
                   .createTime = at,
                   .updateTime = at};
}

// The delete statements run on a connection while it lives: the number of bound ids of each.
class DeleteTrace {
 public:
  // SQLite keeps `this` as the callback's context, so the trace must not be moved and must end
  // before the connection does. A connection has one trace callback, so a second trace on it would
  // replace the first.
  explicit DeleteTrace(SQLite::Database& db) : _handle(db.getHandle()) {
    sqlite3_trace_v2(_handle, SQLITE_TRACE_STMT, &DeleteTrace::onStatement, this);
  }
  // An empty mask and a null callback unhook the trace; otherwise the next statement would call
  // into a destroyed object.
  ~DeleteTrace() { sqlite3_trace_v2(_handle, 0, nullptr, nullptr); }
  std::vector<long> boundIds;

 private:
  // For this event the last argument is the SQL text before values are filled in, so the
  // placeholders are still question marks and counting them gives the number of bound ids. An id
  // spliced into the text would lower the count.
  static int onStatement(unsigned, void* self, void*, void* sql) {
    const std::string text = static_cast<const char*>(sql);
    if (text.rfind("DELETE FROM \"user_db_logs\"", 0) == 0) {
      static_cast<DeleteTrace*>(self)->boundIds.push_back(std::count(text.begin(), text.end(), '?'));
    }
    return 0;
  }
  sqlite3* _handle;
};

class ChangeLogDaos : public test::DbFileTest {
 protected:
  // The base set-up has to run first, as it prepares the place the file is opened in. The
  // connection is opened here so that tests can use `c` directly.
  void SetUp() override {
    DbFileTest::SetUp();
    db = MyDatabase::instance();
    c = runUntilComplete(db->connection());
  }
  UserDbLogsDao& logs() { return db->dao<UserDbLogsDao>(); }
  // The inner query sorts the ids before they are joined, as group_concat promises no order of its
  // own.
  std::string ids() { return scalar("SELECT group_concat(id) FROM (SELECT id FROM user_db_logs ORDER BY id)"); }

  std::shared_ptr<MyDatabase> db;
  // A plain pointer obtained from `db`, which has to stay open for as long as this is used.
  SQLite::Database* c = nullptr;
};

TEST_F(ChangeLogDaos, IdsAreDeletedInChunksOfFourHundredBoundIds) {
  std::vector<std::string> doomed;
  {
    // One transaction around the thousand inserts saves a commit to disk for each of them. Leaving
    // the block without commit() would roll them back.
    SQLite::Transaction bulk(*c);
    for (int i = 0; i < 1000; ++i) {
      doomed.push_back("id" + std::to_string(i));
      runUntilComplete(logs().insertEntity(entry(doomed.back())));
    }
    bulk.commit();
  }
  runUntilComplete(logs().insertEntity(entry("kept")));
  // This brings the list to 1001 ids, hence 400 + 400 + 201 below. Run as SQL, it would empty the
  // table and take "kept" with it.
  doomed.push_back("id'); DELETE FROM user_db_logs; --");  // an id is a value, never SQL

  // Hooked up after the inserts, so it sees the deletion alone.
  DeleteTrace trace(*c);
  runUntilComplete(logs().deleteUserDbLogsByIds(doomed));
  EXPECT_EQ(trace.boundIds, (std::vector<long>{400, 400, 201}));
  EXPECT_EQ(ids(), "kept");

  trace.boundIds.clear();
  runUntilComplete(logs().deleteUserDbLogsByIds({}));
  EXPECT_TRUE(trace.boundIds.empty()) << "an empty list runs no statement";
}

TEST_F(ChangeLogDaos, PendingChangesAreReadInTheOrderTheyWereMade) {
  // Inserted as b, a, c with minutes 5, 1 and 9: time order gives "abc", insertion order would
  // give "bac". The entry of u2 must not show up in the list of u1.
  runUntilComplete(logs().insertEntity(entry("b", "u1", "r1", 5)));
  runUntilComplete(logs().insertEntity(entry("a", "u1", "r1", 1)));
  runUntilComplete(logs().insertEntity(entry("c", "u1", "r2", 9)));
  runUntilComplete(logs().insertEntity(entry("d", "u2", "r1", 20)));

  std::string order;
  for (const auto& e : runUntilComplete(logs().getUserDbLogs("u1"))) order += e.id;
  EXPECT_EQ(order, "abc");
  // For record r1, u1 has a at minute 1 and b at minute 5, so b is the latest. The entry d at
  // minute 20 is later still but belongs to u2, so a lookup that ignored the user would return it.
  EXPECT_EQ(runUntilComplete(logs().getLatestLog("u1", "learningWords", "r1"))->id, "b");
  // The same user and record under another table name give an empty result and no error.
  EXPECT_FALSE(runUntilComplete(logs().getLatestLog("u1", "learningLogs", "r1")));

  // Keeps the id and both times and changes the operation and the record, so the comparison of
  // whole entries shows that both were written and nothing else moved.
  auto rewritten = entry("a", "u1", "r1", 1);
  rewritten.operate = "UPDATE";
  rewritten.record = R"({"x":1})";
  runUntilComplete(logs().updateEntity(rewritten));
  EXPECT_EQ(*runUntilComplete(logs().getUserDbLogById("a")), rewritten);

  // A duplicate id is no error for the caller: the stored entry stays and the user is told.
  runUntilComplete(logs().insertEntity(entry("a", "u9", "other")));
  EXPECT_EQ(*runUntilComplete(logs().getUserDbLogById("a")), rewritten);
  EXPECT_EQ(session.toasts().texts(ToastType::error), (std::vector<std::string>{"不能重复创建用户db日志"}));
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "4");

  // Clears one user's entries and leaves the other's, so d remains.
  runUntilComplete(logs().deleteUserDbLogs("u1"));
  EXPECT_EQ(ids(), "d");
}

TEST_F(ChangeLogDaos, TheVersionRowIsMadeByTheFirstSaveAndOverwrittenLater) {
  auto& versions = db->dao<UserDbVersionsDao>();
  EXPECT_FALSE(runUntilComplete(versions.getUserDbVersionByUserId("u1")));
  runUntilComplete(
      versions.saveEntity(UserDbVersion{.userId = "u1", .version = 7, .createTime = kChangeLogT0, .updateTime = kChangeLogT0}));
  // Both times move by two hours, so the comparison below shows that a save replaces the whole
  // row, its create time included. The count of 2 then means one row for each user.
  const DateTime later = kChangeLogT0.add(std::chrono::hours(2));
  runUntilComplete(
      versions.saveEntity(UserDbVersion{.userId = "u1", .version = 9, .createTime = later, .updateTime = later}));
  runUntilComplete(
      versions.saveEntity(UserDbVersion{.userId = "u2", .version = 1, .createTime = kChangeLogT0, .updateTime = kChangeLogT0}));
  EXPECT_EQ(*runUntilComplete(versions.getUserDbVersionByUserId("u1")),
            (UserDbVersion{.userId = "u1", .version = 9, .createTime = later, .updateTime = later}));
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_versions"), "2");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "0") << "versions are never change-logged";
}

}  // namespace
}  // namespace vokra

// The one savepoint guard under its three forms: the synchronous transaction, the savepoint of a group
// of writes and the asynchronous transaction, nested in one another on a real file.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "app/db/db.h"
#include "app/db/table/savepoint.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using test::runUntilComplete;

namespace {

class Savepoints : public testing::Test {
 public:
  void SetUp() override { c = runUntilComplete(database.connection()); }

  std::string names() {
    SQLite::Statement st(*c, "SELECT group_concat(name) FROM (SELECT name FROM local_params WHERE name NOT IN "
                             "('isDarkMode', 'audit_columns_backfilled_v42') ORDER BY name)");
    st.executeStep();
    return st.getColumn(0).isNull() ? "" : st.getColumn(0).getString();
  }
  void put(const std::string& name) {
    SQLite::Statement st(*c, "INSERT INTO local_params (name, value) VALUES (?, '1')");
    st.bind(1, name);
    st.exec();
  }

  test::TempDir dir;
  MyDatabase database{MyDatabase::fileOpener(dir.file("db.sqlite"))};
  SQLite::Database* c = nullptr;
};

Task<void> outerWithSynchronousInner(Savepoints* t, bool innerCommits) {
  t->put("async");
  {
    ScopedTransaction inner(*t->c);
    t->put("sync");
    {
      db::ScopedSavepoint group(*t->c, "group");
      t->put("group");  // never released: rolled back with the guard
    }
    if (innerCommits) inner.commit();
  }
  co_return;
}

TEST_F(Savepoints, EachLevelUndoesOnlyItsOwnWork) {
  runUntilComplete(database.transaction(&outerWithSynchronousInner, this, false));
  EXPECT_EQ(names(), "async");
  EXPECT_FALSE(db::inTransaction(*c));

  c->exec("DELETE FROM local_params WHERE name = 'async'");
  runUntilComplete(database.transaction(&outerWithSynchronousInner, this, true));
  EXPECT_EQ(names(), "async,sync");

  // Outside a transaction a group of writes opens its own, and a synchronous one commits by itself.
  {
    db::ScopedSavepoint group(*c, "group");
    put("alone");
    EXPECT_TRUE(db::inTransaction(*c));
    group.release();
  }
  EXPECT_FALSE(db::inTransaction(*c));
  EXPECT_EQ(names(), "alone,async,sync");
}

Task<void> repeatedScopesInsideATransaction(Savepoints* t, db::RepeatedSavepoint* entry) {
  t->put("outer");
  for (const char* name : {"kept1", "dropped", "kept2"}) {
    auto scope = entry->begin();
    t->put(name);
    if (std::string_view(name) != "dropped") scope.release();
  }
  co_return;
}

// One savepoint name used unit after unit: each unit undoes only its own writes, inside a transaction
// or as a transaction of its own, however many came before it.
TEST_F(Savepoints, ARepeatedSavepointUndoesOnlyTheUnitThatWasNotReleased) {
  db::RepeatedSavepoint entry(*c, "entry");
  runUntilComplete(database.transaction(&repeatedScopesInsideATransaction, this, &entry));
  EXPECT_EQ(names(), "kept1,kept2,outer");
  EXPECT_FALSE(db::inTransaction(*c));

  for (int round = 0; round < 3; ++round) {
    {
      auto scope = entry.begin();
      EXPECT_TRUE(db::inTransaction(*c)) << "outside a transaction a unit opens its own";
      put("alone" + std::to_string(round));
      if (round != 1) scope.release();
    }
    EXPECT_FALSE(db::inTransaction(*c)) << round;
  }
  EXPECT_EQ(names(), "alone0,alone2,kept1,kept2,outer");

  // A unit whose write fails is undone by the caller's own rollback, and the next unit is unaffected.
  {
    auto scope = entry.begin();
    put("partial");
    EXPECT_THROW(put("partial"), SQLite::Exception) << "the name is the table's key";
  }
  {
    auto scope = entry.begin();
    put("after");
    scope.release();
  }
  EXPECT_EQ(names(), "after,alone0,alone2,kept1,kept2,outer");
}

Task<void> closesTheDatabase(MyDatabase* database) {
  database->close();
  throw std::runtime_error("closed under the work");
  co_return;
}

TEST_F(Savepoints, ATransactionWhoseDatabaseWasClosedUnderItEndsWithTheBodysError) {
  EXPECT_THROW(runUntilComplete(database.transaction(&closesTheDatabase, &database)), std::runtime_error);
  EXPECT_TRUE(database.isClosed());
}

}  // namespace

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

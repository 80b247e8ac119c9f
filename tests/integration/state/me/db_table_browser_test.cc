// The administrator's table viewer over a real database file: secret columns never show their value,
// only the file's own tables are read, and a table shows at most its first 500 rows.
#include "app/state/me/db_table_browser.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "tests/integration/services/user/user_test_base.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Writes rows through the app's tables and through plain SQL, then reads them back with the viewer
// to check which tables it lists, what text a cell becomes and where reading stops. A browser is
// built anew for each call, because the database it needs exists only after SetUp. Rows come back
// as lists of texts, so cells are located by the position of their column name.
class DbTableBrowserTest : public test::UserFileTest {
 protected:
  std::size_t columnOf(const DbTableRows& rows, const std::string& name) {
    const auto it = std::find(rows.columns.begin(), rows.columns.end(), name);
    EXPECT_NE(it, rows.columns.end()) << name;
    return static_cast<std::size_t>(it - rows.columns.begin());
  }
  // Over the case's own database, made by SetUp.
  DbTableBrowser browser() { return DbTableBrowser(db); }
};

TEST_F(DbTableBrowserTest, TheUsersPasswordIsMaskedAndOtherValuesShowAsText) {
  auto withPassword = userRow("u1");
  withPassword.password = "s3cret-token";
  withPassword.email = "a@b.c";
  db->users().insert(withPassword);
  db->users().insert(userRow("u2"));  // no password: NULL stays NULL

  const auto names = runUntilComplete(browser().tableNames());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "users"), names.end());
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("sqlite_", 0) == 0; }), 0);

  const auto rows = runUntilComplete(browser().readTable("users"));
  ASSERT_EQ(rows.rows.size(), 2u);
  const auto id = columnOf(rows, "id"), password = columnOf(rows, "password"), email = columnOf(rows, "email");
  for (const auto& row : rows.rows) {
    // Searches the whole row, so the secret may not turn up under another column either.
    for (const auto& cell : row) EXPECT_EQ(cell.find("s3cret"), std::string::npos);
    if (row[id] == "u1") {
      EXPECT_EQ(row[password], DbTableBrowser::kMaskedText);
      EXPECT_EQ(row[email], "a@b.c");
    } else {
      EXPECT_EQ(row[password], DbTableBrowser::kNullText);
    }
  }
}

TEST_F(DbTableBrowserTest, OnlyTheFilesTablesAreReadAndAtMostFiveHundredRows) {
  // Doubled quotes stand for one, so the table is called odd "name. Reading it works only if the
  // viewer quotes the name correctly.
  SQLite::Statement(*c, "CREATE TABLE \"odd \"\"name\" (n INTEGER, b BLOB)").exec();
  SQLite::Statement insert(*c, "INSERT INTO \"odd \"\"name\" VALUES (?, x'0102')");
  // 620 rows against a limit of 500 leave 120 that must not be returned.
  for (int i = 0; i < 620; ++i) {
    insert.bind(1, i);
    insert.exec();
    insert.reset();
  }
  const auto rows = runUntilComplete(browser().readTable("odd \"name"));
  EXPECT_EQ(rows.columns, (std::vector<std::string>{"n", "b"}));
  ASSERT_EQ(rows.rows.size(), static_cast<std::size_t>(DbTableBrowser::kRowLimit));
  // A blob shows its length instead of its content: x'0102' has two bytes.
  EXPECT_EQ(rows.rows[0][1], "<2 bytes>");

  // One name smuggles in a second statement, one is SQLite's own table and one does not exist. All
  // are refused with the same exception.
  for (const char* bad : {"users; DROP TABLE users", "sqlite_master", "no_such_table"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(runUntilComplete(browser().readTable(bad)), std::invalid_argument);
  }
  // Asks the file directly whether the users table outlived the DROP in the first name.
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'users'"), "1");
}

}  // namespace
}  // namespace vokra

// Bookmarks over a real database file: one row per user and list name, the first save's id and create
// time kept, unknown users refused, reading without a session refused.

#include <gtest/gtest.h>

#include "app/services/user/bookmark_bo.h"
#include "tests/integration/services/user/user_test_base.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Runs BookmarkBo against the fixture's database and checks the returned results, the rows read
// back with SQL and the change log. A save names its user explicitly, while a read takes the user
// from the session, so a test logs in before it reads but can save for a second user without
// switching sessions. Sync requests only raise a counter here.
class BookmarkBoTest : public test::UserFileTest {
 protected:
  int syncs = 0;
  BookmarkBo bo{{.database = [] { return MyDatabase::instance(); }, .requestSync = [this] { ++syncs; }}};
};

TEST_F(BookmarkBoTest, ASecondSaveKeepsTheFirstIdAndCreateTime) {
  logIn(userRow("u1"));
  EXPECT_TRUE(runUntilComplete(bo.saveBookMark("learning", "apple", 3, "u1", "ORIGINAL")).success);
  // Both columns go into one string, so the later comparison fails if either the id or the create
  // time changes.
  const std::string first = scalar("SELECT id || ' ' || create_time FROM book_marks");
  // Sets the app clock to two hours after kNow, whatever the real time is; without the jump both
  // saves could carry the same time and update_time could not be told from create_time.
  AppClock::setOffsetForTesting(test::kNow.add(std::chrono::hours(2)).difference(DateTime::now()));
  const auto r = runUntilComplete(bo.saveBookMark("learning", "pear", 9, "u1", "RANDOM"));
  EXPECT_EQ(r.msg, "保存成功");
  EXPECT_EQ(scalar("SELECT count(*) FROM book_marks"), "1");
  EXPECT_EQ(scalar("SELECT id || ' ' || create_time FROM book_marks"), first);
  EXPECT_NE(scalar("SELECT update_time FROM book_marks"), scalar("SELECT create_time FROM book_marks"));
  // The pending change carries the latest values.
  const std::string id = scalar("SELECT id FROM book_marks");
  EXPECT_EQ(changeLogSummary(), "INSERT bookMarks " + id);
  EXPECT_EQ(record(id).value("spell", ""), "pear");
  EXPECT_EQ(syncs, 2);

  const auto read = runUntilComplete(bo.getBookMark("learning"));
  ASSERT_TRUE(read.data);
  EXPECT_EQ(read.data->toString(), (BookMarkVo{.bookMarkName = "learning", .position = 9, .spell = "pear", .sortAlg = "RANDOM"}).toString());
  // A name without a row is a success with empty data, not an error, so callers must test data
  // before they use it.
  const auto missing = runUntilComplete(bo.getBookMark("never saved"));
  EXPECT_TRUE(missing.success);
  EXPECT_EQ(missing.msg, "获取成功");
  EXPECT_FALSE(missing.data);
}

TEST_F(BookmarkBoTest, UnknownUsersAndMissingSessionsAreRefused) {
  const auto unknown = runUntilComplete(bo.saveBookMark("learning", "apple", 3, "ghost", "ORIGINAL"));
  EXPECT_EQ(unknown.code, "ERROR");
  EXPECT_EQ(unknown.msg, "用户不存在");
  EXPECT_EQ(scalar("SELECT count(*) FROM book_marks"), "0");
  EXPECT_EQ(syncs, 0);
  const auto loggedOut = runUntilComplete(bo.getBookMark("learning"));
  EXPECT_EQ(loggedOut.code, "ERROR");
  EXPECT_EQ(loggedOut.msg, "用户未登录");
}

TEST_F(BookmarkBoTest, MarksOfOtherUsersAndNamesStayApart) {
  logIn(userRow("u1"));
  db->users().insert(userRow("u2"));
  runUntilComplete(bo.saveBookMark("learning", "apple", 3, "u1", "ORIGINAL"));
  runUntilComplete(bo.saveBookMark("learning", "kiwi", 5, "u2", "ORIGINAL"));
  runUntilComplete(bo.saveBookMark("wrong", "plum", 1, "u1", "ORIGINAL"));
  EXPECT_EQ(scalar("SELECT count(*) FROM book_marks"), "3");
  // With u1 logged in the answer must be apple, not the kiwi that u2 saved under the same list
  // name.
  EXPECT_EQ(runUntilComplete(bo.getBookMark("learning")).data->spell, "apple");
}

}  // namespace
}  // namespace vokra

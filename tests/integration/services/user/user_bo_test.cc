// The user business object over a real database file and the fake app server: the current user with
// its daily reset, the account deletion, the profile change, the word error report and the day
// statuses of the last 30 business days.

#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

#include "app/db/dao/user_activity_daos.h"
#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/services/user/user_bo.h"
#include "app/services/user/user_helper.h"
#include "tests/integration/services/user/user_test_base.h"

namespace vokra {
namespace {

using test::FakeReply;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Exercises UserBo with a real database file and scripted server replies, checking the result, the
// stored rows, the session globals and the remembered user id together. The deletion tests fill
// the account's tables with seed(), run the call, and compare row counts or a whole database dump
// before and after. seed() writes no users row: that one comes from logIn() or a direct insert.
// Other tests write rows directly and let the business object derive flags and day statuses from
// them.
class UserBoTest : public test::UserFileTest {
 protected:
  UserBo bo;

  // A row in every table the account deletion empties, a learning log it keeps, and two books.
  void seed(const std::string& u) {
    const DateTime t = DateTime::local(2026, 12, 10, 9, 0);
    db->learningDicts().insert(LearningDict{.userId = u, .dictId = "d", .isPrivileged = false, .fetchMastered = false, .createTime = t});
    db->learningWords().insert(LearningWord{.userId = u, .wordId = "w", .addDay = 1, .addTime = t, .learningOrder = 1, .createTime = t, .updateTime = t});
    db->userWrongWords().insert(UserWrongWord{.userId = u, .wordId = "w", .createTime = t});
    db->dakas().insert(Daka{.userId = u, .forLearningDate = DateTime::local(2026, 12, 10), .createTime = t, .updateTime = t});
    // Ids carry the user id as a suffix, so two users can be seeded into the same database without
    // clashing keys.
    db->userOpers().insert(UserOper{.id = "op-" + u, .userId = u, .operType = "LOGIN", .operTime = t, .createTime = t, .updateTime = t});
    db->bookMarks().insert(BookMark{.id = "bm-" + u, .userId = u, .bookMarkName = "n", .spell = "s", .position = 1, .sortAlg = "ORIGINAL", .createTime = t, .updateTime = t});
    db->userStudySteps().insert(UserStudyStep{.userId = u, .scope = "NEW", .group = "CHECK", .studyStep = "En2Ch", .seq = 0, .state = "ACTIVE"});
    db->userCowDungLogs().insert(UserCowDungLog{.id = "c-" + u, .userId = u, .delta = 1, .cowDung = 1, .theTime = t, .reason = "r", .createTime = t, .updateTime = t});
    db->userDbLogs().insert(UserDbLog{.id = "l-" + u, .operate = "INSERT", .recordId = "x", .record = "{}", .tblName = "dakas", .userId = u, .version = 0, .createTime = t});
    db->learningLogs().insert(LearningLog{.id = "ll-" + u, .userId = u, .wordId = "w", .rating = 3, .stability = 1, .difficulty = 5, .elapsedDays = 0, .scheduledDays = 1, .createTime = t});
    for (const std::string name : {"已掌握", "我的书"}) {
      // The book id ends in the user id; rowsOf() relies on that to find the book's words.
      const std::string id = name + u;
      db->dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = name, .wordCount = 1, .ownerId = u, .visible = true, .createTime = t, .updateTime = t});
      db->dictWords().insert(DictWord{.dictId = id, .wordId = "w", .seq = 1, .unit = 0, .createTime = t, .updateTime = t});
    }
  }
  // The database file as the sqlite3 shell dumps it, without the error log that the failure report
  // writes to.
  std::string accountDump() {
    // The dump covers schema and data of every table, so a comparison also notices changes in
    // tables that rowsOf() does not count.
    const std::string command = "sqlite3 '" + path() + "' .dump";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    char line[4096];
    while (fgets(line, sizeof line, pipe))
      if (std::string_view(line).find("local_exceptions") == std::string_view::npos) out += line;
    // popen succeeds as soon as a shell starts, so a missing sqlite3 program or an unreadable file
    // shows up only in the exit status checked here.
    EXPECT_EQ(pclose(pipe), 0);
    return out;
  }
  // "<table> <rows>" of the user in each table seed() writes to.
  std::string rowsOf(const std::string& u) {
    std::string out;
    for (const char* t : {"learning_dicts", "learning_words", "user_wrong_words", "dakas", "user_opers", "book_marks",
                          "user_study_steps", "user_cow_dung_logs", "user_db_logs", "learning_logs", "users"}) {
      // The users table holds the user id in its own key column, unlike the other tables in this
      // list.
      const std::string col = std::string(t) == "users" ? "id" : "user_id";
      out += std::string(t) + " " + scalar(std::string("SELECT count(*) FROM ") + t + " WHERE " + col + " = '" + u + "'") + "; ";
    }
    out += "dicts " + scalar("SELECT count(*) FROM dicts WHERE owner_id = '" + u + "'") + "; ";
    // Words are matched through the suffix of their book id and not through the owner, so words
    // left behind after their book was deleted are still counted.
    out += "dict_words " + scalar("SELECT count(*) FROM dict_words WHERE dict_id LIKE '%" + u + "'");
    return out;
  }
};

TEST_F(UserBoTest, TheFirstLoadOfABusinessDayResetsTodaysStudyFlags) {
  struct Case {
    const char* name;
    bool started;
    std::optional<DateTime> lastLearning;
    bool startedAfter;
    std::int64_t secondsAfter;
  };
  // A reset needs the started flag and a study date on an earlier business day. At 02:30 on the
  // 15th the day is still the 14th, so flag and seconds are cleared; at 03:00 the 15th has begun
  // and the 600 seconds stay. Without the flag, or without a date, nothing is touched, even when
  // the date is two weeks old.
  const Case cases[] = {
      {"started yesterday evening", true, DateTime::local(2026, 12, 14, 20, 0), false, 0},
      {"02:30 today belongs to yesterday", true, DateTime::local(2026, 12, 15, 2, 30), false, 0},
      {"started this morning", true, DateTime::local(2026, 12, 15, 3, 0), true, 600},
      {"not started keeps its seconds", false, DateTime::local(2026, 12, 1, 8, 0), false, 600},
      {"no study date", true, std::nullopt, true, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case logs in the same user id again, so the row of the previous case has to go first.
    scalar("DELETE FROM users");
    User u = userRow("u1");
    u.todayStudyStarted = c.started;
    u.lastLearningDate = c.lastLearning;
    u.todayLearningSeconds = 600;
    logIn(u);
    const auto r = runUntilComplete(bo.getLoggedInUser());
    ASSERT_TRUE(r.success) << r.toString();
    EXPECT_EQ(r.msg, "获取成功");
    EXPECT_EQ(r.data->todayStudyStarted, c.startedAfter);
    EXPECT_EQ(r.data->todayLearningSeconds, c.secondsAfter);
    // The reset must reach the stored row as well as the returned object. The bool turns into 0 or
    // 1 through to_string, which is how the column reads back.
    EXPECT_EQ(scalar("SELECT today_study_started || ' ' || today_learning_seconds FROM users"),
              std::to_string(c.startedAfter) + " " + std::to_string(c.secondsAfter));
    EXPECT_EQ(Global::loggedInUser->todayLearningSeconds, c.secondsAfter);
  }
}

TEST_F(UserBoTest, TheProfileSaysWhetherTheLearnerCheckedInToday) {
  logIn(userRow("u1"));
  EXPECT_EQ(runUntilComplete(bo.getLoggedInUser()).data->hasDakaToday, false);
  // The row goes straight into the table, so the second load can only see it by looking at the
  // check-ins again.
  db->dakas().insert(Daka{.userId = "u1", .forLearningDate = DateTime::local(2026, 12, 15), .createTime = test::kNow, .updateTime = test::kNow});
  EXPECT_EQ(runUntilComplete(bo.getLoggedInUser()).data->hasDakaToday, true);
}

TEST_F(UserBoTest, NobodyLoggedInIsA401) {
  // This call has to come before a user id is remembered, because the same call later succeeds
  // from the preference alone.
  const auto r = runUntilComplete(bo.getLoggedInUser());
  EXPECT_EQ(r.code, "401");
  EXPECT_EQ(r.msg, "用户未登录");
  EXPECT_FALSE(r.success);
  // The remembered user is loaded when the session has none.
  db->users().insert(userRow("u7"));
  runUntilComplete(Prefs::write(SessionState::kCurrentUserIdKey, std::string("u7")));
  const auto remembered = runUntilComplete(bo.getLoggedInUser());
  ASSERT_TRUE(remembered.success);
  EXPECT_EQ(remembered.data->id, "u7");
  // Loading the remembered user also fills the session, so later calls find the id there.
  EXPECT_EQ(Global::currentUserId, "u7");
}

TEST_F(UserBoTest, AFailedServerDeletionLeavesEveryRow) {
  seed("u1");
  logIn(userRow("u1"));
  const std::string before = rowsOf("u1");
  // The server answers but refuses, which is different from a network failure: its own code and
  // message reach the caller without a prefix, and the local clean-up must not start.
  server.on("DELETE", "/unRegister.do", FakeReply::failedResult("ERROR", "账号不能注销"));
  const auto r = runUntilComplete(bo.unRegister("u1"));
  EXPECT_EQ(r.code, "ERROR");
  EXPECT_EQ(r.msg, "账号不能注销");
  EXPECT_EQ(rowsOf("u1"), before);
  EXPECT_EQ(Prefs::read<std::string>(SessionState::kCurrentUserIdKey), "u1");
}

TEST_F(UserBoTest, ASuccessfulDeletionEmptiesTheAccountsLocalData) {
  seed("u1");
  seed("u2");
  db->users().insert(userRow("u2"));
  logIn(userRow("u1"));
  // The second account is counted beforehand to prove that the deletion is limited to one user,
  // even in tables both of them share.
  const std::string other = rowsOf("u2");
  server.on("DELETE", "/unRegister.do", FakeReply::result(true));
  const auto r = runUntilComplete(bo.unRegister("u1"));
  EXPECT_TRUE(r.success) << r.toString();
  // The account to delete travels as a query parameter of the request.
  EXPECT_EQ(server.lastRequest()->queryValue("userId"), "u1");
  // The order and wording follow rowsOf(). The learning log is the one kind of row that survives;
  // the two books disappear together with their words.
  EXPECT_EQ(rowsOf("u1"),
            "learning_dicts 0; learning_words 0; user_wrong_words 0; dakas 0; user_opers 0; book_marks 0; "
            "user_study_steps 0; user_cow_dung_logs 0; user_db_logs 0; learning_logs 1; users 0; dicts 0; dict_words 0");
  EXPECT_EQ(rowsOf("u2"), other);
  // Emptying the tables must not log its own deletions either, or the removed account would still
  // have changes on record.
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs WHERE user_id = 'u1'"), "0");
  // The remembered id goes along with both session globals; if it stayed, the next load would look
  // for a user who no longer exists.
  EXPECT_FALSE(Prefs::read<std::string>(SessionState::kCurrentUserIdKey));
  EXPECT_FALSE(Global::currentUserId);
  EXPECT_FALSE(Global::loggedInUser);
}

TEST_F(UserBoTest, AFailureInTheLocalCleanUpLeavesTheDatabaseAsItWas) {
  seed("u1");
  seed("u2");
  db->users().insert(userRow("u2"));
  logIn(userRow("u1"));
  // The last step fails, after every other table of the account was emptied.
  c->exec("CREATE TRIGGER refuse_user_delete BEFORE DELETE ON users BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  // Taken after the trigger exists, because the dump includes the schema and would otherwise
  // differ by the trigger itself.
  const std::string before = accountDump();
  // The server agrees this time, so the failure can come only from the local part.
  server.on("DELETE", "/unRegister.do", FakeReply::result(true));
  const auto r = runUntilComplete(bo.unRegister("u1"));
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.code, "ERROR");
  EXPECT_TRUE(r.msg->starts_with("注销失败: ")) << *r.msg;
  // The database's own error text is carried in the message behind the fixed prefix.
  EXPECT_NE(r.msg->find("injected failure"), std::string::npos) << *r.msg;
  EXPECT_EQ(accountDump(), before);
  EXPECT_EQ(Prefs::read<std::string>(SessionState::kCurrentUserIdKey), "u1") << "the session keeps the account";
  EXPECT_EQ(Global::currentUserId, "u1");
  EXPECT_TRUE(Global::loggedInUser);
  // A local failure is shown to the learner exactly once.
  EXPECT_EQ(session.toasts().texts(ToastType::error).size(), 1u);
}

// The learner reads both texts of a failed deletion (the toast and the result's message) in the error
// handler's words for a network failure, not the HTTP layer's.
TEST_F(UserBoTest, AnUnreachableServerIsAnErrorResultAndDeletesNothing) {
  seed("u1");
  logIn(userRow("u1"));
  const std::string before = rowsOf("u1");
  struct Case {
    const char* name;
    FakeReply reply;
    const char* shown;
  };
  // The reply with status 500 and the cut connection are told apart: each has its own text, and
  // the body "boom" must not appear in either message.
  const Case cases[] = {
      {"a refused answer", FakeReply::withStatus(500, "boom"), "网络请求失败，请稍后重试"},
      {"a lost connection", FakeReply::dropped(), "网络连接失败，请检查网络设置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Toasts pile up over the cases, and the check below expects exactly one, so the list is
    // emptied each time.
    session.toasts().shown.clear();
    server.on("DELETE", "/unRegister.do", c.reply);
    const auto r = runUntilComplete(bo.unRegister("u1"));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.code, "ERROR");
    // Result and toast share the explanation but wrap it differently: a prefix in the result,
    // brackets after a retry hint in the toast.
    EXPECT_EQ(r.msg, std::string("注销失败: ") + c.shown);
    EXPECT_EQ(session.toasts().texts(ToastType::error),
              std::vector<std::string>{std::string("注销失败，请稍后重试 (") + c.shown + ")"});
    EXPECT_EQ(rowsOf("u1"), before);
  }
}

TEST_F(UserBoTest, TheProfileChangeNeedsAnEmailAndAKnownUser) {
  User u = userRow("u1");
  u.email = "old@x.cn";
  u.nickName = "旧";
  u.password = "opaque";
  logIn(u);
  struct Case {
    const char* email;
    const char* userId;
    const char* code;
    const char* msg;
    const char* stored;
  };
  // The order matters, since all cases work on one stored row: both refusals must leave the old
  // email and nickname, and only the last case changes them. The password stays the same
  // throughout because the profile change does not cover it.
  const Case cases[] = {
      {"", "u1", "ERROR", "邮箱不能为空", "old@x.cn 旧 opaque"},
      {"a@b.cn", "nobody", "ERROR", "用户不存在", "old@x.cn 旧 opaque"},
      {"a@b.cn", "u1", "SUCCESS", "修改成功", "a@b.cn 新 opaque"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    const auto r = runUntilComplete(bo.updateUserInfo(c.email, "新", c.userId));
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.msg, c.msg);
    EXPECT_EQ(scalar("SELECT email || ' ' || nick_name || ' ' || password FROM users WHERE id = 'u1'"), c.stored);
  }
  // The session's copy follows the stored row, so the new email is visible without another load.
  EXPECT_EQ(Global::loggedInUser->email, "a@b.cn");
  // Only the accepted change is logged; the two refused attempts leave no entry.
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs WHERE tbl_name = 'users'"), "1");
}

TEST_F(UserBoTest, TheErrorReportSendsTheTextAsTyped) {
  logIn(userRow("u1"));
  server.on("POST", "/saveErrorReport.do", FakeReply::result("收到"));
  // The content has leading blanks and a trailing line break on purpose: trimming anywhere on the
  // way to the server would fail the comparison below. The image list is passed on as the JSON
  // text it already is.
  const auto r = runUntilComplete(bo.saveErrorReport("apple", "  释义错了 \n", R"(["a.png"])"));
  EXPECT_EQ(r.data, "收到");
  const auto req = server.lastRequest();
  ASSERT_TRUE(req);
  // The user id is read from the query, while the word, the content, the client type and the
  // images are form fields.
  EXPECT_EQ(req->queryValue("userId"), "u1");
  EXPECT_EQ(req->formValue("word"), "apple");
  EXPECT_EQ(req->formValue("content"), "  释义错了 \n");
  EXPECT_EQ(req->formValue("clientType"), "linux");
  EXPECT_EQ(req->formValue("imageFiles"), R"(["a.png"])");
}

TEST_F(UserBoTest, DayStatusesCoverThirtyBusinessDaysAndBackfillOnce) {
  EXPECT_EQ(runUntilComplete(bo.getDayStatuses()).msg, "用户未登录");
  logIn(userRow("u1"));
  // This first call with a session also runs the backfill. It finds nothing, yet it sets the
  // marker for this user, so later calls do not run it again.
  const auto empty = runUntilComplete(bo.getDayStatuses());
  ASSERT_TRUE(empty.success);
  EXPECT_EQ(*empty.data, Strings(30, "NOT_LOGIN"));
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'backfill_stats_v1_u1'"), "true");

  // Older records the backfill would turn into statuses: it has run already, so they stay unseen.
  db->dakas().insert(Daka{.userId = "u1", .forLearningDate = DateTime::local(2026, 12, 14), .createTime = test::kNow, .updateTime = test::kNow});
  auto& stats = db->dao<UserStudyDailyStatsDao>();
  runUntilComplete(stats.updateDayStatus("u1", DateTime::local(2026, 12, 15, 2, 0), UserDayStatus::studied));  // the 14th
  runUntilComplete(stats.updateDayStatus("u1", DateTime::local(2026, 11, 16, 9, 0), UserDayStatus::loggedIn));  // the oldest day
  runUntilComplete(stats.updateDayStatus("u1", DateTime::local(2026, 11, 15, 9, 0), UserDayStatus::dakaed));  // outside
  runUntilComplete(stats.updateDayStatus("u1", test::kNow, UserDayStatus::dakaed));
  const auto r = runUntilComplete(bo.getDayStatuses());
  ASSERT_TRUE(r.success);
  // The list runs from the oldest day to today. Index 29 is 15 December and index 0 lies 29 days
  // earlier, on 16 November, so the entry for 15 November falls out. The time 02:00 on the 15th
  // counts for the 14th and lands on index 28. That day shows STUDIED and not DAKAED, which proves
  // that the check-in added after the backfill was not picked up.
  Strings expected(30, "NOT_LOGIN");
  expected[0] = "LOGGEDIN";
  expected[28] = "STUDIED";
  expected[29] = "DAKAED";
  EXPECT_EQ(*r.data, expected);
}

TEST_F(UserBoTest, TheBackfillRebuildsStatusesFromOlderRecords) {
  logIn(userRow("u1"));
  // Both records must exist before the first call for the statuses, because the backfill runs once
  // for each user.
  db->dakas().insert(Daka{.userId = "u1", .forLearningDate = DateTime::local(2026, 12, 13), .createTime = test::kNow, .updateTime = test::kNow});
  db->userOpers().insert(UserOper{.id = "o", .userId = "u1", .operType = "START_LEARN", .operTime = DateTime::local(2026, 12, 14, 9, 0), .createTime = test::kNow, .updateTime = test::kNow});
  const auto r = runUntilComplete(bo.getDayStatuses());
  ASSERT_TRUE(r.success);
  // Index 27 is the 13th, where the check-in gives DAKAED; index 28 is the 14th, where the started
  // lesson gives STUDIED. Today has no record and stays NOT_LOGIN.
  EXPECT_EQ((Strings{(*r.data)[27], (*r.data)[28], (*r.data)[29]}), (Strings{"DAKAED", "STUDIED", "NOT_LOGIN"}));
}

TEST_F(UserBoTest, AutomaticLoginStampsTheLoginAndRecordsIt) {
  // An unknown id is ignored without recording a login.
  runUntilComplete(bo.handleAutoLogin("nobody"));
  EXPECT_EQ(scalar("SELECT count(*) FROM user_opers"), "0");
  logIn(userRow("u1"));
  runUntilComplete(bo.handleAutoLogin("u1"));
  // The app clock is the real clock plus an offset and keeps running during the test, so the times
  // are compared in whole minutes and not in milliseconds.
  EXPECT_EQ(Global::loggedInUser->lastLoginTime->millisecondsSinceEpoch() / 60000, test::kNow.millisecondsSinceEpoch() / 60000);
  EXPECT_EQ(scalar("SELECT oper_type || ' ' || remark FROM user_opers"), "LOGIN 自动登录");
  // One automatic login writes both the operation and the status of the day.
  EXPECT_EQ(scalar("SELECT day_status FROM user_study_daily_stats"), "LOGGEDIN");
}

TEST(UserHelper, TodaysStudyIsJudgedByBusinessDay) {
  // These checks need no database and therefore no fixture, so the test sets the clock to kNow
  // itself.
  AppClock::setOffsetForTesting(test::kNow.difference(DateTime::now()));
  struct Case {
    const char* name;
    std::optional<DateTime> last;
    bool finished;
    bool started, done;
  };
  // Finished today needs both the stored flag and a study date within the current business day.
  // The flag alone is not enough: it is still true from the 13th in the fourth case, and both
  // answers are false there. The same holds for 02:30, which counts as the 14th, and for a user
  // without a date.
  const Case cases[] = {
      {"this morning, finished", DateTime::local(2026, 12, 15, 8, 0), true, true, true},
      {"this morning, not finished", DateTime::local(2026, 12, 15, 8, 0), false, true, false},
      {"02:30 is yesterday", DateTime::local(2026, 12, 15, 2, 30), true, false, false},
      {"finished an earlier day", DateTime::local(2026, 12, 13, 8, 0), true, false, false},
      {"never studied", std::nullopt, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    User u{.id = "u", .lastLearningDate = c.last, .learningFinished = c.finished};
    EXPECT_EQ(UserHelper::isTodayLearningStartedFromUser(u), c.started);
    EXPECT_EQ(UserHelper::isTodayLearningFinishedFromUser(u), c.done);
  }
  // The offset is shared by the whole test program, so it is put back to avoid shifting the clock
  // of tests that run later.
  AppClock::setOffsetForTesting({});
}

}  // namespace
}  // namespace vokra

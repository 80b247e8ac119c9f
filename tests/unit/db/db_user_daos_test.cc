// The users, learning-words and study-steps DAOs on a real database file: the save rules and what
// they log, the session's cached user, the sync requests, mastered words left out of the study
// queries, the chart's study pool and the server's bulk deletes.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <tuple>

#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/user_study_steps_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/global.h"
#include "app/services/session_state.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::runUntilComplete;

// A whole number of seconds. The study-step test reads this time back from its column as
// 1709596800, so the stored form is in seconds and nothing is lost on the way to the file and
// back.
const DateTime kUserDaoT0 = DateTime::fromMillisecondsSinceEpoch(1709596800000LL);  // 2024-03-05 08:00 at UTC+8

// Adds to the database fixture the process-wide state that the DAOs reach: the two hooks and the
// session's user. Hooks are installed after the base class has set up and removed before it tears
// down.
class UserDaos : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    // Sync requests are counted instead of carried out, so a test can tell a save that asks for a
    // sync from one that does not.
    UserDataSyncHook::install([this] { ++syncRequests; });
    installSessionWiring();
  }
  void TearDown() override {
    // The hook is static while its lambda holds this fixture's address. Left installed, it would
    // count into a destroyed object during a later test.
    UserDataSyncHook::install({});
    CurrentUserSavedHook::install({});
    // These globals would otherwise carry a logged-in user into the next test, where an
    // expectation of an empty session would fail.
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    DaoFileTest::TearDown();
  }
  json lastRecord() {
    // Logs written in the same second share a create_time, so rowid settles which one is the
    // latest.
    return json::parse(scalar("SELECT record FROM user_db_logs ORDER BY create_time DESC, rowid DESC"));
  }

  // The id doubles as the user name, and an empty email is stored as no value. Two calls with the
  // same arguments give equal rows, which is what the tests for unchanged saves depend on.
  static User user(std::string id, std::optional<DateTime> lastLogin = std::nullopt, std::string email = "") {
    // Every column set, as rows from the server come: a NULL in a column with a default would read back
    // as the default and never equal the row saved.
    return User{.id = id,
                .userName = id,
                .lastLoginTime = lastLogin,
                .email = email.empty() ? std::nullopt : std::optional<std::string>(email),
                .learningFinished = false,
                .inviteAwardTaken = false,
                .isSuperAdmin = false,
                .isAdmin = false,
                .isInputor = false,
                .wordsPerDay = 20,
                .totalLearningSeconds = 0,
                .todayLearningSeconds = 0,
                .createTime = kUserDaoT0,
                .updateTime = kUserDaoT0};
  }
  // The times are fixed, so calling this twice with the same arguments gives an equal row and a
  // second save is no change. Tests raise learnedTimes when they need a real one.
  static LearningWord word(std::string wordId, std::int64_t learnedTimes = 1, std::optional<double> stability = {},
                           std::string userId = "u1") {
    return LearningWord{.userId = userId,
                        .wordId = wordId,
                        .addDay = 1,
                        .addTime = kUserDaoT0,
                        .learningOrder = 1,
                        .stability = stability,
                        .state = 0,
                        .isTodayNewWord = false,
                        .learnedTimes = learnedTimes,
                        .createTime = kUserDaoT0,
                        .updateTime = kUserDaoT0};
  }
  // Inserts straight through the table objects, so the connection must have been opened first. The
  // word ids need no rows in words; the test of studied words uses ids that exist nowhere else.
  void addBook(std::string id, std::string owner, std::string name, std::vector<std::string> wordIds) {
    runUntilComplete(db->connection());
    db->dicts().insert(Dict{.id = id,
                            .isReady = true,
                            .isShared = false,
                            .name = name,
                            .ownerId = owner,
                            .visible = true,
                            .createTime = kUserDaoT0});
    // Incremented before use, so the first word of a book gets position 1.
    std::int64_t seq = 0;
    for (const auto& w : wordIds)
      db->dictWords().insert(DictWord{.dictId = id, .wordId = w, .seq = ++seq, .createTime = kUserDaoT0});
  }
  void addWord(std::string id, std::string spell, std::int64_t popularity) {
    runUntilComplete(db->connection());
    db->words().insert(Word{.id = id, .popularity = popularity, .spell = spell, .createTime = kUserDaoT0});
  }

  // GoogleTest builds a new fixture object for each test, so the count starts at 0 every time.
  int syncRequests = 0;
};

// ---- users

TEST_F(UserDaos, SavingAUserLogsUpdateOnlyForRealChangesAndAsksForASync) {
  // The count of sync requests is followed through the whole test: the new account makes it 1, the
  // two real changes make it 3, the guest makes it 4, and the unchanged save, the save with false
  // and the delete add nothing.
  auto& users = db->dao<UsersDao>();
  runUntilComplete(users.saveUser(user("u1"), true));
  EXPECT_EQ(changeLogSummary(), "UPDATE users u1") << "a new account reaches the server as an update";
  EXPECT_EQ(syncRequests, 1);

  runUntilComplete(users.saveUser(user("u1"), true));
  EXPECT_EQ(syncRequests, 1) << "an unchanged row asks for nothing";

  auto changed = user("u1");
  changed.wordsPerDay = 35;
  runUntilComplete(users.saveUser(changed, true));
  // This second change is merged into the waiting log entry, whose record then holds 40 rather
  // than 35, yet it still asks for a sync of its own.
  runUntilComplete(users.updateWordsPerDay("u1", 40));
  EXPECT_EQ(changeLogSummary(), "UPDATE users u1") << "saves before a sync coalesce";
  EXPECT_EQ(lastRecord()["wordsPerDay"], 40);
  EXPECT_EQ(syncRequests, 3);

  // An unknown id is passed over: no error, and no row created for it.
  runUntilComplete(users.updateWordsPerDay("nobody", 10));
  EXPECT_EQ(scalar("SELECT count(*) FROM users"), "1");

  // The guest's row changes, nothing is logged; the sync request is still made (the sync skips it).
  runUntilComplete(users.saveUser(user("guest"), true));
  EXPECT_EQ(scalar("SELECT count(*) FROM users WHERE id = 'guest'"), "1");
  EXPECT_EQ(changeLogSummary(), "UPDATE users u1");
  EXPECT_EQ(syncRequests, 4);

  // With false as the second argument the row is written, but neither logged nor announced to the
  // sync.
  runUntilComplete(users.saveUser(user("u2"), false));
  EXPECT_EQ(changeLogSummary(), "UPDATE users u1");
  EXPECT_EQ(syncRequests, 4);

  // Deleting a user leaves no trace in the change log, so the summary still shows u1 alone.
  runUntilComplete(users.deleteUser("u2"));
  EXPECT_FALSE(runUntilComplete(users.getUserById("u2")));
  EXPECT_EQ(changeLogSummary(), "UPDATE users u1");
}

TEST_F(UserDaos, SavingTheCurrentUserReplacesTheSessionCopyEvenWhenUnchanged) {
  auto& users = db->dao<UsersDao>();
  runUntilComplete(users.saveUser(user("u1"), false));
  Global::currentUserId = "u1";
  // The copy is cleared after the first save, so whatever is found below must come from the second
  // save, which changes nothing in the row.
  Global::loggedInUser.reset();

  runUntilComplete(users.saveUser(user("u1"), true));
  ASSERT_TRUE(Global::loggedInUser);
  EXPECT_EQ(*Global::loggedInUser, user("u1"));
  // Logging was requested, but an unchanged row gives the log nothing to record. Refreshing the
  // session and writing the log are decided separately.
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "0");
  EXPECT_TRUE(session.logged(
      LogLevel::info, "💡 [UsersDao-saveUser] 已同步更新全局用户内存缓存：id=u1, lastLearningDate=null (isUtc: null)"));

  // A copy taken before the other user is saved, so a replaced session user would show up as a
  // difference. u2 carries a lastLearningDate that u1 lacks.
  const auto cached = Global::loggedInUser;
  auto other = user("u2");
  other.lastLearningDate = kUserDaoT0.toUtc();
  runUntilComplete(users.saveUser(other, true));
  EXPECT_EQ(Global::loggedInUser, cached) << "another user's save leaves the session alone";
  EXPECT_EQ(Global::currentUserId, "u1");
}

TEST_F(UserDaos, TheSessionHearsOfSavesOnlyThroughItsListener) {
  auto& users = db->dao<UsersDao>();
  // Takes away the listener that installSessionWiring put in place. Even though the saved user is
  // the current one, the session copy must then stay empty.
  CurrentUserSavedHook::install({});
  Global::currentUserId = "u1";
  runUntilComplete(users.saveUser(user("u1"), false));
  EXPECT_FALSE(Global::loggedInUser) << "the database floor keeps no session of its own";
  EXPECT_FALSE(session.logged(LogLevel::info, "已同步更新全局用户内存缓存"));

  std::vector<std::string> heard;
  // The listener's result tells whether it took the user. It returns false here, so the message
  // about the refreshed cache must not appear although both saves were heard.
  CurrentUserSavedHook::install([&](const User& saved) {
    heard.push_back(saved.id);
    return false;
  });
  runUntilComplete(users.saveUser(user("u1"), false));  // unchanged, still heard
  runUntilComplete(users.saveUser(user("u2"), true));
  EXPECT_EQ(heard, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_FALSE(session.logged(LogLevel::info, "已同步更新全局用户内存缓存")) << "a listener that took nothing";
}

TEST_F(UserDaos, AFailedSaveReachesTheCallerAndTheErrorHandlingAndKeepsTheSessionCopy) {
  // The current id is set to the same empty text as the user being saved. If the saved-user
  // listener were called after the failure, the ids would match and the session copy would be
  // filled, so its absence below means something.
  Global::currentUserId = "";
  EXPECT_THROW(runUntilComplete(db->dao<UsersDao>().saveUser(user(""), true)), ChangeLogRefusal);
  EXPECT_FALSE(Global::loggedInUser);
  // The refusal comes from the change log, and the user row must not stay behind without its log
  // entry.
  EXPECT_EQ(scalar("SELECT count(*) FROM users"), "0");
  const auto details = reports(1);
  ASSERT_EQ(details.size(), 1u);
  // rfind with position 0 tests for a prefix: the report has to begin with the scene saveUser.
  EXPECT_EQ(details[0].rfind("场景=saveUser\n", 0), 0u) << details[0];
}

// A user without a login time must not be chosen as the last one logged in; late wins with a login
// one hour after early. The email must match in case too. Once twin shares an address with early,
// the lookup throws instead of picking one of them.
TEST_F(UserDaos, UsersAreFoundByLastLoginAndByEmail) {
  auto& users = db->dao<UsersDao>();
  EXPECT_FALSE(runUntilComplete(users.getLastLoggedInUser()));
  runUntilComplete(users.saveUser(user("never"), false));
  runUntilComplete(users.saveUser(user("early", kUserDaoT0, "a@x.cn"), false));
  runUntilComplete(users.saveUser(user("late", kUserDaoT0.add(std::chrono::hours(1)), "b@x.cn"), false));
  EXPECT_EQ(runUntilComplete(users.getLastLoggedInUser())->id, "late");
  EXPECT_EQ(runUntilComplete(users.allUsers()).size(), 3u);

  EXPECT_EQ(runUntilComplete(users.getUserByEmail("a@x.cn"))->id, "early");
  EXPECT_FALSE(runUntilComplete(users.getUserByEmail("A@x.cn")));
  runUntilComplete(users.saveUser(user("twin", std::nullopt, "a@x.cn"), false));
  EXPECT_ANY_THROW(runUntilComplete(users.getUserByEmail("a@x.cn")));
}

// ---- learning words

TEST_F(UserDaos, LearningWordsFollowTheSaveRuleAndCoalesceBeforeASync) {
  // The second save equals the first and adds nothing. The next two change the row while its
  // INSERT is still waiting, so the entry stays an INSERT and its record moves on to learnedTimes
  // 3.
  auto& words = db->dao<LearningWordsDao>();
  runUntilComplete(words.saveEntity(word("w1", 1), true));
  runUntilComplete(words.saveEntity(word("w1", 1), true));
  EXPECT_EQ(changeLogSummary(), "INSERT learningWords u1-w1");
  runUntilComplete(words.saveEntity(word("w1", 2), true));
  runUntilComplete(words.saveEntity(word("w1", 3), true));
  EXPECT_EQ(changeLogSummary(), "INSERT learningWords u1-w1");
  EXPECT_EQ(lastRecord()["learnedTimes"], 3);
  EXPECT_EQ(runUntilComplete(words.getById("u1", "w1"))->learnedTimes, 3);

  // A delete does not cancel the waiting INSERT; it is added behind it as an entry of its own.
  runUntilComplete(words.deleteEntity(word("w1", 3), true));
  EXPECT_EQ(changeLogSummary(), "INSERT learningWords u1-w1; DELETE learningWords u1-w1");
  EXPECT_FALSE(runUntilComplete(words.getById("u1", "w1")));
  EXPECT_EQ(syncRequests, 0) << "learning words leave the sync request to their callers";

  // An empty user id is refused with an exception, which the DAO also logs before it reaches the
  // caller.
  EXPECT_ANY_THROW(runUntilComplete(words.saveEntity(word("w2", 1, {}, ""), true)));
  EXPECT_TRUE(session.logged(LogLevel::debug, "保存学习单词异常: 【快速失败】"));
}

TEST_F(UserDaos, StudiedWordsLeaveOutTheMasteredOnes) {
  auto& words = db->dao<LearningWordsDao>();
  for (const char* w : {"w1", "w2", "w3", "w4"}) runUntilComplete(words.saveEntity(word(w), false));
  // The same word for another user, which must not raise the counts for u1.
  runUntilComplete(words.saveEntity(word("w1", 1, {}, "u2"), false));
  addBook("b1", "u1", "考研", {"w1", "w2", "w5"});
  addBook("b2", "u1", "四级", {"w2", "w3"});

  // Without a mastered book nothing is excluded; a word of two books counts once.
  EXPECT_EQ(runUntilComplete(words.getLearningWordsCountInDicts("u1", {"b1", "b2"})), 3);
  EXPECT_EQ(runUntilComplete(words.getLearningWordsCountInDicts("u1", {})), 0);

  // A mastered book is known by this name together with its owner. The books together hold w1, w2,
  // w3 and w5; w5 is not being learned, which gave 3, and mastering w2 leaves 2. The book of u2
  // must not take w3 away from u1.
  addBook("m1", "u1", "已掌握", {"w2"});
  addBook("m2", "u2", "已掌握", {"w3"});
  EXPECT_EQ(runUntilComplete(words.getLearningWordsCountInDicts("u1", {"b1", "b2"})), 2);
  EXPECT_EQ(runUntilComplete(words.getLearningWordIdSet("u1", {"w1", "w2", "w3", "w5"})),
            (std::unordered_set<std::string>{"w1", "w3"}));

  EXPECT_TRUE(runUntilComplete(words.getLearningWordIdSet("u1", {"w5", "w6"})).empty());
  EXPECT_TRUE(runUntilComplete(words.getLearningWordIdSet("u1", {})).empty());

  // Lists longer than one statement may bind.
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back("x" + std::to_string(i));
  // The one real match stands last, after 1000 ids that match nothing, so a lookup that handled
  // just the first part of the list would return an empty set.
  many.push_back("w4");
  EXPECT_EQ(runUntilComplete(words.getLearningWordIdSet("u1", many)), (std::unordered_set<std::string>{"w4"}));
}

// A word gives one entry per root: w1 with trans and port gives two, w2 without a root gives one
// with an empty category, and gone has no row in words and gives none. That makes three.
TEST_F(UserDaos, TheStudyPoolForTheChartJoinsWordsAndRoots) {
  auto& words = db->dao<LearningWordsDao>();
  auto w1 = word("w1", 4, 2.5);
  w1.lastLearningDate = kUserDaoT0;
  runUntilComplete(words.saveEntity(w1, false));
  runUntilComplete(words.saveEntity(word("w2"), false));
  runUntilComplete(words.saveEntity(word("gone"), false));
  addWord("w1", "transport", 120);
  addWord("w2", "apple", 5);
  runUntilComplete(db->connection());
  for (const char* root : {"trans", "port"}) {
    db->cigens().insert(Cigen{.id = root, .description = std::string(root) + "-desc", .createTime = kUserDaoT0});
    db->cigenWordLinks().insert(CigenWordLink{.cigenId = root, .wordId = "w1", .theExplain = "", .createTime = kUserDaoT0});
  }

  auto pool = runUntilComplete(words.getLearningWordsForCloud("u1"));
  ASSERT_EQ(pool.size(), 3u) << "a learning word without its word row is left out";
  // The query's own order is not part of the expectation, so the entries are sorted by word and
  // category before they are addressed by index.
  std::sort(pool.begin(), pool.end(), [](const CloudWord& a, const CloudWord& b) {
    return std::tie(a.wordId, a.category) < std::tie(b.wordId, b.category);
  });
  EXPECT_EQ(pool[0].category, "port-desc");
  EXPECT_EQ(pool[1].category, "trans-desc");
  EXPECT_EQ(pool[2].category, "") << "a word without a root";
  // The chart's map: every key in this order, absent values as null, the date in milliseconds.
  EXPECT_EQ(pool[1].toJson(), nlohmann::ordered_json::parse(
                                  R"({"word": "transport", "wordId": "w1", "stability": 2.5, "difficulty": null,
                                      "scheduledDays": null, "lastLearningDate": 1709596800000, "popularity": 120,
                                      "reps": null, "learnedTimes": 4, "state": 0, "category": "trans-desc"})"));
}

TEST_F(UserDaos, BulkDeletesOfLearningWordsCompareEachFilterByItsKind) {
  auto& words = db->dao<LearningWordsDao>();
  // Rebuilds the same four rows, since every case may delete some. The row of u2 has the same word
  // and stability as a of u1, so a delete that forgot the user would take it as well.
  auto reset = [&] {
    runUntilComplete(db->connection())->exec("DELETE FROM learning_words");
    runUntilComplete(words.saveEntity(word("a", 1, 2.5), false));
    runUntilComplete(words.saveEntity(word("b", 1, 0.0), false));
    runUntilComplete(words.saveEntity(word("c", 1, 4.0), false));
    runUntilComplete(words.saveEntity(word("a", 1, 2.5, "u2"), false));
  };
  auto left = [&] {
    // The inner query sorts the rows so that the joined text can be compared as one string.
    return scalar(
        "SELECT group_concat(user_id || ':' || word_id) FROM "
        "(SELECT * FROM learning_words ORDER BY user_id, word_id)");
  };
  // Without filters all rows of the user go. A key that is not honoured stops the whole delete:
  // leaving out reps and using wordId alone would remove u1:a, which the request did not ask for
  // on that condition alone.
  struct Case {
    const char* name;
    std::optional<json> filters;
    const char* left;
  };
  const Case cases[] = {
      {"all the user's rows", std::nullopt, "u2:a"},
      {"one word", json{{"wordId", "a"}}, "u1:b,u1:c,u2:a"},
      {"stability as text", json{{"stability", "2.5"}}, "u1:b,u1:c,u2:a"},
      {"stability as a number", json{{"stability", 4}}, "u1:a,u1:b,u2:a"},
      // An unparsable value names no row; reading it as 0.0 would delete rows the server kept.
      {"stability that is no number", json{{"stability", "high"}}, "u1:a,u1:b,u1:c,u2:a"},
      {"a key not honoured", json{{"wordId", "a"}, {"reps", 1}}, "u1:a,u1:b,u1:c,u2:a"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    runUntilComplete(words.batchDeleteUserRecords("u1", k.filters));
    EXPECT_EQ(left(), k.left);
  }
  EXPECT_TRUE(session.logged(LogLevel::warning, "⚠️ LearningWordsDao不支持过滤字段: reps"));
  // Bulk deletes leave the change log empty, so they are not sent back to the server they came
  // from.
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "0");
}

// ---- study steps

TEST_F(UserDaos, StudyStepsCompareOnlyPositionAndState) {
  auto& steps = db->dao<UserStudyStepsDao>();
  // One argument sets both times, so a later call can differ from the stored row in its times
  // alone.
  auto step = [](std::string scope, std::string group, std::string name, std::int64_t seq, DateTime at = kUserDaoT0) {
    return UserStudyStep{.userId = "u1",
                         .scope = scope,
                         .group = group,
                         .studyStep = name,
                         .seq = seq,
                         .state = "Active",
                         .createTime = at,
                         .updateTime = at};
  };
  // Saved without a log entry on purpose for what follows: when this step changes position later,
  // there is no waiting INSERT to merge with, and the change appears as an UPDATE of its own.
  runUntilComplete(steps.saveUserStudyStep(step("review", "wrong", "Ch2En", 0), false));
  runUntilComplete(steps.saveUserStudyStep(step("review", "correct", "En2Ch", 1), true));
  runUntilComplete(steps.saveUserStudyStep(step("review", "correct", "EnSentence2Ch", 0), true));
  runUntilComplete(steps.saveUserStudyStep(step("review", "check", "En2Ch", 0), true));
  runUntilComplete(steps.saveUserStudyStep(step("new", "correct", "Ch2En", 0), true));
  const std::string inserted = changeLogSummary();

  runUntilComplete(steps.saveUserStudyStep(step("review", "wrong", "Ch2En", 0, kUserDaoT0.add(std::chrono::hours(5))), true));
  EXPECT_EQ(changeLogSummary(), inserted) << "other times alone are no change";
  // The row itself is left alone too: it keeps the first time in seconds, not the one five hours
  // later.
  EXPECT_EQ(scalar("SELECT update_time FROM user_study_steps WHERE \"group\" = 'wrong'"), "1709596800");

  runUntilComplete(steps.saveUserStudyStep(step("review", "wrong", "Ch2En", 1), true));
  EXPECT_EQ(changeLogSummary(), inserted + "; UPDATE userStudySteps u1-review-wrong-Ch2En");
  EXPECT_EQ(lastRecord()["seq"], 1);
  EXPECT_EQ(scalar("SELECT seq FROM user_study_steps WHERE \"group\" = 'wrong'"), "1");

  std::vector<std::string> order;
  // Steps come back by group and then by seq. The wrong step was saved first and En2Ch before
  // EnSentence2Ch, so the order of saving would give a different list.
  for (const auto& s : runUntilComplete(steps.getStepsOfScope("u1", "review")))
    order.push_back(s.group + ":" + s.studyStep);
  EXPECT_EQ(order, (std::vector<std::string>{"check:En2Ch", "correct:EnSentence2Ch", "correct:En2Ch", "wrong:Ch2En"}));
  ASSERT_EQ(runUntilComplete(steps.getGroupSteps("u1")).size(), 1u);
  EXPECT_EQ(runUntilComplete(steps.getGroupSteps("u1"))[0].studyStep, "Ch2En");
  EXPECT_EQ(runUntilComplete(steps.getUserStudySteps("u1")).front().scope, "new");

  // This step was never saved, so the entry shows that the delete is logged without looking for
  // the row first.
  runUntilComplete(steps.deleteUserStudyStep("u1", "new", "wrong", "List", true));
  EXPECT_EQ(scalar("SELECT operate || ' ' || record FROM user_db_logs WHERE record_id = 'u1-new-wrong-List'"),
            "DELETE null")
      << "a delete is logged without a record, even when no row matched";

  // The filter key index stands for the seq column, and its value may come as text. Position 1 is
  // held by En2Ch in correct and Ch2En in wrong, both under review; these two go and the three
  // steps at position 0 remain.
  runUntilComplete(steps.batchDeleteUserRecords("u1", json{{"index", "1"}, {"state", "Active"}}));
  EXPECT_EQ(
      scalar("SELECT group_concat(study_step) FROM (SELECT * FROM user_study_steps ORDER BY scope, \"group\", seq)"),
      "Ch2En,En2Ch,EnSentence2Ch");
}

}  // namespace
}  // namespace vokra

// The learner's step configuration on a real database file: the defaults and the review scope derived
// from the new one, rows that do not count, unknown steps, and saving as a diff of the stored rows in
// one transaction, change-logged, never over a configuration made by a newer version.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/db/dao/user_study_steps_dao.h"
#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/study/study_steps_service.h"
#include "app/services/study/unsupported_study_step_exception.h"
#include "app/util/app_clock.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Both times are whole seconds, because rows() divides them by 1000 to match the stored columns.
const DateTime kCreated = DateTime::fromMillisecondsSinceEpoch(1714523400000);  // 2024-05-01 08:30 in Shanghai
const DateTime kStepsNow = DateTime::fromMillisecondsSinceEpoch(1717200000000);      // 2024-06-01 08:00

// State and user come last with defaults, so the tables below name them just where a row is not an
// active one of u1.
struct Row {
  const char* scope;
  const char* group;
  const char* step;
  std::int64_t seq;
  const char* state = "Active";
  const char* user = "u1";
};

// store() writes rows stamped kCreated, and save() runs the service with the clock at kStepsNow.
// rows() can therefore tell an untouched row (c=old u=old) from a changed one (c=old u=now) and a
// new one (c=now u=now).
class StudySteps : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    // An offset shifts the clock but lets it run on. The columns hold whole seconds, so a save in
    // the first second after this still reads as "now".
    AppClock::setOffsetForTesting(kStepsNow.difference(DateTime::now()));
    Global::currentUserId = "u1";
    Global::loggedInUser = std::make_shared<User>(User{.id = "u1", .userName = "u1"});
  }
  void TearDown() override {
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    AppClock::setOffsetForTesting({});
    DaoFileTest::TearDown();
  }

  void store(const std::vector<Row>& rows) {
    for (const auto& r : rows) {
      // The final false keeps these writes out of the change log, so changeLog() holds just what a
      // save did.
      runUntilComplete(db->dao<UserStudyStepsDao>().saveUserStudyStep(
          UserStudyStep{.userId = r.user, .scope = r.scope, .group = r.group, .studyStep = r.step, .seq = r.seq,
                        .state = r.state, .createTime = kCreated, .updateTime = kCreated},
          false));
    }
  }
  // "<scope> <group> <step> <seq> <state> c=<create> u=<update>" of every row, "old" for kCreated and
  // "now" for kStepsNow, in key order.
  std::string rows() {
    const std::string c = std::to_string(kCreated.millisecondsSinceEpoch() / 1000);
    const std::string n = std::to_string(kStepsNow.millisecondsSinceEpoch() / 1000);
    // Other times stay plain numbers, so an unexpected stamp shows up in the compared text.
    auto when = [&](const char* col) {
      return std::string("CASE ") + col + " WHEN " + c + " THEN 'old' WHEN " + n + " THEN 'now' ELSE " + col + " END";
    };
    // group is an SQL keyword and needs its quotes. The inner query sorts first, since
    // group_concat joins the rows as they reach it.
    return scalar("SELECT group_concat(r, '; ') FROM (SELECT scope || ' ' || \"group\" || ' ' || study_step || ' ' || "
                  "seq || ' ' || state || ' c=' || " + when("create_time") + " || ' u=' || " + when("update_time") +
                  " AS r FROM user_study_steps ORDER BY user_id, scope, \"group\", seq, study_step)");
  }
  // Both helpers run the coroutine to its end, and an exception thrown in it comes out of the
  // call, which the failure tests rely on.
  ThreeGroupConfig read(const std::string& scope) { return runUntilComplete(service.getThreeGroupConfig(scope)); }
  void save(StudyStepsService::SaveRequest request) { runUntilComplete(service.saveThreeGroupConfig(request)); }

  StudyStepsService service;
};

const ThreeGroupConfig kNewDefaults{.check = "En2Ch", .correct = {"Ch2En"}, .wrong = {"Ch2En"}};
const ThreeGroupConfig kReviewDefaults{.check = "En2Ch", .correct = {}, .wrong = {"Ch2En"}};

TEST_F(StudySteps, WithoutRowsOrUserEachScopeGetsItsDefaults) {
  EXPECT_EQ(read("new"), kNewDefaults);
  EXPECT_EQ(read("review"), kReviewDefaults);
  store({{"new", "check", "Ch2En", 0}});
  // Global::currentUserId is still set here: it is the logged-in user that decides whether rows
  // are read. The stored check Ch2En differs from the default En2Ch, so reading the row would
  // show.
  Global::loggedInUser.reset();
  EXPECT_EQ(read("new"), kNewDefaults) << "nobody logged in reads no rows";
  EXPECT_EQ(read("review"), kReviewDefaults);
}

TEST_F(StudySteps, ReadsTheActiveRowsOfTheScope) {
  const struct {
    const char* name;
    std::vector<Row> rows;
    const char* scope;
    // Compared as a whole: a field left out of an expectation must come back empty, so a case
    // without .unsupported also asserts that nothing is reported. A disabled unknown step, such as
    // Picture2En below, is left out of both its group and the report.
    ThreeGroupConfig expected;
  } cases[] = {
      {"a lone new check: review checks the same and repeats the opposite",
       {{"new", "check", "Ch2En", 0}},
       "review",
       {.check = "Ch2En", .correct = {}, .wrong = {"En2Ch"}}},
      {"a lone new check: new has no graded steps",
       {{"new", "check", "Ch2En", 0}},
       "new",
       {.check = "Ch2En"}},
      {"review graded steps without an active check are ignored",
       {{"review", "correct", "EnSentence2Ch", 0}, {"review", "wrong", "En2Ch", 0},
        {"review", "check", "Ch2En", 0, "Disabled"}},
       "review",
       kReviewDefaults},
      {"new graded steps without a check give the new defaults",
       {{"new", "correct", "EnSentence2Ch", 0}, {"new", "wrong", "ChSentence2En", 0}},
       "new",
       kNewDefaults},
      {"the check read last wins",
       {{"new", "check", "Ch2En", 0}, {"new", "check", "EnSentence2Ch", 1}},
       "new",
       {.check = "EnSentence2Ch"}},
      {"groups by seq, inactive rows and unknown groups left out",
       {{"review", "check", "En2Ch", 0}, {"review", "correct", "ChSentence2En", 1},
        {"review", "correct", "EnSentence2Ch", 0}, {"review", "correct", "Ch2En", 2, "Deleted"},
        {"review", "extra", "Ch2En", 0}, {"review", "wrong", "Ch2En", 0}},
       "review",
       {.check = "En2Ch", .correct = {"EnSentence2Ch", "ChSentence2En"}, .wrong = {"Ch2En"}}},
      {"an unknown active step is reported and kept in its group",
       {{"new", "check", "En2Ch", 0}, {"new", "correct", "Ch2En", 0}, {"new", "correct", "Ch2Sound", 1},
        {"new", "wrong", "Picture2En", 0, "Disabled"}},
       "new",
       {.check = "En2Ch", .correct = {"Ch2En", "Ch2Sound"}, .unsupported = {"Ch2Sound"}}},
      {"an unknown check is reported too",
       {{"new", "check", "Ch2Sound", 0}},
       "new",
       {.check = "Ch2Sound", .unsupported = {"Ch2Sound"}}},
      {"another user's rows do not count",
       {{"new", "check", "Ch2En", 0, "Active", "u2"}},
       "new",
       kNewDefaults},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Clears the rows of all users, since one case stores a row for u2.
    c->exec("DELETE FROM user_study_steps");
    store(k.rows);
    EXPECT_EQ(read(k.scope), k.expected);
  }
}

TEST_F(StudySteps, SavingChangesOnlyTheRowsThatDiffer) {
  store({{"new", "check", "En2Ch", 0},
         {"new", "correct", "EnSentence2Ch", 0},
         {"new", "correct", "ChSentence2En", 1},
         {"new", "wrong", "Ch2En", 0},
         {"review", "correct", "ChSentence2En", 0}});
  // The diff goes by scope, group and step name. ChSentence2En is missing from the request and is
  // deleted. Ch2En is new in "correct", although "wrong" has it too, and is inserted at 0.
  // EnSentence2Ch slides from 0 to 1 and keeps its creation time. The equal check and wrong rows
  // get no write, nor does the review scope.
  save({.scope = "new", .check = "En2Ch", .correct = {"Ch2En", "EnSentence2Ch"}, .wrong = {"Ch2En"}});
  EXPECT_EQ(rows(),
            "new check En2Ch 0 Active c=old u=old; "
            "new correct Ch2En 0 Active c=now u=now; "
            "new correct EnSentence2Ch 1 Active c=old u=now; "
            "new wrong Ch2En 0 Active c=old u=old; "
            "review correct ChSentence2En 0 Active c=old u=old");
  // The delete comes first, then the insert and the update in the order of the request.
  EXPECT_EQ(changeLog(), (Strings{"DELETE userStudySteps u1-new-correct-ChSentence2En u1",
                                  "INSERT userStudySteps u1-new-correct-Ch2En u1",
                                  "UPDATE userStudySteps u1-new-correct-EnSentence2Ch u1"}));
  EXPECT_EQ(read("new"),
            (ThreeGroupConfig{.check = "En2Ch", .correct = {"Ch2En", "EnSentence2Ch"}, .wrong = {"Ch2En"}}));
}

TEST_F(StudySteps, SavingReactivatesRowsMovesTheCheckAndKeepsARepeatedNameOnce) {
  store({{"review", "check", "En2Ch", 0}, {"review", "wrong", "Ch2En", 0, "Disabled"}});
  // A name listed twice stays at its first place with the position of its last.
  save({.scope = "review", .check = "Ch2En", .correct = {"EnSentence2Ch", "ChSentence2En", "EnSentence2Ch"},
        .wrong = {"Ch2En"}});
  // EnSentence2Ch is listed at 0 and 2, which gives one row with seq 2, so ChSentence2En at 1
  // sorts before it.
  EXPECT_EQ(rows(),
            "review check Ch2En 0 Active c=now u=now; "
            "review correct ChSentence2En 1 Active c=now u=now; "
            "review correct EnSentence2Ch 2 Active c=now u=now; "
            "review wrong Ch2En 0 Active c=old u=now");
  // The step name is part of the record id, so a new check is a delete and an insert, while the
  // disabled Ch2En row is found again and made active by an update. The two correct steps are
  // logged by first place, not by seq.
  EXPECT_EQ(changeLog(), (Strings{"DELETE userStudySteps u1-review-check-En2Ch u1",
                                  "INSERT userStudySteps u1-review-check-Ch2En u1",
                                  "INSERT userStudySteps u1-review-correct-EnSentence2Ch u1",
                                  "INSERT userStudySteps u1-review-correct-ChSentence2En u1",
                                  "UPDATE userStudySteps u1-review-wrong-Ch2En u1"}));

  // The same request again changes nothing.
  save({.scope = "review", .check = "Ch2En", .correct = {"EnSentence2Ch", "ChSentence2En", "EnSentence2Ch"},
        .wrong = {"Ch2En"}});
  // Still the five entries of the first save: the repeated name settles on seq 2 again, which the
  // stored row already has.
  EXPECT_EQ(changeLog().size(), 5u);
}

TEST_F(StudySteps, AStepOfANewerVersionBlocksTheSaveOfItsScope) {
  // Ch2Sound sits in two groups and Picture2En is disabled, yet both block the save, and Ch2Sound
  // is named once. Zebra2En belongs to the review scope and stays out of the list.
  store({{"new", "check", "En2Ch", 0},
         {"new", "correct", "Picture2En", 0, "Disabled"},
         {"new", "wrong", "Ch2Sound", 0},
         {"new", "correct", "Ch2Sound", 1},
         {"review", "correct", "Zebra2En", 0}});
  const std::string before = rows();
  try {
    save({.scope = "new", .check = "Ch2En", .correct = {}, .wrong = {"En2Ch"}});
    // FAIL() records a failure and returns from the test, so a save that does not throw cannot
    // pass unnoticed.
    FAIL() << "saved over unknown steps";
  } catch (const UnsupportedStudyStepException& e) {
    EXPECT_EQ(e.names(), (Strings{"Ch2Sound", "Picture2En"}));
    EXPECT_STREQ(e.what(), "学习轨道里存在本版本不支持的环节：Ch2Sound、Picture2En");
  }
  EXPECT_EQ(rows(), before);
  EXPECT_TRUE(changeLog().empty());
}

TEST_F(StudySteps, WithoutAUserNothingIsSaved) {
  Global::loggedInUser.reset();
  try {
    save({.scope = "new", .check = "Ch2En", .correct = {}, .wrong = {}});
    FAIL() << "saved without a user";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "用户未登录");
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM user_study_steps"), "0");
}

TEST_F(StudySteps, AFailureAfterTheFirstDeleteLeavesEveryRowAsItWas) {
  store({{"new", "check", "En2Ch", 0}, {"new", "correct", "EnSentence2Ch", 0}, {"new", "correct", "ChSentence2En", 1}});
  const std::string before = rows();
  // The first write after the delete of ChSentence2En is the insert of Ch2En.
  c->exec("CREATE TRIGGER fail_insert BEFORE INSERT ON user_study_steps WHEN NEW.study_step = 'Ch2En' "
          "BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
  EXPECT_ANY_THROW(save({.scope = "new", .check = "En2Ch", .correct = {"Ch2En", "EnSentence2Ch"}, .wrong = {}}));
  // RAISE(ABORT) by itself undoes just the failing insert. For ChSentence2En to be back, the whole
  // transaction must have been rolled back.
  EXPECT_EQ(rows(), before);
  EXPECT_TRUE(changeLog().empty());

  c->exec("DROP TRIGGER fail_insert");
  save({.scope = "new", .check = "En2Ch", .correct = {"Ch2En", "EnSentence2Ch"}, .wrong = {}});
  // The delete of ChSentence2En, the insert of Ch2En and the move of EnSentence2Ch from 0 to 1.
  EXPECT_EQ(changeLog().size(), 3u) << "the connection is usable again";
}

}  // namespace
}  // namespace vokra

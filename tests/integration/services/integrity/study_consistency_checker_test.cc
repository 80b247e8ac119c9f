// The study consistency rules over a real database file: the longest track from the step
// configuration, the duplicate-grade check of one business day, today's scan, the repair with its
// expected-progress guard, and the reports that reach the app server.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/db/dao/user_study_steps_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/services/app_manifest.h"
#include "app/services/integrity/study_consistency_checker.h"
#include "app/startup/api_wiring.h"
#include "app/util/app_clock.h"
#include "app/util/date_time.h"
#include "app/util/files.h"
#include "engine/async/task.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// 2024-06-01 10:00 in Shanghai; the business day runs from 03:00 (kDayStartS) to the next 03:00.
const std::int64_t kCheckNowS = 1717207200;
// This is 25200 s, or 7 hours, before kCheckNowS, so both instants belong to the same business
// day.
const std::int64_t kDayStartS = 1717182000;

// The checker runs with the app's own collaborators on the file database, and only the sync
// request is replaced by a counter. Clock, user, build number and version are global state, so
// SetUp sets or saves them and TearDown puts them back.
class StudyConsistencyFile : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    // The offset is the distance from the real time to the wanted instant, so the app's clock
    // reads 10:00 of the test day whenever the test runs.
    AppClock::setOffsetForTesting(test::atSecond(kCheckNowS).difference(DateTime::now()));
    Global::currentUserId = "u1";
    Global::loggedInUser = std::make_shared<User>(User{.id = "u1", .userName = "u1"});
    savedBuild = Global::buildNumber;
    savedVersion = Global::appVersion;
    auto collaborators = StudyConsistencyChecker::appCollaborators();
    collaborators.requestSync = [this] { ++syncRequests; };
    checker = std::make_unique<StudyConsistencyChecker>(std::move(collaborators));
  }
  void TearDown() override {
    // The checker goes first, before the globals and the database fixture it was built on.
    checker.reset();
    Global::buildNumber = savedBuild;
    Global::appVersion = savedVersion;
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    AppClock::setOffsetForTesting({});
    DaoFileTest::TearDown();
  }

  // Writes one scope's configuration: a single check step, then the given numbers of correct and
  // wrong steps with seq counting from 0. Neither number may exceed 5, the length of the name
  // list.
  void steps(const std::string& scope, const std::string& check, int correct, int wrong) {
    auto& dao = db->dao<UserStudyStepsDao>();
    auto add = [&](const char* group, const std::string& step, std::int64_t seq) {
      // The final argument is false, and the repair test later finds only its own UPDATE in the
      // change log, with no entry for these steps.
      runUntilComplete(dao.saveUserStudyStep(UserStudyStep{.userId = "u1", .scope = scope, .group = group,
                                                           .studyStep = step, .seq = seq, .state = "Active",
                                                           .createTime = test::atSecond(kDayStartS),
                                                           .updateTime = test::atSecond(kDayStartS)},
                                             false));
    };
    add("check", check, 0);
    const char* names[] = {"Ch2En", "EnSentence2Ch", "Spell", "Listen2Ch", "En2Ch"};
    for (int i = 0; i < correct; ++i) add("correct", names[i], i);
    for (int i = 0; i < wrong; ++i) add("wrong", names[i], i);
  }
  // `today` fills both the total and today's counter, so a test can tell whether a repair changed
  // one or both. The batch id places the word in today's plan.
  void learning(const std::string& wordId, std::int64_t today, std::int64_t order = 1) {
    db->learningWords().insert(LearningWord{
        .userId = "u1", .wordId = wordId, .addDay = 1, .addTime = test::atSecond(kDayStartS),
        .learningOrder = order, .batchId = 1, .stability = 2.5, .isTodayNewWord = true, .learnedTimes = today,
        .todayLearnedTimes = today, .createTime = test::atSecond(kDayStartS),
        .updateTime = test::atSecond(kDayStartS)});
  }
  // The default stability gives two logs written without a value the same one, which the duplicate
  // check compares.
  void log(const std::string& id, const std::string& wordId, std::int64_t atS, double stability = 3.2) {
    db->learningLogs().insert(LearningLog{.id = id, .userId = "u1", .wordId = wordId, .rating = 3,
                                          .stability = stability, .difficulty = 5, .elapsedDays = 0,
                                          .scheduledDays = 1, .createTime = test::atSecond(atS),
                                          .updateTime = test::atSecond(atS)});
  }
  std::int64_t trackLenMax() { return runUntilComplete(checker->resolveTrackLenMax()); }
  // The value comes back as text, so callers compare it with strings such as "4". The query names
  // no user, which is enough while only u1 has rows.
  std::string progress(const std::string& wordId) {
    return scalar("SELECT today_learned_times FROM learning_words WHERE word_id = '" + wordId + "'");
  }
  // An unreadable manifest and a missing key both give an empty string, which the caller has to
  // rule out before searching for it.
  static std::string manifestBuildNumber() {
    const auto manifest = files::tryReadFile(std::string(VOKRA_SOURCE_DIR) + "/assets/build_manifest.yaml");
    return manifest ? AppManifest::manifestValue(*manifest, "build_number").value_or("") : "";
  }

  std::unique_ptr<StudyConsistencyChecker> checker;
  int syncRequests = 0;
  std::string savedBuild, savedVersion;
};

TEST_F(StudyConsistencyFile, TheLongestTrackComesFromBothScopes) {
  EXPECT_EQ(trackLenMax(), 3) << "the built-in defaults";
  steps("new", "En2Ch", 4, 1);
  // One check, four correct and one wrong step make 6, more than the 3 of the review scope, which
  // still has its defaults.
  EXPECT_EQ(trackLenMax(), 6);
  steps("review", "En2Ch", 1, 5);
  // The review scope now has 1 + 1 + 5 = 7 steps and exceeds the 6 of the new scope.
  EXPECT_EQ(trackLenMax(), 7);

  auto broken = StudyConsistencyChecker::appCollaborators();
  broken.stepConfig = [](std::string) -> Task<ThreeGroupConfig> {
    throw std::runtime_error("steps unreadable");
    // This line is never reached, but it makes the lambda a coroutine. Without it the exception
    // would leave the call itself instead of coming out of the awaited task.
    co_return ThreeGroupConfig{};
  };
  std::vector<std::string> warnings;
  auto sub = Global::logger().listen([&](const LogEntry& e) {
    if (e.level == LogLevel::warning) warnings.push_back(e.message);
  });
  StudyConsistencyChecker fallback(broken);
  EXPECT_EQ(runUntilComplete(fallback.resolveTrackLenMax()), 3);
  // Exactly one warning is expected, although the replaced configuration throws for whichever
  // scope is asked.
  EXPECT_EQ(warnings, (std::vector<std::string>{"获取用户轨道长度上限失败，退回默认值 3: steps unreadable"}));
}

TEST_F(StudyConsistencyFile, ADuplicateGradeIsSoughtInTheBusinessDayOfTheInstant) {
  db->words().insert(Word{.id = "w1", .popularity = 1, .spell = "apple", .createTime = test::atSecond(kDayStartS),
                          .updateTime = test::atSecond(kDayStartS)});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::int64_t>> logs;  // id, second
    std::string wordId;
    std::optional<std::string> pair;
  };
  // The pair across 03:00 is only one second apart but falls into two business days, so it does
  // not count. Two seconds within one day are already too far apart, while two logs in the same
  // second are a duplicate.
  const std::vector<Case> cases = {
      {"two logs in one second", {{"a", kCheckNowS}, {"b", kCheckNowS}}, "w1", "a>b"},
      {"a single log today", {{"a", kCheckNowS}, {"b", kDayStartS - 86400}}, "w1", std::nullopt},
      {"a close pair across 03:00", {{"a", kDayStartS - 1}, {"b", kDayStartS}}, "w1", std::nullopt},
      {"two seconds apart", {{"a", kCheckNowS - 2}, {"b", kCheckNowS}}, "w1", std::nullopt},
      {"a word without its row", {{"a", kCheckNowS}, {"b", kCheckNowS}}, "w-gone", "a>b"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases reuse the log ids a and b, so the previous rows must go before new ones are
    // written.
    c->exec("DELETE FROM learning_logs");
    for (const auto& [id, at] : k.logs) log(id, k.wordId, at);
    const auto v = runUntilComplete(checker->checkWordDuplicateGrade(AppClock::now(), "u1", k.wordId));
    // A wrong presence stops the test here, because the lines below read both optionals.
    ASSERT_EQ(v.has_value(), k.pair.has_value());
    if (!v) continue;
    EXPECT_EQ(v->earlierLogId + ">" + v->laterLogId, *k.pair);
    EXPECT_EQ(v->gapMs, 0);
    EXPECT_TRUE(v->sameStability());
    // Only w1 has a row in words. For w-gone the word id takes the place of the spelling.
    EXPECT_EQ(v->spelling, k.wordId == "w1" ? "apple" : "w-gone");
  }
}

TEST_F(StudyConsistencyFile, TodaysScanNamesTheWordsPastTheTrack) {
  int configReads = 0;
  auto counting = StudyConsistencyChecker::appCollaborators();
  counting.stepConfig = [&](std::string) -> Task<ThreeGroupConfig> {
    ++configReads;
    // One check, one correct and one wrong step give a track of 3, the limit the scan is measured
    // against below.
    co_return ThreeGroupConfig{.check = "En2Ch", .correct = {"Ch2En"}, .wrong = {"Ch2En"}};
  };
  StudyConsistencyChecker scanner(counting);
  learning("w1", 0, 1);
  learning("w2", 0, 2);
  EXPECT_TRUE(runUntilComplete(scanner.scanTodayStudyConsistency("u1")).empty());
  EXPECT_EQ(configReads, 0) << "no progress today: the track length is not read";

  // w1 is set exactly to the limit of 3 and must not be reported, while w2 at 5 is past it.
  c->exec("UPDATE learning_words SET today_learned_times = 3 WHERE word_id = 'w1'");
  c->exec("UPDATE learning_words SET today_learned_times = 5 WHERE word_id = 'w2'");
  // At 9 this word is far past the track, so only its missing batch id can keep it out of the
  // result.
  learning("w3", 9, 3);
  c->exec("UPDATE learning_words SET batch_id = NULL WHERE word_id = 'w3'");  // not in today's plan
  const auto found = runUntilComplete(scanner.scanTodayStudyConsistency("u1"));
  // No row in words exists for w2, so its label is the word id.
  EXPECT_EQ(found, (std::vector<StudyConsistencyViolation>{
                       {.wordId = "w2", .label = "w2", .progress = 5, .trackLenMax = 3}}));
  // The counter was still 0 after the first scan, so both reads belong to the second one, although
  // it had two words to compare.
  EXPECT_EQ(configReads, 2) << "once per scope, once per scan";
}

TEST_F(StudyConsistencyFile, TheRepairCutsBackOnlyWhatItWasShown) {
  steps("new", "En2Ch", 2, 1);  // longest track 4
  learning("w1", 7);
  // This is the state as it was found: progress 7 on a track of 4. The repair compares its
  // progress with the row and leaves the row alone when they differ.
  const StudyConsistencyViolation seen{.wordId = "w1", .label = "w1", .progress = 7, .trackLenMax = 4};

  const auto repaired = runUntilComplete(checker->repairStudyConsistency(7, "u1", seen));
  EXPECT_EQ(repaired, (StudyConsistencyRepairResult{"w1", "w1", 7, 4}));
  EXPECT_EQ(progress("w1"), "4");
  // Only today's counter drops from 7 to 4. The total stays at 7 and the stability at 2.5.
  EXPECT_EQ(scalar("SELECT learned_times || ' ' || stability FROM learning_words WHERE word_id = 'w1'"), "7 2.5");
  EXPECT_EQ(changeLogSummary(), "UPDATE learningWords u1-w1");
  EXPECT_EQ(syncRequests, 1);

  // The change log is emptied so that the final check covers only the calls from here on. Progress
  // 8 no longer matches the 7 in `seen`.
  c->exec("DELETE FROM user_db_logs; UPDATE learning_words SET today_learned_times = 8");
  EXPECT_EQ(runUntilComplete(checker->repairStudyConsistency(7, "u1", seen)), std::nullopt)
      << "an answer moved the word since";
  EXPECT_EQ(progress("w1"), "8");

  c->exec("UPDATE learning_words SET today_learned_times = 7");
  steps("review", "En2Ch", 5, 1);  // the configuration grew to 7
  // The progress matches `seen` again, but the limit is read afresh and is now 1 + 5 + 1 = 7, not
  // the 4 recorded in `seen`. The result therefore goes from 7 to 7 and nothing is written.
  EXPECT_EQ(runUntilComplete(checker->repairStudyConsistency(7, "u1", seen)),
            (StudyConsistencyRepairResult{"w1", "w1", 7, 7}));
  // A word without a learning row gives no result and no error.
  EXPECT_EQ(runUntilComplete(checker->repairStudyConsistency(7, "u1", {.wordId = "w-none", .label = "w-none"})),
            std::nullopt);
  // "NULL" is how the summary shows an empty change log, so none of the three calls above wrote an
  // entry. The sync counter likewise still holds only the first repair's request.
  EXPECT_EQ(changeLogSummary(), "NULL");
  EXPECT_EQ(syncRequests, 1);
}

TEST_F(StudyConsistencyFile, ReportsCarryTheSceneAndTheManifestBuildAndNeedALearner) {
  ASSERT_TRUE(loadPackageInfo(std::string(VOKRA_SOURCE_DIR) + "/assets/build_manifest.yaml"));
  const std::string build = manifestBuildNumber();
  // With an empty build number the searches below would no longer test that the manifest's value
  // was used.
  ASSERT_FALSE(build.empty());
  // Progress 9 exceeds the default track of 3, and the two logs below share one second, so a
  // single check of w1 breaks both rules.
  learning("w1", 9);
  log("a", "w1", kCheckNowS, 12.0);
  log("b", "w1", kCheckNowS, 12.0);

  Global::loggedInUser.reset();
  // Without a logged-in user this call must send nothing. It must not use up the quota either, or
  // the same check right after it could not send its two reports.
  runUntilComplete(checker->checkAndReport("u1", "w1"));
  Global::loggedInUser = std::make_shared<User>(User{.id = "u1", .userName = "u1"});
  runUntilComplete(checker->checkAndReport("u1", "w1"));

  // The checker's own reports: a database error of a case before may still reach the server now.
  const auto ownRequests = [&] {
    auto all = server.requestsTo("/reportSysError.do");
    std::erase_if(all, [](const auto& r) { return r.formValue("errorType") == "CLIENT_DB_ERROR"; });
    return all;
  };
  // The wait ends at two or more reports and the assertion below demands exactly two, so a surplus
  // one is noticed.
  test::iterateUntil([&] { return ownRequests().size() >= 2; }, std::chrono::seconds(5));
  const auto requests = ownRequests();
  std::vector<std::string> sent;
  for (const auto& r : requests) sent.push_back(r.formValue("details").value_or(""));
  ASSERT_EQ(sent.size(), 2u) << "nothing was sent without a learner";
  EXPECT_EQ(requests[0].formValue("errorType"), "CLIENT_DATA_INCONSISTENT");
  EXPECT_EQ(requests[1].formValue("errorType"), "CLIENT_DUPLICATE_GRADE");
  // The inner find locates the first line break and the outer one the second, so the comparison
  // covers just the first two lines of the report.
  EXPECT_EQ(sent[0].substr(0, sent[0].find('\n', sent[0].find('\n') + 1)),
            "场景=progress_gt_track|w1\n规则=progress_gt_track（今日环节进度 超过 轨道长度上限）");
  // The line breaks on both sides make the whole line match, so a longer number that merely
  // contains the build would not pass.
  EXPECT_NE(sent[0].find("\n客户端版本=" + build + "\n"), std::string::npos) << sent[0];
  EXPECT_EQ(sent[1].rfind("场景=duplicate_grade|w1\n规则=duplicate_grade", 0), 0u) << sent[1];
  EXPECT_NE(sent[1].find("\n单词=w1 (w1)\n先写入: id=a, rating=3, stability=12.0\n"), std::string::npos) << sent[1];
  EXPECT_NE(sent[1].find("\n间隔=0ms, 两条稳定度相同=true\n"), std::string::npos) << sent[1];
  EXPECT_NE(sent[1].find("\n客户端版本=" + build + "\n"), std::string::npos) << sent[1];

  runUntilComplete(checker->checkAndReport("u1", "w1"));  // the same scenes today: over the quota
  EXPECT_EQ(ownRequests().size(), 2u);
}

}  // namespace
}  // namespace vokra

// The health check screen's state over a scripted checker: live item statuses from the step reports,
// final statuses and the summary's count, the run that cannot start, reports after the screen closed,
// the repair of one item's issues and the full repair with its extra question.

#include "app/state/health_check/health_check_state.h"

#include <gtest/gtest.h>

#include "app/global.h"
#include "app/state/admin/snack_bars.h"
#include "app/services/toast_util.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/scripted_health_checker.h"

namespace vokra {
namespace {

using test::runUntilComplete;
namespace cat = integrity_category;

using ScriptedChecker = test::ScriptedHealthChecker;
using test::healthIssue;


// A failure the state reports also goes to the app server: here a local fake one, and each case waits
// for its reports to end, so that none reaches the network or runs on into the next case.
class HealthCheckStateTest : public ::testing::Test {
 protected:
  // The fake server session comes first, so that it is in place before anything can be reported.
  // The snack bar and toast sinks are global, and installing recorders lets a case read what would
  // have been shown.
  void SetUp() override {
    session.emplace(server);
    SnackBars::install(snacks);
    ToastUtil::install(toasts);
  }
  // The wait comes first because requests still running need the session; the sinks and the
  // session are removed after it. It gives up after 5 s, so a request that hangs does not block
  // the whole run.
  void TearDown() override {
    test::iterateUntil([] { return Global::activeRequestCount.get() == 0; }, std::chrono::seconds(5));
    SnackBars::install(nullptr);
    ToastUtil::install(nullptr);
    session.reset();
  }
  // Wires the state to the fixture's members. The lambdas read `user`, `itemAnswer` and
  // `rerunAnswer` when they are called, so a case can change them after make(). The checker is
  // shared too: a second make() gives a new state over the same checker, with the calls it has
  // already recorded.
  std::shared_ptr<HealthCheckState> make() {
    HealthCheckState::Deps d;
    d.checker = checker;
    d.userId = [this] { return user; };
    d.confirmItemFix = [this](int n) -> Task<bool> {
      itemQuestions.push_back(n);
      co_return itemAnswer;
    };
    d.confirmProgressFix = [this]() -> Task<bool> {
      // Records whether the state counts as running at the moment the question appears, which
      // cannot be seen once the answer is in.
      progressQuestionWhileRunning.push_back(state->running());
      // Holds the repair here until the case completes `progressAnswer`, so that the time while
      // the question is open can be examined.
      co_return co_await progressAnswer.wait();
    };
    d.showFixProgress = [this] { ++progressShown; };
    d.hideFixProgress = [this] { ++progressHidden; };
    d.showFixDone = [this](std::string text) -> Task<bool> {
      doneTexts.push_back(text);
      co_return rerunAnswer;
    };
    // Kept in the fixture as well as returned, because the progress question above reads it.
    state = HealthCheckState::create(std::move(d));
    return state;
  }
  std::vector<HealthItemStatus> statuses() const {
    std::vector<HealthItemStatus> out;
    for (const auto& item : healthCheckItems()) out.push_back(state->status(item.id));
    return out;
  }

  test::FakeAppServer server;
  std::optional<test::FakeServerSession> session;
  std::shared_ptr<ScriptedChecker> checker = std::make_shared<ScriptedChecker>();
  std::shared_ptr<RecordingSnackBars> snacks = std::make_shared<RecordingSnackBars>();
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::optional<std::string> user = "u1";
  std::shared_ptr<HealthCheckState> state;
  std::vector<int> itemQuestions;
  bool itemAnswer = true;
  std::vector<bool> progressQuestionWhileRunning;
  Completion<bool> progressAnswer;
  int progressShown = 0, progressHidden = 0;
  std::vector<std::string> doneTexts;
  bool rerunAnswer = false;
};

TEST_F(HealthCheckStateTest, TheTableFollowsTheCheckersStepsAndCodes) {
  const auto& items = healthCheckItems();
  // Ids start at 1 and follow the position, so a step number n from the checker belongs to items[n
  // - 1]. Inserting an entry in the middle would move the statuses of all later steps.
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].id, static_cast<int>(i) + 1);
  EXPECT_STREQ(items[0].category, cat::dictWordSequence);
  EXPECT_STREQ(items[11].title, "本地TTS功能");
  EXPECT_STREQ(items[11].category, cat::localTts);
  EXPECT_STREQ(items[12].category, cat::duplicateDictWord);
  EXPECT_STREQ(items[13].title, "学习进度越界检查");
  EXPECT_STREQ(items[14].category, cat::learningWordDifficulty);
}

TEST_F(HealthCheckStateTest, AnItemSpinsBetweenItsReportsAndUnreportedItemsEndPassed) {
  make();
  checker->steps = {1, 2, 3, 4};
  // The checker stops after step 3 has reported its start but not its end. Steps 1 and 2 are then
  // complete, 3 is running and 4 is untouched, which shows three statuses at once.
  checker->pauseAfterFirstReportOf = 3;
  bool ended = false;
  engine::startTask(state->runDiagnostic(), [&](std::exception_ptr e) {
    EXPECT_FALSE(e);
    ended = true;
  });
  ASSERT_FALSE(ended);
  EXPECT_TRUE(state->running());
  EXPECT_FALSE(state->lastResult());
  EXPECT_EQ(state->status(1), HealthItemStatus::passed);
  EXPECT_EQ(state->status(2), HealthItemStatus::passed);
  EXPECT_EQ(state->status(3), HealthItemStatus::running);
  EXPECT_EQ(state->status(4), HealthItemStatus::pending);
  EXPECT_EQ(state->status(10), HealthItemStatus::pending);

  // Completing the gate resumes the run within this call, so the next line can expect the end
  // without turning the loop.
  checker->gate.complete(true);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(state->running());
  ASSERT_TRUE(state->lastResult());
  // Four steps reported, yet all 15 items pass: at the end the statuses come from the issues in
  // the result, and an item without an issue passes whether it reported or not.
  EXPECT_EQ(statuses(), std::vector<HealthItemStatus>(15, HealthItemStatus::passed));
  EXPECT_TRUE(state->healthy());
  EXPECT_EQ(state->problemCount(), 0);
  EXPECT_EQ(checker->checkedUsers, std::vector<std::string>{"u1"});

  // A new run starts from an empty table again.
  checker->gate = Completion<bool>();
  engine::startTask(state->runDiagnostic(), [](std::exception_ptr) {});
  // Item 4 had passed in the first run. It is pending again because the new run resets the table
  // before its reports arrive.
  EXPECT_EQ(state->status(4), HealthItemStatus::pending);
  EXPECT_FALSE(state->lastResult());
  // Lets the second run finish, so that it is not left waiting when the fixture is taken down.
  checker->gate.complete(true);
}

TEST_F(HealthCheckStateTest, FinalStatusesAndTheSummaryCount) {
  struct Case {
    const char* name;
    std::vector<const char*> categories;
    std::vector<std::string> errors;
    std::vector<int> failedItems;
    int problems;
    bool healthy;
  };
  const std::vector<Case> cases = {
      {"nothing found", {}, {}, {}, 0, true},
      {"one duplicate", {cat::duplicateDictWord}, {}, {13}, 1, false},
      {"an error message only", {}, {"用户数据完整性检查过程中出现错误: x"}, {}, 1, false},
      {"two issues of one item and another", {cat::dictWordSequence, cat::dictWordSequence, cat::localTts}, {},
       {1, 12}, 3, false},
      {"an unsorted code counts nothing", {"something_else"}, {}, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The checker is shared by all rows, so the issues of the row before would otherwise be
    // counted again.
    checker->result = {};
    for (const char* category : c.categories) checker->result.issues.push_back(healthIssue(category));
    checker->result.errors = c.errors;
    make();
    runUntilComplete(state->runDiagnostic());
    for (const auto& item : healthCheckItems()) {
      const bool failed = std::count(c.failedItems.begin(), c.failedItems.end(), item.id) > 0;
      EXPECT_EQ(state->status(item.id), failed ? HealthItemStatus::failed : HealthItemStatus::passed) << item.id;
    }
    // The count is of issues that belong to a known category plus error messages, not of failed
    // items. Two word sequence issues and one speech issue give 3 problems but just 2 failed
    // items, and a lone error message gives 1 problem with no failed item.
    EXPECT_EQ(state->problemCount(), c.problems);
    EXPECT_EQ(state->healthy(), c.healthy);
    // The full repair depends on whether there are issues at all, not on the count. An error
    // message alone does not offer it, while the unsorted code does, although that row is healthy
    // with 0 problems.
    EXPECT_EQ(state->offersFullRepair(), !c.categories.empty());
  }
  EXPECT_TRUE(snacks->shown.empty());
}

// The table has 15 items, so 0 and 16 are the nearest steps outside it. They must neither touch an
// item nor notify listeners; a report for step 15 without a result does both and sets the item
// running.
TEST_F(HealthCheckStateTest, StepZeroAndStepsBeyondTheTableAreIgnored) {
  make();
  int changes = 0;
  auto sub = state->listen([&] { ++changes; });
  IntegrityCheckResult r;
  state->onProgress(0, nullptr);
  state->onProgress(16, &r);
  EXPECT_EQ(changes, 0);
  state->onProgress(15, nullptr);
  EXPECT_EQ(state->status(15), HealthItemStatus::running);
  EXPECT_EQ(changes, 1);
}

// Nobody logged in: the run fails before checking, and that failure is counted as a problem.
TEST_F(HealthCheckStateTest, ARunWithoutAUserEndsInOneCountedGeneralError) {
  user.reset();
  make();
  runUntilComplete(state->runDiagnostic());
  // The user is looked up before the checker is called, so no step is reported and item 1 stays
  // pending instead of passing.
  EXPECT_TRUE(checker->checkedUsers.empty());
  EXPECT_FALSE(state->running());
  ASSERT_TRUE(state->lastResult());
  ASSERT_EQ(state->lastResult()->issues.size(), 1u);
  const IntegrityIssue& issue = state->lastResult()->issues[0];
  EXPECT_EQ(issue.title, "健康检查异常");
  EXPECT_EQ(issue.description, "诊断过程中出现错误: 用户未登录");
  EXPECT_EQ(issue.category, cat::generalError);
  EXPECT_EQ(issue.logMessage, "健康检查: 用户未登录");
  EXPECT_EQ(state->status(1), HealthItemStatus::pending);
  // The general error belongs to no item in the table but still counts. Otherwise a run that
  // checked nothing would show as healthy.
  EXPECT_EQ(state->problemCount(), 1);
  EXPECT_FALSE(state->healthy());
  EXPECT_TRUE(state->offersFullRepair());
  ASSERT_EQ(snacks->shown.size(), 1u);
  // The same failure is shown in two places in different forms: the snack bar puts the reason
  // after a colon, the toast puts it in brackets.
  EXPECT_EQ(snacks->shown[0].text, "诊断过程中出现错误: 用户未登录");
  EXPECT_EQ(snacks->shown[0].background, SnackBars::kFailureColour);
  EXPECT_EQ(toasts->texts(ToastType::error), std::vector<std::string>{"诊断过程中出现错误 (用户未登录)"});
}

TEST_F(HealthCheckStateTest, AfterTheScreenClosedNothingChangesOrShows) {
  checker->result.issues.push_back(healthIssue(cat::duplicateDictWord));
  checker->pauseAfterFirstReportOf = 5;
  make();
  bool ended = false;
  engine::startTask(state->runDiagnostic(), [&](std::exception_ptr) { ended = true; });
  // The screen closes while the run is held at step 5. The listener is added afterwards, so the
  // changes of the first five steps are not counted.
  state->pageGone();
  int changes = 0;
  auto sub = state->listen([&] { ++changes; });
  checker->gate.complete(true);
  // Closing does not abort the run: it continues to its end, and its results are discarded. Item
  // 13 has an issue and would otherwise be failed, not pending.
  ASSERT_TRUE(ended);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(state->lastResult());
  EXPECT_EQ(state->status(13), HealthItemStatus::pending);
  // A report that comes even after the run has ended, sent through the callback the checker still
  // holds.
  checker->progress(14, "late", &checker->result);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(snacks->shown.empty());
  EXPECT_TRUE(toasts->shown.empty());
}

// The issues are mixed in order on purpose. Picking by category must give "a" and "b" in their
// original order and leave the two others out, and the question names the number of issues picked,
// 2.
TEST_F(HealthCheckStateTest, AnItemRepairSendsOnlyThatItemsIssues) {
  checker->result.issues = {healthIssue(cat::dictWordSequence, "a"), healthIssue(cat::duplicateDictWord),
                            healthIssue(cat::dictWordSequence, "b"), healthIssue(cat::dictWordCount)};
  checker->fix.fixed = {"修复了 a", "修复了 b"};
  make();
  runUntilComplete(state->runDiagnostic());
  // Answers the closing message with "check again", which is why two checks are recorded at the
  // end: one from the start and one after the repair.
  rerunAnswer = true;
  runUntilComplete(state->fixIssues(state->issuesOf(cat::dictWordSequence)));
  EXPECT_EQ(itemQuestions, std::vector<int>{2});
  ASSERT_EQ(checker->fixCalls.size(), 1u);
  const auto& sent = checker->fixCalls[0].issues;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].title, "a");
  EXPECT_EQ(sent[1].title, "b");
  EXPECT_FALSE(checker->fixCalls[0].hasIssue(cat::duplicateDictWord));
  EXPECT_EQ(progressShown, 1);
  EXPECT_EQ(progressHidden, 1);
  EXPECT_EQ(doneTexts, std::vector<std::string>{"已修复 2 个问题"});
  // "重新检查" ran the check again.
  EXPECT_EQ(checker->checkedUsers.size(), 2u);
  EXPECT_FALSE(state->running());
}

TEST_F(HealthCheckStateTest, AnItemRepairThatIsDeclinedOrFails) {
  checker->result.issues = {healthIssue(cat::dictWordCount)};
  make();
  runUntilComplete(state->runDiagnostic());
  itemAnswer = false;
  runUntilComplete(state->fixIssues(state->issuesOf(cat::dictWordCount)));
  // The question comes before everything else, so declining means no call to the checker and no
  // progress display that would have to be hidden again.
  EXPECT_TRUE(checker->fixCalls.empty());
  EXPECT_EQ(progressShown, 0);

  itemAnswer = true;
  checker->fixThrows = std::make_exception_ptr(std::runtime_error("磁盘已满"));
  runUntilComplete(state->fixIssues(state->issuesOf(cat::dictWordCount)));
  EXPECT_EQ(checker->fixCalls.size(), 1u);
  // The progress display is hidden on failure as well; otherwise it would stay over the screen.
  // The closing message is left out, and the error goes to the snack bar and the toast instead.
  EXPECT_EQ(progressHidden, 1);
  EXPECT_TRUE(doneTexts.empty());
  ASSERT_EQ(snacks->shown.size(), 1u);
  EXPECT_EQ(snacks->shown[0].text, "修复过程中出现错误: 磁盘已满");
  EXPECT_EQ(snacks->shown[0].background, SnackBars::kFailureColour);
  EXPECT_EQ(toasts->texts(ToastType::error), std::vector<std::string>{"修复过程中出现错误 (磁盘已满)"});
  // The statuses stay as they were until the next check.
  EXPECT_EQ(state->status(2), HealthItemStatus::failed);
}

// Study progress among the issues makes the full repair ask an extra question first. The first
// pass declines it and must leave no trace; the second accepts it and repairs all issues, not just
// the one that caused the question.
TEST_F(HealthCheckStateTest, AFullRepairOfStudyProgressAsksFirst) {
  checker->result.issues = {healthIssue(cat::studyProgressInconsistent), healthIssue(cat::dictWordCount)};
  checker->fix.fixed = {"进度已截断"};
  make();
  runUntilComplete(state->runDiagnostic());

  bool ended = false;
  engine::startTask(state->runAutoFix(), [&](std::exception_ptr) { ended = true; });
  ASSERT_FALSE(ended);
  // The single false shows that the question was asked once and before the state was marked as
  // running.
  EXPECT_EQ(progressQuestionWhileRunning, std::vector<bool>{false});
  EXPECT_FALSE(state->running());  // the buttons stay enabled while it asks
  progressAnswer.complete(false);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(checker->fixCalls.empty());
  EXPECT_FALSE(state->running());
  EXPECT_TRUE(snacks->shown.empty());

  // The first completion already holds its answer, so a new one is needed for the second question
  // to wait.
  progressAnswer = Completion<bool>();
  ended = false;
  engine::startTask(state->runAutoFix(), [&](std::exception_ptr) { ended = true; });
  progressAnswer.complete(true);
  ASSERT_TRUE(ended);
  ASSERT_EQ(checker->fixCalls.size(), 1u);
  EXPECT_EQ(checker->fixCalls[0].issues.size(), 2u);
  ASSERT_EQ(snacks->shown.size(), 1u);
  // The message counts the repairs the checker reported, not the issues sent: two issues went in
  // and one repair came back, giving 1.
  EXPECT_EQ(snacks->shown[0].text, "已修复 1 个问题");
  EXPECT_EQ(snacks->shown[0].background, SnackBars::kSuccessColour);
  // The check is not run again.
  EXPECT_EQ(checker->checkedUsers.size(), 1u);
  EXPECT_EQ(state->status(14), HealthItemStatus::failed);
}

// The speech hint is advice: it is shown as an info toast and counts as no repair.
TEST_F(HealthCheckStateTest, TheSpeechHintIsNoRepair) {
  checker->result.issues = {healthIssue(cat::localTts)};
  checker->fix.fixed = {DataIntegrityChecker::kTtsAdvice};
  make();
  runUntilComplete(state->runDiagnostic());
  runUntilComplete(state->runAutoFix());
  // The one issue concerns speech and not study progress, so the full repair goes ahead without
  // asking.
  EXPECT_TRUE(progressQuestionWhileRunning.empty());
  ASSERT_EQ(snacks->shown.size(), 1u);
  EXPECT_EQ(snacks->shown[0].text, "没有需要修复的问题");
  EXPECT_NE(snacks->shown[0].background, SnackBars::kSuccessColour);
  EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{DataIntegrityChecker::kTtsAdvice});

  // The repair of one item uses the same count, so the advice gives "nothing to repair" in its
  // closing message too.
  runUntilComplete(state->fixIssues(state->issuesOf(cat::localTts)));
  EXPECT_EQ(doneTexts, std::vector<std::string>{"没有需要修复的问题"});

  IntegrityFixResult mixed;
  mixed.fixed = {"a", DataIntegrityChecker::kTtsAdvice, "b"};
  // Three entries less the one advice leave 2. The advice is recognised by its text, wherever it
  // stands in the list.
  EXPECT_EQ(healthRepairCount(mixed), 2);
}

TEST_F(HealthCheckStateTest, AFullRepairThatThrowsOrHasNoUser) {
  checker->result.issues = {healthIssue(cat::duplicateDictWord)};
  checker->fixThrows = std::make_exception_ptr(std::runtime_error("锁超时"));
  make();
  runUntilComplete(state->runDiagnostic());
  runUntilComplete(state->runAutoFix());
  // The exception must not leave the state marked as running.
  EXPECT_FALSE(state->running());
  ASSERT_EQ(snacks->shown.size(), 1u);
  // The full repair's message has a full-width colon, where the repair of one item uses an ASCII
  // colon and a blank. The comparison is exact, so the two texts are not interchangeable.
  EXPECT_EQ(snacks->shown[0].text, "修复过程中出现错误：锁超时");
  EXPECT_EQ(snacks->shown[0].background, SnackBars::kFailureColour);

  // The state asks for the user on each repair, so logging out after a finished check takes effect
  // without a new state.
  user.reset();
  runUntilComplete(state->runAutoFix());
  // Still 1 from the repair that threw: without a user the checker is not called again. This
  // refusal shows a toast alone, so the number of snack bars does not grow either.
  EXPECT_EQ(checker->fixCalls.size(), 1u);
  EXPECT_EQ(toasts->texts(ToastType::error).back(), "请先登录 (用户未登录)");
  EXPECT_EQ(snacks->shown.size(), 1u);
}

}  // namespace
}  // namespace vokra

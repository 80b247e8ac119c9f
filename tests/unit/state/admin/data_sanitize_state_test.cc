// The data sanitising console's state over scripted server calls, with recorded waits in place of the
// poll timers: starting a job (asked first, refused, thrown, page gone), following it until a status
// other than 1, the check's outcomes, the cards the check and the data job remove, the jobs found
// running on opening, and an open-time answer that arrives after a newer one.
#include "app/state/admin/data_sanitize/data_sanitize_state.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <stdexcept>

#include "app/util/completion.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using FixResult = DataSanitizeState::FixResult;
using CheckResult = DataSanitizeState::CheckResult;
using Strings = std::vector<std::string>;

// Builds a successful answer. fixedCount doubles as the job's state: 1 means still running, and
// other values mean it has stopped.
FixResult sanitizeFix(std::int64_t fixedCount, Strings fixed = {}, Strings errors = {}) {
  SystemHealthFixResult r;
  r.fixedCount = fixedCount;
  r.fixed = std::move(fixed);
  r.errors = std::move(errors);
  return FixResult("SUCCESS", std::nullopt, true, r);
}

// A refusal carries a message but no data, so there is no fixedCount to read a state from.
FixResult sanitizeRefusal(std::string msg) { return FixResult("NO_PERMISSION", std::move(msg), false); }

CheckResult sanitizeCheck(int issues) {
  SystemHealthCheckResult r;
  for (int i = 0; i < issues; ++i) {
    SystemHealthIssue issue;
    issue.type = "音标格式";
    issue.description = "第" + std::to_string(i + 1) + "条";
    issue.category = "x";
    r.issues.push_back(issue);
  }
  return CheckResult("SUCCESS", std::nullopt, true, r);
}

// One scripted answer: a Result, a thrown error, or one held until the test lets it through.
struct SanitizeAnswer {
  // If neither a result nor an error is set, answer() gives the caller's fallback.
  std::optional<FixResult> result;
  std::string error;
  // The test completes its own copy of the gate while the coroutine waits on another, so this
  // relies on copies sharing one state.
  std::optional<Completion<bool>> gate;
};

// Drives the state through scripted dependencies that record their calls in the fixture. The
// lambdas capture the fixture itself, so a coroutine left suspended would refer to members that
// are gone after the test. Tests that hold a gate therefore complete it and run the loop before
// they return.
class DataSanitizeStateTest : public testing::Test {
 protected:
  std::shared_ptr<DataSanitizeState> make(bool open = true) {
    DataSanitizeState::Deps d;
    d.start = [this](ContentJob job) -> Task<FixResult> {
      // Recorded before the answer is awaited, so a test can see that a request went out while its
      // answer is still held.
      starts.push_back(job);
      co_return co_await answer(startAnswers[job], sanitizeFix(1, {"任务已启动"}));
    };
    d.status = [this](ContentJob job) -> Task<FixResult> {
      statusCalls.push_back(job);
      // Without a script a job reports 0, not running, so opening the page starts no polling
      // unless a test asks for it.
      co_return co_await answer(statusAnswers[job], sanitizeFix(0));
    };
    d.jobPoll = [this](ContentJob job) {
      JobPoll<SystemHealthFixResult> poll;
      // The job is captured by value because this function is called after the enclosing lambda
      // has returned.
      poll.status = [this, job]() -> Task<FixResult> {
        pollCalls.push_back(job);
        co_return co_await answer(pollAnswers[job], sanitizeFix(0));
      };
      // Looks only at data. Answers that carry none, such as a refusal, never reach a verdict here
      // and the poll goes on.
      poll.isDone = [](const SystemHealthFixResult& s) { return !isContentJobRunning(s); };
      // Taken from the real job table, so the recorded waits can be checked against each job's own
      // interval.
      poll.interval = pathsOf(job).pollInterval;
      return poll;
    };
    // Returns at once, so a job that keeps answering "running" is polled again without any pause.
    // A script must therefore end in a stopped answer or in a gate.
    d.pollWait = [this](std::chrono::milliseconds ms) -> Task<void> {
      waits.push_back(ms);
      co_return;
    };
    d.checkDataSanitization = [this]() -> Task<CheckResult> {
      ++checks;
      // Thrown inside the coroutine, so the error surfaces where the task is awaited.
      if (!checkError.empty()) throw std::runtime_error(checkError);
      co_return checkAnswer;
    };
    // Passes the action through unchanged and counts it. The check's overlay below shares this
    // counter.
    d.withLoadingFix = [this](Task<FixResult> action) -> Task<FixResult> {
      ++overlays;
      co_return co_await std::move(action);
    };
    d.withLoadingCheck = [this](Task<CheckResult> action) -> Task<CheckResult> {
      ++overlays;
      co_return co_await std::move(action);
    };
    d.confirmStart = [this](const SanitizeJob& job) -> Task<bool> {
      // Recorded before the reply, so a declined question leaves its title too.
      asked.push_back(job.dialogTitle);
      co_return confirm;
    };
    d.toastSuccess = [this](const std::string& t) { successes.push_back(t); };
    d.toastError = [this](const std::string& t) { errors.push_back(t); };
    d.toastInfo = [this](const std::string& t) { infos.push_back(t); };
    auto s = DataSanitizeState::create(std::move(d));
    if (open) s->open();
    test::iterateFor(10ms);
    return s;
  }
  // The queue is a reference into a std::map, which stays valid when entries for other jobs are
  // added. It is not touched after the wait on a gate, so a test may replace the script in the
  // meantime.
  Task<FixResult> answer(std::deque<SanitizeAnswer>& queue, FixResult fallback) {
    if (queue.empty()) co_return fallback;
    // A copy, because the entry may be popped on the next line while its gate is still awaited.
    SanitizeAnswer a = queue.front();
    // With {1, 0} queued, the first call pops the 1, the second returns the 0 and leaves it there
    // for later calls. A gated answer is popped even when it is the last, so the calls after it
    // get the fallback.
    if (queue.size() > 1 || a.gate) queue.pop_front();  // the last plain answer repeats
    // The gate comes first, so a held answer can also end in an error or in the fallback once it
    // is let through.
    if (a.gate) co_await a.gate->wait();
    if (!a.error.empty()) throw std::runtime_error(a.error);
    co_return a.result ? *a.result : fallback;
  }
  void run(Task<void> task) { test::runUntilComplete(std::move(task)); }

  std::map<ContentJob, std::deque<SanitizeAnswer>> startAnswers, statusAnswers, pollAnswers;
  std::vector<ContentJob> starts, statusCalls, pollCalls;
  std::vector<std::chrono::milliseconds> waits;
  CheckResult checkAnswer = sanitizeCheck(0);
  std::string checkError;
  int checks = 0, overlays = 0;
  bool confirm = true;
  Strings asked, successes, errors, infos;
};

TEST_F(DataSanitizeStateTest, EachJobIsAskedStartedAndFollowedUntilItStops) {
  for (const auto& row : sanitizeJobs()) {
    SCOPED_TRACE(row.key);
    // Two polls: the first still runs, the second stops with a report and one error line. The
    // start itself uses the default answer, which says running.
    pollAnswers[row.job] = {{sanitizeFix(1, {"进度 1"})}, {sanitizeFix(0, {"共修复 3 条"}, {"第 2 条失败"})}};
    waits.clear();
    auto s = make();
    run(s->runJob(row.job));
    // The asked titles and the starts pile up over the rows, hence back(). Toasts, waits and
    // overlays are compared whole and are reset for each row.
    EXPECT_EQ(asked.back(), row.dialogTitle);
    EXPECT_EQ(starts.back(), row.job);
    EXPECT_EQ(overlays, 1) << "the start runs under the loading overlay";
    test::iterateUntil([&] { return !s->job(row.job).polling; }, 5s);
    const auto& view = s->job(row.job);
    EXPECT_FALSE(view.running);
    ASSERT_TRUE(view.result);
    EXPECT_EQ(view.result->fixed, Strings{"共修复 3 条"});
    EXPECT_EQ(view.result->errors, Strings{"第 2 条失败"});
    // Two polls, two waits: one before each request and none after the final answer.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{pathsOf(row.job).pollInterval,
                                                              pathsOf(row.job).pollInterval}))
        << "the first status request waits one interval";
    EXPECT_EQ(successes, (Strings{row.startedToast, row.finishedToast}));
    EXPECT_FALSE(s->busy());
    successes.clear();
    overlays = 0;
  }
}

TEST_F(DataSanitizeStateTest, OnlyFixedCountOneMeansRunning) {
  const std::pair<std::int64_t, bool> cases[] = {{1, true}, {2, false}, {0, false}, {-1, false}};
  for (const auto& [count, running] : cases) {
    SCOPED_TRACE(count);
    // One running answer, then the value under test; a job still running after it stays polled.
    pollAnswers[ContentJob::sanitizeWordImages] = {{sanitizeFix(1)}, {sanitizeFix(count, {"a"})}, {sanitizeFix(1)}};
    Completion<bool> hold;
    // Stops the row with count 1 at its fourth poll. Without it the last plain answer would repeat
    // and the job would be polled without end.
    pollAnswers[ContentJob::sanitizeWordImages].push_back({std::nullopt, "", hold});
    auto s = make();
    successes.clear();
    run(s->runJob(ContentJob::sanitizeWordImages));
    // Rows 2, 0 and -1 stop at the second poll and leave through the first condition. Row 1 gets
    // 1, 1, 1 and then the held answer, so it leaves through the second with polling still on.
    test::iterateUntil([&] { return !s->job(ContentJob::sanitizeWordImages).polling || pollCalls.size() >= 4; }, 5s);
    EXPECT_EQ(s->job(ContentJob::sanitizeWordImages).running, running);
    EXPECT_EQ(s->busy(), running);
    EXPECT_EQ(successes.size(), running ? 1u : 2u) << "the finished toast once stopped";
    // The page goes before the gate opens: the held answer falls back to 0, which would otherwise
    // count as the job finishing.
    s->pageGone();
    hold.complete(true);
    test::iterateFor(10ms);
    // The condition above counts polls from zero in each row.
    pollCalls.clear();
  }
}

TEST_F(DataSanitizeStateTest, AFailedStartGoesBackToIdleWithoutACard) {
  struct Case {
    const char* name;
    SanitizeAnswer answer;
    std::string toast;
  } cases[] = {
      {"refused", {sanitizeRefusal("需要管理员权限")}, "启动失败: 需要管理员权限"},
      {"thrown", {std::nullopt, "连接被拒绝"}, "发生错误: 连接被拒绝"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startAnswers[ContentJob::translateShortDescCn] = {c.answer};
    errors.clear();
    auto s = make();
    run(s->runJob(ContentJob::translateShortDescCn));
    EXPECT_EQ(errors, Strings{c.toast});
    const auto& view = s->job(ContentJob::translateShortDescCn);
    EXPECT_FALSE(view.running);
    EXPECT_FALSE(view.result);
    EXPECT_FALSE(view.polling);
    EXPECT_TRUE(successes.empty());
  }
}

TEST_F(DataSanitizeStateTest, AnAnswerAfterThePageWentChangesNothing) {
  Completion<bool> gate;
  startAnswers[ContentJob::sanitizeData] = {{sanitizeFix(1), "", gate}};
  auto s = make();
  auto task = s->runJob(ContentJob::sanitizeData);
  // Detached, because run() would wait for a start that cannot finish until the gate opens.
  engine::detachKeepingAlive(std::move(task), s);
  // The page has to go between the request and its answer, so the test waits until the request is
  // out.
  test::iterateUntil([&] { return starts.size() == 1; }, 5s);
  s->pageGone();
  gate.complete(true);
  test::iterateFor(20ms);
  EXPECT_TRUE(successes.empty());
  EXPECT_TRUE(pollCalls.empty()) << "a job started as the page went is not polled";
  EXPECT_FALSE(s->job(ContentJob::sanitizeData).result);
}

TEST_F(DataSanitizeStateTest, ADeclinedConfirmationStartsNothing) {
  confirm = false;
  auto s = make();
  run(s->runJob(ContentJob::regenerateAbbreviationSounds));
  EXPECT_EQ(asked, Strings{"重生成缩写发音确认"});
  EXPECT_TRUE(starts.empty());
  EXPECT_FALSE(s->busy());
}

TEST_F(DataSanitizeStateTest, AStartWithoutDataShowsNoCardUntilAStatusHasData) {
  // Success without data: the job still counts as started and is polled, but there is nothing to
  // put on a card.
  startAnswers[ContentJob::sanitizeMeaningSeparators] = {{FixResult("SUCCESS", std::nullopt, true)}};
  Completion<bool> gate, next;
  // Both polls are gated. The first gate leaves time to see the job running without a card; the
  // second holds the loop still while the new card is read.
  pollAnswers[ContentJob::sanitizeMeaningSeparators] = {{sanitizeFix(1, {"拆分 1 条"}), "", gate},
                                                        {sanitizeFix(1), "", next}};
  auto s = make();
  run(s->runJob(ContentJob::sanitizeMeaningSeparators));
  EXPECT_TRUE(s->job(ContentJob::sanitizeMeaningSeparators).running);
  EXPECT_FALSE(s->job(ContentJob::sanitizeMeaningSeparators).result);
  gate.complete(true);
  test::iterateUntil([&] { return s->job(ContentJob::sanitizeMeaningSeparators).result.has_value(); }, 5s);
  EXPECT_EQ(s->job(ContentJob::sanitizeMeaningSeparators).result->fixed, Strings{"拆分 1 条"});
  s->pageGone();
  next.complete(true);
  test::iterateFor(10ms);
}

TEST_F(DataSanitizeStateTest, FailedPollsKeepTheLastResultAndAskAgain) {
  // A running answer, then a refusal, a thrown error and a success without data, none of which
  // ends the polling. The fifth answer does, since its count 3 is not 1.
  pollAnswers[ContentJob::sanitizeData] = {{sanitizeFix(1, {"已处理 10 条"})},
                                           {sanitizeRefusal("忙")},
                                           {std::nullopt, "超时"},
                                           {FixResult("SUCCESS", std::nullopt, true)},
                                           {sanitizeFix(3, {"完成"})}};
  auto s = make();
  run(s->runJob(ContentJob::sanitizeData));
  test::iterateUntil([&] { return !s->job(ContentJob::sanitizeData).polling; }, 5s);
  EXPECT_EQ(pollCalls.size(), 5u);
  EXPECT_EQ(s->job(ContentJob::sanitizeData).result->fixed, Strings{"完成"});
  EXPECT_EQ(waits.size(), 5u) << "the same interval after every failed poll";
}

TEST_F(DataSanitizeStateTest, TheCheckReportsEachOutcomeAndAlwaysEnds) {
  struct Case {
    const char* name;
    CheckResult answer;
    std::string error;
    // Success without data is reported as an error, not as a clean result. In the "thrown" row the
    // error takes precedence over the scripted answer.
    bool card;
    Strings successes, infos, errors;
  } cases[] = {
      {"clean", sanitizeCheck(0), "", true, {"全库数据非常整洁，未发现格式问题！"}, {}, {}},
      {"issues", sanitizeCheck(2), "", true, {}, {"扫描完成，发现一些格式不规范的数据。"}, {}},
      {"refused", CheckResult("ERROR", std::string("无权限"), false), "", false, {}, {}, {"检查失败: 无权限"}},
      {"thrown", sanitizeCheck(0), "网络不可用", false, {}, {}, {"发生错误: 网络不可用"}},
      {"no data", CheckResult("SUCCESS", std::nullopt, true), "", false, {}, {}, {"发生错误: 检查结果为空"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    checkAnswer = c.answer;
    checkError = c.error;
    successes.clear();
    infos.clear();
    errors.clear();
    // A new state for each row, so a card from an earlier row cannot pass for this one's.
    auto s = make();
    run(s->runCheck());
    EXPECT_FALSE(s->isChecking());
    EXPECT_EQ(s->checkResult().has_value(), c.card);
    EXPECT_EQ(successes, c.successes);
    EXPECT_EQ(infos, c.infos);
    EXPECT_EQ(errors, c.errors);
  }
  EXPECT_TRUE(asked.empty()) << "the check asks nothing first";
}

TEST_F(DataSanitizeStateTest, TheCheckAndTheDataJobRemoveEachOthersCardOnly) {
  // Each job stops at its first poll, with its own key as the report, which later shows whose card
  // is on screen. As a single plain answer it repeats, so the data job can run twice.
  for (const auto& row : sanitizeJobs()) pollAnswers[row.job] = {{sanitizeFix(0, {row.key})}};
  auto s = make();
  for (const auto& row : sanitizeJobs()) {
    run(s->runJob(row.job));
    test::iterateUntil([&] { return !s->job(row.job).polling; }, 5s);
  }
  run(s->runCheck());
  ASSERT_TRUE(s->checkResult());
  // The check card exists at this point. It must be gone once the start has been handled, without
  // waiting for the job to finish.
  run(s->runJob(ContentJob::sanitizeData));
  EXPECT_FALSE(s->checkResult()) << "starting data sanitising removes the check card";
  test::iterateUntil([&] { return !s->job(ContentJob::sanitizeData).polling; }, 5s);
  run(s->runCheck());
  EXPECT_TRUE(s->checkResult());
  EXPECT_FALSE(s->job(ContentJob::sanitizeData).result) << "the check removes the data-sanitising card";
  // The other jobs ran before both checks and the second data run, so their reports must have
  // survived all three.
  for (const auto& row : sanitizeJobs()) {
    if (row.job == ContentJob::sanitizeData) continue;
    ASSERT_TRUE(s->job(row.job).result) << row.key;
    EXPECT_EQ(s->job(row.job).result->fixed, Strings{row.key});
  }
}

TEST_F(DataSanitizeStateTest, OpeningFollowsOnlyTheJobsThatStillRun) {
  // One open-time answer of each kind: stopped, thrown, refused, without data and running. Only
  // the last may lead to polling, and the failures must not keep the later jobs from being asked.
  statusAnswers[ContentJob::sanitizeWordImages] = {{sanitizeFix(0, {"上次报告"})}};
  statusAnswers[ContentJob::sanitizeMeaningSeparators] = {{std::nullopt, "超时"}};
  statusAnswers[ContentJob::sanitizeData] = {{sanitizeRefusal("忙")}};
  statusAnswers[ContentJob::regenerateAbbreviationSounds] = {{FixResult("SUCCESS", std::nullopt, true)}};
  statusAnswers[ContentJob::translateShortDescCn] = {{sanitizeFix(1, {"已翻译 15 条"})}};
  Completion<bool> hold;
  // Holds the first poll, so the job can be inspected while it is followed.
  pollAnswers[ContentJob::translateShortDescCn] = {{std::nullopt, "", hold}};
  auto s = make();
  EXPECT_EQ(statusCalls, (std::vector<ContentJob>{ContentJob::sanitizeWordImages, ContentJob::sanitizeMeaningSeparators,
                                                  ContentJob::sanitizeData, ContentJob::regenerateAbbreviationSounds,
                                                  ContentJob::translateShortDescCn}));
  test::iterateUntil([&] { return s->job(ContentJob::translateShortDescCn).polling; }, 5s);
  for (const auto& row : sanitizeJobs()) {
    SCOPED_TRACE(row.key);
    const bool found = row.job == ContentJob::translateShortDescCn;
    EXPECT_EQ(s->job(row.job).running, found);
    EXPECT_EQ(s->job(row.job).result.has_value(), found) << "a finished job's last report is not shown";
  }
  // One wait in all, the translation job's interval: a job found running also waits before its
  // first poll, and the other four start no timer.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{5s});
  s->pageGone();
  hold.complete(true);
  test::iterateFor(10ms);
}

TEST_F(DataSanitizeStateTest, AnOpenTimeAnswerOlderThanTheOneShownIsDropped) {
  Completion<bool> late;
  // The status request made on opening stays unanswered while the whole job below starts, is
  // polled once and stops.
  statusAnswers[ContentJob::sanitizeWordImages] = {{sanitizeFix(1, {"旧进度"}), "", late}};
  pollAnswers[ContentJob::sanitizeWordImages] = {{sanitizeFix(0, {"清理 4 张"})}};
  auto s = make();
  run(s->runJob(ContentJob::sanitizeWordImages));
  test::iterateUntil([&] { return !s->job(ContentJob::sanitizeWordImages).polling; }, 5s);
  ASSERT_FALSE(s->job(ContentJob::sanitizeWordImages).running);
  // Taken at face value, this answer would mark the finished job as running again, replace its
  // report with the old progress and start a second round of polling.
  late.complete(true);  // "running", asked for before the start
  test::iterateFor(20ms);
  EXPECT_FALSE(s->job(ContentJob::sanitizeWordImages).running);
  EXPECT_FALSE(s->busy()) << "the buttons end enabled";
  EXPECT_EQ(s->job(ContentJob::sanitizeWordImages).result->fixed, Strings{"清理 4 张"});
  EXPECT_EQ(pollCalls.size(), 1u) << "the dropped answer starts no polling";
}

}  // namespace
}  // namespace vokra

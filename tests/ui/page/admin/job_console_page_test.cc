// The batch-job consoles as staff open them from the admin console's cards, over the real HTTP pipeline
// and the fake admin server's job models, with the 2 s poll waits held until the test lets the next
// request go: the word-root entries newest first and a stop, the picture review's id input typed with
// real keys, the accent chips, the core-image progress, counters and single-word test, and the route's
// role check.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "app/page/admin/job_console/job_console_screens.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/util/completion.h"
#include "tests/support/fake_admin_jobs.h"
#include "tests/ui/page/admin/admin_console_screen_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;
using ConsoleQuery = std::vector<std::pair<std::string, std::string>>;

// Opens the job consoles through the admin console's cards or a route and checks both the widgets
// and the requests that reach the fake server. A test sets a job's status, opens the page and then
// lets single polls through with nextPoll, so a status changed in between appears at a known
// moment. Each poll wait parks on a gate kept in gates, and endpointUses counts how often a
// console asks for its endpoints. Toasts are gathered for the whole test, so waits on them use
// running totals.
class JobConsolePageTest : public test::AdminConsoleScreenTest {
 protected:
  JobConsolePageTest() : AdminConsoleScreenTest("job-console-") {}
  void SetUp() override {
    AdminConsoleScreenTest::SetUp();
    ui.window.resize(900, 820);
    registerJobConsoleScreens([this] {
      // Starts from the app's own dependencies and replaces only the loading wrapper, the
      // endpoints and the wait, so the rest runs as in the app.
      auto d = jobConsoleAppDeps();
      d.withLoading = nullptr;
      d.endpoints = [this] {
        ++endpointUses;
        return AdminJobEndpoints();
      };
      // The requested delay is ignored. The stored gate and the awaited one share their state, so
      // completing the one in gates resumes the poll.
      d.pollWait = [this](std::chrono::milliseconds) -> Task<void> {
        Completion<bool> gate;
        gates.push_back(gate);
        co_await gate.wait();
      };
      return d;
    });
  }
  // The base class tears down first and the remaining waits are let go after it, so no poll is
  // left suspended on a gate.
  void TearDown() override {
    AdminConsoleScreenTest::TearDown();
    releaseWaits();
  }
  // A poll still open asks again and waits anew, so the waits are taken out before they are let go.
  void releaseWaits() {
    for (auto& g : std::exchange(gates, {})) g.complete(true);
  }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }
  // Every row uses the same names for its inner labels, so the search is confined to one row.
  std::string textIn(const std::string& parent, const std::string& name) { return test::labelText(screen.named(parent), name); }
  // Looks for the widget before reading it, as it may not be built yet. The final EXPECT compares
  // again, so a timeout reports the text that was actually there.
  void waitForText(const std::string& name, const std::string& expected) {
    test::iterateUntil([&] { return ui.find(name) && text(name) == expected; }, 5s);
    EXPECT_EQ(text(name), expected) << name;
  }
  // n counts toasts of all types since the test began, not new ones: after one toast, the next
  // wait is for 2.
  void waitForToasts(size_t n) {
    test::iterateUntil([&] { return session.toasts().shown.size() >= n; }, 5s);
    ASSERT_GE(session.toasts().shown.size(), n);
  }
  // Lets the held poll ask again, and waits for its answer on screen.
  void nextPoll(AdminJob job) {
    // Counted before the gate opens; counted later, the new request could already be included and
    // the wait below would never see an increase.
    const auto before = server.requestsTo(pathsOf(job).status).size();
    // Completed gates stay in the list, so a non-empty list is not enough. The newest one must
    // still be open, which means the poll is waiting now.
    test::iterateUntil([&] { return !gates.empty() && !gates.back().isCompleted(); }, 5s);
    ASSERT_FALSE(gates.empty());
    gates.back().complete(true);
    test::iterateUntil([&] { return server.requestsTo(pathsOf(job).status).size() > before; }, 5s);
    ui.settle();
  }
  // Into the entry with a click, the old text removed with real keys, then `typed`.
  void retype(const std::string& entry, const std::string& typed) {
    test::focusWindow(ui.window);
    screen.click(entry);
    // Key presses go to the focused widget, so typing must not begin before the entry has the
    // focus.
    test::iterateUntil([&] { return screen.named(entry).has_focus(); }, 5s);
    auto& e = dynamic_cast<Gtk::Entry&>(screen.named(entry));
    // The click may leave the cursor anywhere in the text. BackSpace removes to the left, so the
    // cursor goes to the end first, and then one press per character empties the entry.
    test::pressKey(ui.window, GDK_KEY_End);
    for (size_t i = e.get_text().size(); i > 0; --i) test::pressKey(ui.window, GDK_KEY_BackSpace);
    test::typeKeys(ui.window, typed);
    ui.settle();
  }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }

  test::FakeAdminJobs jobs{admin};
  std::vector<Completion<bool>> gates;
  int endpointUses = 0;
};

TEST_F(JobConsolePageTest, TheWordRootConsoleListsTheNewestFirstAndStopsARunningJob) {
  // Set before the page opens, so the first status answer already shows a running job.
  jobs.setStatus(AdminJob::cigenOptimize,
                 json{{"isRunning", true}, {"statusMsg", "优化中"}, {"currentIndex", 2}, {"totalIndices", 4},
                      {"optimizedLogs",
                       {{{"spell", "A"}, {"type", "STRUCTURED"}, {"before", "旧的词根描述"}, {"after", "新的结构化字段"}},
                        {{"spell", "B"}, {"before", "原文"}, {"after", "优化后的词源解析"}},
                        {{"spell", "C"}, {"before", "只有原文"}, {"desc", "跳过"}}}}});
  openCard("e2e_admin_card_9", "e2e_cigen_page");
  EXPECT_EQ(router.top().path, "AI 词根优化");
  waitForText("e2e_job_status_line", "状态: 优化中 (2 / 4)");
  // The status carries no count of its own; 3 is the number of entries in optimizedLogs.
  EXPECT_EQ(text("e2e_cigen_count"), "本次已成功优化条目: 3");
  EXPECT_TRUE(ui.find("e2e_job_ring")) << "running with a total: the ring";
  EXPECT_EQ(text("e2e_job_main_label"), "中止任务");
  // The server lists A, B, C and the console turns them round, so entry 0 is C and entry 2 is A.
  EXPECT_EQ(textIn("e2e_cigen_entry_0", "e2e_cigen_spell"), "C");
  // C has a desc, which is shown in place of its before text, and no after, which is shown as a
  // dash.
  EXPECT_EQ(textIn("e2e_cigen_entry_0", "e2e_cigen_detail"), "处理详情: 跳过 -> -");
  EXPECT_EQ(textIn("e2e_cigen_entry_1", "e2e_cigen_spell"), "B");
  // B has no type and gets the general etymology label; A is marked STRUCTURED and gets the
  // structured one.
  EXPECT_EQ(textIn("e2e_cigen_entry_1", "e2e_cigen_kind"), "词源解析优化");
  EXPECT_EQ(textIn("e2e_cigen_entry_2", "e2e_cigen_spell"), "A");
  EXPECT_EQ(textIn("e2e_cigen_entry_2", "e2e_cigen_kind"), "词根结构化");
  EXPECT_EQ(textIn("e2e_cigen_entry_2", "e2e_cigen_after_text"), "新的结构化字段");
  ui.snapshot("job-console-cigen-running.png");

  screen.click("e2e_job_main");
  waitForToasts(1);
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"已发送停止指令"});
  ASSERT_EQ(jobs.calls(pathsOf(AdminJob::cigenOptimize).stop).size(), 1u);
  // The follow-up status answer says the job is idle.
  waitForText("e2e_job_main_label", "开始全量自动优化");
  EXPECT_EQ(text("e2e_job_status_line"), "状态: 已停止");
  EXPECT_FALSE(ui.find("e2e_job_ring"));

  // Back to the console: the polling ends with the page.
  router.pop();
  ui.settle();
  // Taken after the page is gone. Releasing the held wait resumes the old poll, which must then
  // neither ask for the endpoints again nor park on a new gate.
  const int uses = endpointUses;
  releaseWaits();
  ui.settle();
  EXPECT_EQ(endpointUses, uses);
  EXPECT_TRUE(gates.empty()) << "the closed poll has ended";
}

TEST_F(JobConsolePageTest, ThePictureReviewSendsTheTypedIdTrimmedAndLocksItWhileRunning) {
  openCard("e2e_admin_card_8", "e2e_image_review_page");
  // The reference is kept for the whole test, which works only if redraws keep the same entry
  // rather than building a new one.
  auto& id = dynamic_cast<Gtk::Entry&>(screen.named("e2e_image_review_dict_id"));
  EXPECT_EQ(id.get_text(), "0");
  waitForText("e2e_job_status_line", "状态: 任务未启动");
  EXPECT_EQ(text("e2e_image_review_header"), "本次已删除 0 张（下面只列最近 0 条）");
  EXPECT_EQ(text("e2e_job_empty"), "暂无数据");

  // Spaces alone trim down to nothing, so the console asks for an id and sends no start request.
  retype("e2e_image_review_dict_id", "   ");
  screen.click("e2e_job_main");
  waitForToasts(1);
  EXPECT_EQ(toasts(ToastType::info), std::vector<std::string>{"请输入词典 ID"});
  EXPECT_TRUE(jobs.calls(pathsOf(AdminJob::imageReview).start).empty());

  retype("e2e_image_review_dict_id", " 12 ");
  screen.click("e2e_job_main");
  waitForToasts(2);
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"已开始审核词典 12"});
  // Still one start in total: the blank attempt before it added none. The comparison below covers
  // the order of the parameters as well as their values.
  ASSERT_EQ(jobs.calls(pathsOf(AdminJob::imageReview).start).size(), 1u);
  EXPECT_EQ(jobs.calls(pathsOf(AdminJob::imageReview).start)[0],
            (ConsoleQuery{{"dictId", "12"}, {"userId", test::FakeAdminServer::kTestAdminId}}));
  waitForText("e2e_job_main_label", "停止后台审核");
  EXPECT_FALSE(id.get_sensitive()) << "the id is locked while the job runs";
  EXPECT_EQ(id.get_text(), " 12 ") << "what was typed stays through the redraws";

  // The list holds one picture while deletedCount says 2, so the header has to take its two
  // numbers from different fields.
  jobs.setStatus(AdminJob::imageReview,
                 json{{"isRunning", false}, {"deletedCount", 2}, {"savedProgress", "已保存进度: 第 40 张"},
                      {"deletedImages", {{{"spell", "cat"}, {"reason", "图文不符"}}}}});
  nextPoll(AdminJob::imageReview);
  waitForText("e2e_image_review_header", "本次已删除 2 张（下面只列最近 1 条）");
  EXPECT_TRUE(id.get_sensitive());
  EXPECT_EQ(text("e2e_image_review_saved"), "已保存进度: 第 40 张");
  EXPECT_EQ(textIn("e2e_image_review_entry_0", "e2e_image_review_spell"), "cat");
  EXPECT_EQ(textIn("e2e_image_review_entry_0", "e2e_image_review_reason"), "图文不符");
  ui.snapshot("job-console-image-review.png");
}

TEST_F(JobConsolePageTest, ThePronunciationChipsGoIntoTheStartAndLockWhileRunning) {
  // Set before the page opens, so the console is drawn in the dark style from the start and the
  // snapshot shows it.
  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);
  openCard("e2e_admin_card_11", "e2e_pronunciation_page");
  EXPECT_TRUE(screen.named("e2e_pronunciation_chips_chip_us").get_state_flags() & Gtk::STATE_FLAG_CHECKED);
  EXPECT_TRUE(screen.named("e2e_pronunciation_chips_chip_uk").get_state_flags() & Gtk::STATE_FLAG_CHECKED);
  // Both chips start switched on. Turning both off is allowed, and the start request must then
  // carry two explicit false values instead of leaving them out.
  screen.click("e2e_pronunciation_chips_chip_us");
  screen.click("e2e_pronunciation_chips_chip_uk");
  EXPECT_FALSE(screen.named("e2e_pronunciation_chips_chip_us").get_state_flags() & Gtk::STATE_FLAG_CHECKED);
  EXPECT_FALSE(screen.named("e2e_pronunciation_chips_chip_uk").get_state_flags() & Gtk::STATE_FLAG_CHECKED);
  screen.click("e2e_job_main");
  waitForToasts(1);
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"发音补齐任务已启动"});
  ASSERT_EQ(jobs.calls(pathsOf(AdminJob::pronunciationFix).start).size(), 1u);
  EXPECT_EQ(jobs.calls(pathsOf(AdminJob::pronunciationFix).start)[0],
            (ConsoleQuery{{"userId", test::FakeAdminServer::kTestAdminId}, {"fixUk", "false"}, {"fixUs", "false"}}));
  waitForText("e2e_job_main_label", "中止任务");
  EXPECT_FALSE(screen.named("e2e_pronunciation_chips_chip_us").is_sensitive());
  EXPECT_FALSE(screen.named("e2e_pronunciation_chips_chip_uk").is_sensitive());

  jobs.setStatus(AdminJob::pronunciationFix,
                 json{{"isRunning", true}, {"usOk", 5}, {"usFail", 1}, {"ukOk", 4}, {"ukFail", 2},
                      {"failedLogs", {{{"spell", "tomato"}, {"us", "OK"}, {"uk", "FAIL"}},
                                      {{"spell", "data"}, {"error", "有道下载超时，AI 合成也失败了"}}}}});
  // The job is still running, so this poll changes only counters and log lines. An entry with an
  // error shows that text in place of the two accent results.
  nextPoll(AdminJob::pronunciationFix);
  waitForText("e2e_pronunciation_counts", "美音: OK 5 / 失败 1   英音: OK 4 / 失败 2");
  EXPECT_EQ(textIn("e2e_pronunciation_entry_0", "e2e_pronunciation_line"), "美音: OK   英音: FAIL");
  EXPECT_EQ(textIn("e2e_pronunciation_entry_1", "e2e_pronunciation_line"), "有道下载超时，AI 合成也失败了");
  ui.snapshot("job-console-pronunciation-dark.png");
}

TEST_F(JobConsolePageTest, TheCoreImageConsoleShowsItsProgressAndTestsOneWord) {
  jobs.setStatus(AdminJob::wordCoreImage,
                 json{{"isRunning", true}, {"statusMsg", "正在处理 bank"}, {"totalWords", 3}, {"processedWords", 1},
                      {"applicableCount", 1}, {"skippedCount", 0}, {"failedCount", 2}, {"currentWord", "bank"},
                      {"recentLogs",
                       {{{"word", "spring"}, {"type", "APPLICABLE"}, {"coreImage", "向上弹起的力"},
                         {"imageStatus", "SUCCESS"}, {"imageUrl", "spring.png"}},
                        {{"word", "cat"}, {"type", "SKIPPED"}, {"reason", "单一释义"}}}}});
  openCard("e2e_admin_card_10", "e2e_core_image_page");
  // One of three words is done: 1 / 3 gives 33.3%, rounded to one decimal.
  waitForText("e2e_core_image_percent", "处理进度: 33.3%");
  EXPECT_EQ(text("e2e_core_image_current"), "当前: bank");
  EXPECT_EQ(text("e2e_core_image_lamp_text"), "后台批量执行中");
  // Counter cards are numbered from 0, so number 4 is the fifth. It depends on failedCount, and
  // the end of this test checks that it goes away at 0.
  EXPECT_TRUE(ui.find("e2e_core_image_counter_4")) << "failedCount 2: five counter cards";
  EXPECT_EQ(textIn("e2e_core_image_counter_4", "e2e_core_image_counter_label"), "失败");
  EXPECT_EQ(textIn("e2e_core_image_entry_0", "e2e_core_image_image_tag"), "已生图");
  // The picture and its tag belong to the entry whose imageStatus is SUCCESS; the skipped entry
  // has neither.
  EXPECT_TRUE(test::findWidget(screen.named("e2e_core_image_entry_0"), "e2e_core_image_picture"));
  EXPECT_EQ(textIn("e2e_core_image_entry_1", "e2e_core_image_detail"), "原因: 单一释义");
  EXPECT_FALSE(test::findWidget(screen.named("e2e_core_image_entry_1"), "e2e_core_image_image_tag"));
  ui.snapshot("job-console-core-image.png");

  // Nothing is typed first: the word field already holds spring, as the toast shows.
  screen.click("e2e_core_image_test");
  waitForToasts(1);
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"[spring] 适合提取！核心意象: spring 的核心意象"});

  // A null result makes the test call fail on the client side, which must end in an error toast
  // and not leave the button locked.
  jobs.setSingleWordAnswer(FakeReply::result(nullptr));
  screen.click("e2e_core_image_test");
  waitForToasts(2);
  ASSERT_EQ(toasts(ToastType::error).size(), 1u);
  EXPECT_EQ(toasts(ToastType::error)[0].rfind("测试异常: ", 0), 0u) << toasts(ToastType::error)[0];
  // The toast can appear before the button is released, and a click on a disabled button would
  // send nothing, so the third request needs this wait.
  test::iterateUntil([&] { return screen.named("e2e_core_image_test").get_sensitive(); }, 5s);
  EXPECT_TRUE(screen.named("e2e_core_image_test").get_sensitive()) << "the test button works again";
  screen.click("e2e_core_image_test");
  waitForToasts(3);
  EXPECT_EQ(jobs.calls(test::FakeAdminJobs::kSingleWordPath).size(), 3u);

  // This status names no running flag, current word or totals, and the console then shows the idle
  // lamp, no current word and 0.0%.
  jobs.setStatus(AdminJob::wordCoreImage, json{{"failedCount", 0}});
  nextPoll(AdminJob::wordCoreImage);
  waitForText("e2e_core_image_lamp_text", "系统就绪 (支持随时退出与重进)");
  EXPECT_FALSE(ui.find("e2e_core_image_counter_4")) << "four cards without failures";
  EXPECT_FALSE(ui.find("e2e_core_image_current"));
  EXPECT_EQ(text("e2e_core_image_percent"), "处理进度: 0.0%");
}

TEST_F(JobConsolePageTest, TheRouteChecksTheRoleBeforeBuildingTheConsole) {
  // Goes to the route directly, without a card, so the refusal has to come from the route's own
  // role check.
  logIn("learner-1", false);
  router.push("/admin_image_review");
  screen.named("e2e_admin_no_permission");
  EXPECT_FALSE(ui.find("e2e_image_review_page"));
  // The counter goes up whenever a console asks for its endpoints, so 0 rules out a console that
  // was built behind the refusal.
  EXPECT_EQ(endpointUses, 0) << "no console, no request";
  router.pop();
  ui.settle();

  // The same path now opens, so the role is read again on each push and the earlier refusal is not
  // remembered.
  logIn(test::FakeAdminServer::kTestAdminId, true);
  router.push("/admin_image_review");
  screen.named("e2e_image_review_page");
  EXPECT_FALSE(ui.find("e2e_admin_no_permission"));
}

}  // namespace
}  // namespace vokra

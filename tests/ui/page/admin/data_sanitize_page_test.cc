// The data sanitising console opened from the admin console's card over the real REST client and the
// fake's content jobs, driven by real clicks, one poll at a time as the test lets it through: a job
// found running on opening followed to its report, the clean check and the data job's start removing
// its card, the cards' tint in a light and a dark style, a barrier tap, an open-time answer that comes
// after the job was started and stopped, and the role checks of the console and of the server.
#include "app/page/admin/data_sanitize/data_sanitize_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/api/api_environment.h"
#include "app/startup/admin_content_wiring.h"
#include "app/util/completion.h"
#include "tests/support/fake_content_jobs.h"
#include "tests/support/scoped_api_user.h"
#include "tests/support/ui/snapshot.h"
#include "tests/ui/page/admin/admin_console_screen_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Puts the page's background polling under the test's control, so that no case depends on real
// five-second waits. SetUp registers the screen with wrapped dependencies: each poll wait parks on
// a gate kept in pollGates, and each answer through the status dependency is counted in
// openAnswers. openFromConsole returns once all five jobs have been answered, and nextPoll then
// completes the newest gate and waits until the page has taken in the result. Tests script the
// fake's jobs before opening the page, since the page asks about them as soon as it opens.
// TearDown frees parked polls and drops the registration, which refers to the fixture.
constexpr const char* kSanitizeCard = "e2e_admin_card_13";
// sensitiveButtons() returns names in this order, and a size of 6 there means that every button is
// enabled.
constexpr const char* kSanitizeButtons[] = {"e2e_data_sanitize_check",          "e2e_data_sanitize_run_data",
                                            "e2e_data_sanitize_run_images",     "e2e_data_sanitize_run_meanings",
                                            "e2e_data_sanitize_run_sounds",     "e2e_data_sanitize_run_translation"};

// Shared state between the page and the test lives in the members at the end: waits, pollGates and
// openAnswers are filled by the wrapped dependencies and read by the helpers.
class DataSanitizePageTest : public test::AdminConsoleScreenTest {
 protected:
  DataSanitizePageTest() : AdminConsoleScreenTest("data-sanitize-") {}
  void SetUp() override {
    AdminConsoleScreenTest::SetUp();
    // A control below the fold is scrolled into view first, as a hand would.
    screen.options().scroll = test::Scroll{.in = {"e2e_data_sanitize_scroll"}, .edge = test::Scroll::Edge::top, .margin = 80};
    ui.window.resize(900, 860);
    // The lambda captures this fixture, so the registration must not outlive it; TearDown replaces
    // it with an empty one.
    registerDataSanitizeScreen([this] {
      auto d = dataSanitizeAppDeps();
      // Each wait between two status requests lasts until the test lets the next one through.
      d.pollWait = [this](std::chrono::milliseconds ms) -> Task<void> {
        // The requested length is only recorded, not slept, so a test can check the 5 s interval
        // without spending it.
        waits.push_back(ms);
        Completion<bool> gate;
        // The vector's copy and the local one share a single state: completing the copy from the
        // test resumes the coroutine that awaits the local one.
        pollGates.push_back(gate);
        co_await gate.wait();
      };
      // The original function is copied out before d.status is replaced, so the wrapper calls the
      // real request and not itself.
      auto status = d.status;
      d.status = [this, status](ContentJob job) -> Task<DataSanitizeState::FixResult> {
        auto answer = co_await status(job);
        // Counted after the await, so a value above 0 means that an answer has come back, not
        // merely that a question was sent. The job's enum value is the index, which must stay
        // within 0 to 4.
        ++openAnswers[static_cast<int>(job)];
        co_return answer;
      };
      return d;
    });
  }
  // Polls still parked on a gate would otherwise stay suspended for good, so they are released
  // before the base class tears the screen down. Gates that nextPoll has already completed are
  // skipped, so none is completed twice.
  void TearDown() override {
    for (auto& gate : pollGates)
      if (!gate.isCompleted()) gate.complete(true);
    AdminConsoleScreenTest::TearDown();
    // Comes last and removes the factory that points into this fixture, so a later test cannot
    // reach it.
    AdminScreens::registerScreen("DataSanitizePage", {});
  }
  // Null while the page is not on screen, as when the permission page stands in its place.
  DataSanitizePage* page() { return dynamic_cast<DataSanitizePage*>(ui.find("e2e_data_sanitize_page")); }
  // As staff do: the console's card, then the five open-time answers.
  void openFromConsole() {
    openCard(kSanitizeCard, "e2e_data_sanitize_page");
    // Without this wait an open-time answer could still arrive in the middle of a test and change
    // the cards.
    test::iterateUntil([&] { return std::all_of(openAnswers, openAnswers + 5, [](int n) { return n > 0; }); }, 5s);
    ui.settle();
  }
  // Lets the next status request go and waits for its answer on the page.
  void nextPoll(ContentJob job) {
    // Taken before the gate opens, so the request this poll sends can be told from earlier ones.
    const int before = jobs.statusRequests(job);
    // Only the newest gate matters, since the page polls one job at a time and older gates are
    // already completed. The wait covers a job that was just started and has not reached its first
    // pause yet.
    test::iterateUntil([&] { return !pollGates.empty() && !pollGates.back().isCompleted(); }, 5s);
    // A failure here leaves only this helper; the calling test goes on to its next line.
    ASSERT_FALSE(pollGates.empty());
    pollGates.back().complete(true);
    test::iterateUntil([&] { return jobs.statusRequests(job) > before; }, 5s);
    // A sent request does not mean that its answer is on the page. The poll has been handled when
    // the job stops polling or when the loop has parked on a new gate, and the gate completed
    // above cannot satisfy the second condition.
    test::iterateUntil([&] { return !page()->state().job(job).polling || (!pollGates.empty() && !pollGates.back().isCompleted()); }, 5s);
    ui.settle();
  }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }
  // The colour drawn inside a card, right of its heading, where no text is.
  unsigned cardFill(const std::string& name) {
    auto& card = screen.named(name);
    int x = 0, y = 0;
    // The point lies 24 pixels in from the right edge and 24 down from the top: in a card 600 wide
    // that is (576, 24), which is then converted to window coordinates for reading the pixel.
    card.translate_coordinates(ui.window, card.get_allocated_width() - 24, 24, x, y);
    return test::pixelAt(ui.window, x, y);
  }
  std::string confirmLabel() { return dynamic_cast<Gtk::Button&>(screen.named("e2e_confirm_ok")).get_label(); }
  Strings sensitiveButtons() {
    Strings out;
    for (const char* b : kSanitizeButtons)
      if (screen.named(b).is_sensitive()) out.push_back(b);
    return out;
  }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }

  // The requests name this user to the server.
  void requestsAs(const std::string& id) {
    apiUser.set(id);
  }

  test::ScopedApiUser apiUser;
  // Built on the base class's fake admin server, which exists before the members of this class do.
  test::FakeContentJobs jobs{admin};
  std::vector<std::chrono::milliseconds> waits;
  std::vector<Completion<bool>> pollGates;
  int openAnswers[5] = {};
};

TEST_F(DataSanitizePageTest, AJobRunningOnOpeningIsFollowedToItsReport) {
  // Two running answers serve the question on opening and the first poll; the third request gets
  // the report. That is why the test calls nextPoll twice and expects three requests in all.
  jobs.setJob(ContentJob::translateShortDescCn,
              {.runningAnswers = 2, .progress = {"已翻译 15 条", "第 2 批"}, .finalCount = 0, .report = {"共翻译 30 条"},
               .errors = {"hello: 超时"}});
  // The job is started without the page, so the page can learn of it only from its question on
  // opening.
  jobs.startElsewhere(ContentJob::translateShortDescCn);
  openFromConsole();
  EXPECT_EQ(router.top().path, "数据清洗");
  EXPECT_EQ(text("e2e_data_sanitize_card_translation_title"), "深度讲解中文翻译执行中");
  EXPECT_NE(ui.find("e2e_data_sanitize_card_translation_running"), nullptr) << "the hourglass";
  EXPECT_EQ(text("e2e_data_sanitize_card_translation_line_0"), "已翻译 15 条");
  EXPECT_EQ(text("e2e_data_sanitize_card_translation_line_1"), "第 2 批");
  EXPECT_EQ(sensitiveButtons(), Strings{}) << "every button is off while a job runs";
  EXPECT_EQ(text("e2e_data_sanitize_run_translation_label"), "正在生成译文...");
  EXPECT_NE(ui.find("e2e_data_sanitize_run_translation_busy"), nullptr);
  // Only the running job gets a card; the four idle ones stay without.
  for (const char* other : {"data", "images", "meanings", "sounds"})
    EXPECT_EQ(ui.find(std::string("e2e_data_sanitize_card_") + other), nullptr) << other;
  ui.snapshot("data-sanitize-translation-running.png");

  nextPoll(ContentJob::translateShortDescCn);  // still running
  EXPECT_EQ(text("e2e_data_sanitize_card_translation_title"), "深度讲解中文翻译执行中");
  EXPECT_TRUE(toasts(ToastType::success).empty());
  nextPoll(ContentJob::translateShortDescCn);  // the report
  EXPECT_EQ(text("e2e_data_sanitize_card_translation_title"), "深度讲解中文翻译完成报告");
  EXPECT_NE(ui.find("e2e_data_sanitize_card_translation_stopped"), nullptr) << "the double check";
  // The tick, like the exclamation mark on the error line below, is added by the page; the fake's
  // texts have neither.
  EXPECT_EQ(text("e2e_data_sanitize_card_translation_line_0"), "✓ 共翻译 30 条");
  EXPECT_EQ(text("e2e_data_sanitize_card_translation_errors"), "错误信息：");
  EXPECT_EQ(text("e2e_data_sanitize_card_translation_error_0"), "! hello: 超时");
  EXPECT_EQ(toasts(ToastType::success), Strings{"深度讲解中文翻译完成"});
  // One wait before each of the two polls. A third entry would mean that polling went on after the
  // report.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{5s, 5s}));
  EXPECT_EQ(jobs.statusRequests(ContentJob::translateShortDescCn), 3) << "the open-time question and two polls";
  EXPECT_EQ(sensitiveButtons().size(), 6u);
  EXPECT_EQ(text("e2e_data_sanitize_run_translation_label"), "生成深度讲解中文");
  ui.snapshot("data-sanitize-translation-report.png");
}

TEST_F(DataSanitizePageTest, TheCleanCheckAndTheDataJobsStartRemovingItsCard) {
  // With no running answers the first poll already brings the report, so a single nextPoll
  // finishes this job.
  jobs.setJob(ContentJob::sanitizeWordImages, {.runningAnswers = 0, .report = {"删除 3 张坏图"}});
  openFromConsole();
  EXPECT_EQ(text("e2e_data_sanitize_intro_title"), "功能说明");
  EXPECT_EQ(text("e2e_data_sanitize_bullet_5_text"), "修复后的数据将生成同步日志，确保客户端数据一致。");
  // A report card of another job first: neither the check nor the data job touches it.
  screen.click("e2e_data_sanitize_run_images");
  EXPECT_EQ(text("e2e_confirm_title"), "单词配图清洗确认");
  screen.click("e2e_confirm_ok");
  nextPoll(ContentJob::sanitizeWordImages);
  // The widget's address is kept to show later that the card is the same object and was not
  // rebuilt with equal content.
  Gtk::Widget* imagesCard = &screen.named("e2e_data_sanitize_card_images");
  ASSERT_EQ(text("e2e_data_sanitize_card_images_line_0"), "✓ 删除 3 张坏图");

  screen.click("e2e_data_sanitize_check");
  test::iterateUntil([&] { return ui.find("e2e_data_sanitize_check_clean") != nullptr; }, 5s);
  EXPECT_EQ(text("e2e_data_sanitize_check_title"), "数据非常整洁");
  EXPECT_EQ(text("e2e_data_sanitize_check_text"), "未发现任何格式不规范的数据，无需清洗。");
  // Only the last toast is compared, because the images job has already left its own success
  // toasts in the list.
  EXPECT_EQ(toasts(ToastType::success).back(), "全库数据非常整洁，未发现格式问题！");
  ui.snapshot("data-sanitize-clean-check.png");

  screen.click("e2e_data_sanitize_run_data");
  EXPECT_EQ(text("e2e_confirm_title"), "数据清洗确认");
  EXPECT_EQ(confirmLabel(), "开始清洗");
  screen.click("e2e_confirm_ok");
  // No poll is let through after this, so the data job stays in its running view for the checks
  // below.
  test::iterateUntil([&] { return ui.find("e2e_data_sanitize_card_data") != nullptr; }, 5s);
  EXPECT_EQ(ui.find("e2e_data_sanitize_check_clean"), nullptr) << "starting data sanitising removes the check card";
  EXPECT_EQ(text("e2e_data_sanitize_card_data_title"), "数据清洗执行中");
  EXPECT_NE(ui.find("e2e_data_sanitize_card_data_divider"), nullptr);
  EXPECT_EQ(ui.find("e2e_data_sanitize_card_images_divider"), nullptr);
  EXPECT_EQ(ui.find("e2e_data_sanitize_card_images"), imagesCard) << "the other cards are untouched";
  EXPECT_EQ(toasts(ToastType::success).back(), "数据清洗任务已在后台启动");
}

TEST_F(DataSanitizePageTest, TheCardsAreTintedInTheirAccentsLightestShadeOrFaintlyInTheDarkStyles) {
  // Each issue is shown as type and description joined by a colon, so the first one reads "音标:
  // 含斜线"; the category does not appear in that text.
  jobs.setCheckIssues(nlohmann::json::array({{{"type", "音标"}, {"description", "含斜线"}, {"category", "a"}},
                                             {{"type", "释义"}, {"description", "末尾逗号"}, {"category", "b"}}}));
  jobs.setJob(ContentJob::sanitizeWordImages, {.runningAnswers = 0, .report = {"删除 3 张坏图"}});
  jobs.setJob(ContentJob::sanitizeMeaningSeparators, {.runningAnswers = 3});
  openFromConsole();
  screen.click("e2e_data_sanitize_check");
  test::iterateUntil([&] { return ui.find("e2e_data_sanitize_check_issues") != nullptr; }, 5s);
  ui.settle();
  EXPECT_EQ(text("e2e_data_sanitize_check_title"), "扫描结果");
  EXPECT_EQ(text("e2e_data_sanitize_check_text"), "发现以下需要优化的数据项：");
  EXPECT_EQ(text("e2e_data_sanitize_check_issue_0_text"), "音标: 含斜线");
  EXPECT_EQ(text("e2e_data_sanitize_check_issue_1_text"), "释义: 末尾逗号");
  EXPECT_EQ(toasts(ToastType::info), Strings{"扫描完成，发现一些格式不规范的数据。"});
  screen.click("e2e_data_sanitize_run_images");
  screen.click("e2e_confirm_ok");
  // The images job has to finish first, because every button is off while a job runs and the
  // meanings job could not be started.
  nextPoll(ContentJob::sanitizeWordImages);
  screen.click("e2e_data_sanitize_run_meanings");
  screen.click("e2e_confirm_ok");
  test::iterateUntil([&] { return ui.find("e2e_data_sanitize_card_meanings") != nullptr; }, 5s);
  ui.settle();
  EXPECT_EQ(text("e2e_data_sanitize_card_meanings_title"), "释义项清洗执行中");
  EXPECT_EQ(text("e2e_data_sanitize_card_meanings_line_0"), "任务已启动") << "the start answer, in its running view";
  EXPECT_EQ(text("e2e_data_sanitize_card_images_title"), "单词配图清洗完成报告");
  // Clicking lower buttons may have scrolled the page; back at the top, the cards' sample points
  // lie inside the window, where their pixels can be read.
  dynamic_cast<Gtk::ScrolledWindow&>(screen.named("e2e_data_sanitize_scroll")).get_vadjustment()->set_value(0);
  ui.settle();
  ui.snapshot("data-sanitize-cards-light.png");
  // Expected fills as red, green and blue bytes, the same form that cardFill() returns.
  const std::pair<const char*, unsigned> shades[] = {{"e2e_data_sanitize_check_issues", 0xFFF3E0},
                                                     {"e2e_data_sanitize_card_images", 0xF3E5F5},
                                                     {"e2e_data_sanitize_card_meanings", 0xE8EAF6}};
  for (const auto& [card, shade] : shades) EXPECT_EQ(cardFill(card), shade) << card;

  // The style changes while the page is open, so this also checks that existing cards are
  // recoloured without losing their state.
  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);
  ui.settle();
  ui.snapshot("data-sanitize-cards-dark.png");
  for (const auto& [card, shade] : shades) {
    const unsigned fill = cardFill(card);
    EXPECT_NE(fill, shade) << card;
    // Takes the blue, green and red bytes in turn and wants each below half. The light shade
    // 0xFFF3E0 would fail at once, with a blue byte of 0xE0.
    for (int shift : {0, 8, 16}) EXPECT_LT((fill >> shift) & 0xFF, 0x80u) << card << " is a dark tint";
  }
  EXPECT_EQ(text("e2e_data_sanitize_card_meanings_title"), "释义项清洗执行中") << "redrawn with the same state";
  EXPECT_EQ(text("e2e_data_sanitize_check_issue_1_text"), "释义: 末尾逗号");
}

TEST_F(DataSanitizePageTest, ABarrierTapOnTheConfirmationSendsNothing) {
  openFromConsole();
  screen.click("e2e_data_sanitize_run_sounds");
  EXPECT_EQ(text("e2e_confirm_title"), "重生成缩写发音确认");
  EXPECT_EQ(confirmLabel(), "开始重生成");
  auto& barrier = screen.named("e2e_confirm_barrier");
  // A point near the barrier's corner, clear of the dialog, so the tap lands outside it.
  test::clickOn(ui.window, barrier, 10, 10);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_confirm_dialog"), nullptr);
  // Leaves time for a wrongly sent start request to be counted before the check for 0.
  test::settleWithin(200ms);
  EXPECT_EQ(jobs.starts(ContentJob::regenerateAbbreviationSounds), 0);
  EXPECT_EQ(ui.find("e2e_data_sanitize_card_sounds"), nullptr);
  EXPECT_EQ(sensitiveButtons().size(), 6u);
}

TEST_F(DataSanitizePageTest, ALateOpenTimeAnswerLeavesTheButtonsEnabled) {
  jobs.setJob(ContentJob::sanitizeWordImages, {.runningAnswers = 0, .report = {"完成"}});
  // Only the first status request, the one made on opening, is held for 4 s. The poll after the
  // start is the second request and gets the normal answer, so it overtakes the first.
  jobs.scriptStatus(ContentJob::sanitizeWordImages, 1,
                    test::FakeReply::result({{"fixedCount", 1}, {"fixed", {"旧进度"}}, {"errors", nlohmann::json::array()}})
                        .after(4s));
  // openFromConsole() is not used here because it waits for all five answers, and one of them is
  // being held back.
  openCard(kSanitizeCard, "e2e_data_sanitize_page");
  ui.settle();
  // If the answer were already in, the order this test is about would not occur, so the test stops
  // here.
  ASSERT_EQ(openAnswers[static_cast<int>(ContentJob::sanitizeWordImages)], 0) << "still held";
  screen.click("e2e_data_sanitize_run_images");
  screen.click("e2e_confirm_ok");
  nextPoll(ContentJob::sanitizeWordImages);  // reports a stop
  EXPECT_EQ(toasts(ToastType::success), (Strings{"配图清洗任务已在后台启动", "单词配图清洗完成"}));
  // Allows 10 s because the held answer takes 4 s in real time; its arrival, not the poll, is what
  // the following checks are about.
  test::iterateUntil([&] { return openAnswers[static_cast<int>(ContentJob::sanitizeWordImages)] == 1; }, 10s);
  ui.settle();
  EXPECT_EQ(text("e2e_data_sanitize_card_images_title"), "单词配图清洗完成报告");
  EXPECT_EQ(sensitiveButtons().size(), 6u) << "the late \"running\" is dropped";
  // The question on opening and one poll: the late answer has not set off another round of
  // polling.
  EXPECT_EQ(jobs.statusRequests(ContentJob::sanitizeWordImages), 2);
}

TEST_F(DataSanitizePageTest, TheConsoleAndTheServerCheckTheRole) {
  logIn("learner-1", false);
  router.pushPage("数据清洗", AdminScreens::builderFor("DataSanitizePage", "数据清洗"));
  ui.settle();
  EXPECT_EQ(text("e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_data_sanitize_page"), nullptr);
  // Takes the refused page away before the same path is pushed again for the second user.
  router.pop();
  ui.settle();

  // Staff on this device whom the server does not know as staff.
  logIn("learner-7", true);
  // The login above satisfies the check on the device; this sets the id that the requests carry,
  // which the server refuses. Both are needed to get past the first check and fail at the second.
  requestsAs("learner-7");
  router.pushPage("数据清洗", AdminScreens::builderFor("DataSanitizePage", "数据清洗"));
  screen.named("e2e_data_sanitize_page");
  test::iterateUntil([&] { return std::all_of(openAnswers, openAnswers + 5, [](int n) { return n > 0; }); }, 5s);
  screen.click("e2e_data_sanitize_run_meanings");
  screen.click("e2e_confirm_ok");
  test::iterateUntil([&] { return !toasts(ToastType::error).empty(); }, 5s);
  ui.settle();
  // The page puts its own prefix before the server's reason.
  EXPECT_EQ(toasts(ToastType::error), Strings{"启动失败: 需要管理员权限"});
  EXPECT_EQ(ui.find("e2e_data_sanitize_card_meanings"), nullptr) << "no card stays";
  EXPECT_EQ(sensitiveButtons().size(), 6u);
}

}  // namespace
}  // namespace vokra

// The batch import page opened from the admin console's card over the real REST client and the fake
// admin server: the batch cards with the buttons of their state, a job's detail, the grey delete's
// toast, the delete dialog's list with its confirmation, a submission with a chosen group, and the gate.
#include "app/page/admin/batch_import/batch_import_management_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/services/toast_util.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/test_env.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/page/admin/admin_console_screen_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Each case starts from the same three seeded batches and works the page through its widgets, then
// checks the outcome in three places: the widgets themselves, the toasts the session recorded and
// the requests the fake server recorded. SetUp seeds the batches before a test opens the page, so
// the first list the page loads already holds them. Effects arrive through the main loop, so tests
// wait for a toast, request or widget before they assert on it. The permission test skips the
// console and pushes the page's builder straight onto the router.
class BatchImportPageTest : public test::AdminConsoleScreenTest {
 protected:
  BatchImportPageTest() : AdminConsoleScreenTest("batch-") {}
  void SetUp() override {
    AdminConsoleScreenTest::SetUp();
    // One entry per card state: jobs outside a batch, a batch with a PENDING job, and a batch
    // whose jobs have all ended, one COMPLETED and one FAILED. In b-done the first job has 5
    // processed words of a total of 0, the case where a plain ratio cannot be taken, and the
    // second has 1 of 2, which gives 50%.
    admin.setBatches({
        {"UNBATCHED", json::array({{{"fileName", "loose.txt"}, {"status", "FAILED"}}})},
        {"b-active", json::array({{{"dictName", "进行中"}, {"status", "PENDING"}, {"processedWords", 1}, {"totalWords", 10}},
                                  {{"dictName", "完成"}, {"status", "COMPLETED"}, {"processedWords", 10}, {"totalWords", 10}}})},
        {"b-done", json::array({{{"dictName", "满"}, {"dictId", "d1"}, {"status", "COMPLETED"}, {"processedWords", 5},
                                 {"totalWords", 0}, {"createTime", 1704103200000}, {"log", "line one\nline two"}},
                                {{"dictName", "半"}, {"dictId", "d2"}, {"status", "FAILED"}, {"processedWords", 1},
                                 {"totalWords", 2}}})},
    });
  }
  void openFromConsole() {
    openCard("e2e_admin_card_6", "e2e_batch_b-done");
    ui.settle();
    test::focusWindow(ui.window);
  }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }
};

TEST_F(BatchImportPageTest, BatchCardsOfferTheButtonsOfTheirStateAndTheDetailShowsAJob) {
  openFromConsole();
  EXPECT_EQ(router.top().path, "词书批量导入");
  // The UNBATCHED entry counts as a batch here, although it gets no buttons.
  EXPECT_EQ(test::labelText(ui.window, "e2e_batch_count"), "总批次数: 3");
  // No buttons for jobs outside a batch; stop and the grey delete while a job waits; else the red delete.
  EXPECT_EQ(ui.find("e2e_batch_stop_UNBATCHED"), nullptr);
  EXPECT_EQ(ui.find("e2e_batch_delete_UNBATCHED"), nullptr);
  EXPECT_EQ(ui.find("e2e_batch_blocked_UNBATCHED"), nullptr);
  EXPECT_NE(ui.find("e2e_batch_stop_b-active"), nullptr);
  EXPECT_EQ(ui.find("e2e_batch_delete_b-active"), nullptr);
  EXPECT_EQ(ui.find("e2e_batch_stop_b-done"), nullptr);
  EXPECT_EQ(ui.find("e2e_batch_blocked_b-done"), nullptr);

  // While a job waits, the delete control carries the "blocked" name instead of "delete", and
  // tapping it only explains why.
  screen.click("e2e_batch_blocked_b-active");
  test::iterateUntil([&] { return !toasts(ToastType::info).empty(); }, 5s);
  EXPECT_EQ(toasts(ToastType::info),
            std::vector<std::string>{"该批次内仍有进行中的任务，请先中止任务后再执行粉碎操作。"});

  // Expanded: the job with 5 words of an unknown total sorts first, with a full bar.
  screen.click("e2e_batch_b-done");
  // With 5 of 0 words the bar must come out as 1.0. The cast to a reference throws if the widget
  // is not a progress bar, so a wrong type fails the test.
  auto& bar = dynamic_cast<Gtk::ProgressBar&>(screen.named("e2e_batch_bar_b-done_0"));
  EXPECT_DOUBLE_EQ(bar.get_fraction(), 1.0);
  // The zone is set before the detail opens because the time is shown in local time: 1704103200000
  // ms is 10:00 UTC on 2024-01-01, which is 18:00 in Shanghai. It holds until the test ends.
  test::ScopedTimeZone tz("Asia/Shanghai");
  screen.click("e2e_batch_job_b-done_0");
  screen.named("e2e_batch_detail_close");
  EXPECT_EQ(test::labelText(ui.window, "e2e_batch_detail_time"), "2024-01-01 18:00:00");
  // The raw numbers are shown even where the bar has to treat the total of 0 specially.
  EXPECT_EQ(test::labelText(ui.window, "e2e_batch_detail_progress"), "5 / 0 词");
  EXPECT_EQ(test::labelText(ui.window, "e2e_batch_detail_log"), "line one\nline two");
  screen.click("e2e_batch_detail_close");
  test::iterateUntil([&] { return ui.find("e2e_batch_detail") == nullptr; }, 5s);
  EXPECT_EQ(ui.find("e2e_batch_detail"), nullptr);
}

TEST_F(BatchImportPageTest, DeletingAFinishedBatchListsItsBooksAndReloadsAfterTheConfirmation) {
  openFromConsole();
  // Opening the page has already loaded the list, so the later reload can only be recognised as
  // growth over this count.
  const auto lists = server.requestsTo("/import/allBatches").size();
  screen.click("e2e_batch_delete_b-done");
  screen.named("e2e_batch_delete_ok");  // opens 100 ms after the tap
  EXPECT_EQ(test::labelText(ui.window, "e2e_batch_delete_count"), "将要被清理的词书列表 (共 2 本):");
  // The same rule as the bar: 5 of 0 words counts as complete, while 1 of 2 gives 50.0%.
  EXPECT_EQ(test::labelText(ui.window, "e2e_batch_delete_percent_0"), "100.0%");
  EXPECT_EQ(test::labelText(ui.window, "e2e_batch_delete_percent_1"), "50.0%");
  const auto green = test::colourOf(screen.named("e2e_batch_delete_percent_0"));
  EXPECT_NE(green, test::colourOf(screen.named("e2e_batch_delete_percent_1"))) << "only the complete book is green";
  EXPECT_TRUE(server.requestsTo("/import/deleteBatch").empty()) << "nothing before the confirmation";
  screen.click("e2e_batch_delete_ok");
  test::iterateUntil([&] { return !toasts(ToastType::success).empty(); }, 5s);
  // An assertion that stops the test, because the next line indexes the first request.
  ASSERT_EQ(server.requestsTo("/import/deleteBatch").size(), 1u);
  EXPECT_EQ(server.requestsTo("/import/deleteBatch")[0].queryValue("batchId"), "b-done");
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"批次已删除"});
  // The success toast does not prove that the reload has been sent, so the second list request
  // gets its own wait.
  test::iterateUntil([&] { return server.requestsTo("/import/allBatches").size() > lists; }, 5s);
  EXPECT_GT(server.requestsTo("/import/allBatches").size(), lists);
}

TEST_F(BatchImportPageTest, SubmittingWithAChosenGroupUploadsTheFolder) {
  // The group has to exist before the page opens for its chip to be there to click.
  admin.addDictGroup({{"id", "g1"}, {"name", "考研"}});
  test::TempDir folder;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the upload reads it. The folder itself lives until the test returns.
  std::ofstream(folder.file("a.txt")) << "apple";
  openFromConsole();
  auto* page = dynamic_cast<BatchImportManagementPage*>(&screen.named("e2e_batch_import_page"));
  ASSERT_NE(page, nullptr);
  page->state().setFolder(folder.path());  // the folder chooser is the system's dialog
  ui.settle();
  screen.click("e2e_batch_groups_chip_g1");
  screen.click("e2e_batch_submit");
  test::iterateUntil([&] { return !toasts(ToastType::success).empty(); }, 10s);
  ASSERT_EQ(server.requestsTo("/import/batch").size(), 1u);
  EXPECT_EQ(server.requestsTo("/import/batch")[0].queryValues("defaultDictGroupIds"), std::vector<std::string>{"g1"});
  // A successful submission empties the folder field.
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_batch_folder")).get_text(), "");
}

TEST_F(BatchImportPageTest, ANonAdminGetsTheNoPermissionPage) {
  logIn("learner-1", false);
  router.pushPage("词书批量导入", AdminScreens::builderFor("BatchImportManagementPage", "词书批量导入"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_batch_import_page"), nullptr);
  // Gives a request sent by mistake time to reach the server before the count is checked.
  test::settleWithin(100ms);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty request list.
  EXPECT_EQ(server.requestCount(), 0u) << server.requests().front().target;
}

}  // namespace
}  // namespace vokra

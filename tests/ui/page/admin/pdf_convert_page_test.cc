// The PDF conversion page opened from the admin console's card over the real HTTP client and the fake
// server's stream: a path typed into the path dialog, rows that grow as words arrive (seq over
// "P<page>", odd pages tinted), the failed-page chips, copying with meanings through the display's
// clipboard, and the gate.
#include "app/page/admin/pdf_convert_page/pdf_convert_page.h"

#include <gtest/gtest.h>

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
#include "engine/channel.h"
#include "engine/plugins/plugins.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_pdf_convert_server.h"
#include "tests/support/test_env.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/page/admin/admin_console_screen_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

class PdfConvertPageTest : public test::AdminConsoleScreenTest {
 protected:
  PdfConvertPageTest() : AdminConsoleScreenTest("pdf-") {}
  void SetUp() override {
    AdminConsoleScreenTest::SetUp();
    pdfFile = temp.file("words.pdf");
    // The file holds nothing but a PDF header, since the words in these tests come from the fake
    // server's stream and not from the file. The temporary stream closes at the end of the
    // statement, so the content is on disk before a test runs.
    std::ofstream(pdfFile, std::ios::binary) << "%PDF-1.4";
  }
  void openFromConsole() {
    openCard("e2e_admin_card_22", "e2e_pdf_convert_page");
    // Opening the page asks for the task list. Waiting for that request keeps it from arriving in
    // the middle of a later step.
    test::iterateUntil([&] { return !server.requestsTo("/admin/pdf/tasks.do").empty(); }, 5s);
    ui.settle();
    test::focusWindow(ui.window);
  }
  void TearDown() override {
    // The chooser test's handler captures the fixture, and the channel is found by name, so the
    // handler would stay behind after the fixture is gone. Clearing it does no harm in tests that
    // set none.
    engine::MethodChannel(engine::plugins::kFileSelectorChannel).setMethodCallHandler({});
    AdminConsoleScreenTest::TearDown();
  }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }

  test::FakePdfConvertServer pdf{admin, 7};
  // Counted by the handler of the file selector channel and never reset within a test, so the
  // expected values add up: 1 after the tile, 2 after picking again.
  int chooserOpens = 0;
  test::TempDir temp;
  std::string pdfFile;
};

TEST_F(PdfConvertPageTest, ATypedPathStreamsIntoRowsAndCopiesWithMeanings) {
  openFromConsole();
  EXPECT_EQ(router.top().path, "PDF 词书转换");
  EXPECT_FALSE(screen.named("e2e_pdf_create").get_sensitive()) << "no file chosen yet";
  EXPECT_NE(ui.find("e2e_pdf_empty"), nullptr);

  // The path dialog stays open on blanks, and names the file after the last "/".
  screen.click("e2e_pdf_manual_path");
  screen.click("e2e_pdf_path_dialog_entry");
  test::typeKeys(ui.window, "   ");
  screen.click("e2e_pdf_path_dialog_ok");
  EXPECT_NE(ui.find("e2e_pdf_path_dialog"), nullptr);
  // Removes the blanks typed before, so that the path stands alone in the field.
  dynamic_cast<Gtk::Entry&>(screen.named("e2e_pdf_path_dialog_entry")).set_text("");
  screen.click("e2e_pdf_path_dialog_entry");
  test::typeKeys(ui.window, pdfFile);
  screen.click("e2e_pdf_path_dialog_ok");
  test::iterateUntil([&] { return ui.find("e2e_pdf_path_dialog") == nullptr; }, 5s);
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_file_name"), "words.pdf");

  // The stream is set up before the click that requests it. It stays open until end(), which lets
  // the test choose when words arrive and look at the page in between.
  auto body = pdf.extractStream();
  screen.click("e2e_pdf_create");
  test::iterateUntil([&] { return body->started(); }, 5s);
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_create_label"), "正在创建...");
  EXPECT_NE(ui.find("e2e_pdf_cancel"), nullptr);
  // A blank line ends each event. "apple" comes before any page_start and counts as page 1;
  // page_start then moves to page 2, where "banana" lands. A tab parts the word from its meaning,
  // and "banana" has none.
  body->push("event: page\ndata: apple\t苹果\n\nevent: page_start\ndata: 2\n\nevent: page\ndata: banana\n\n");
  // The data splits at the bar into the page, 4, which names the chip, and the reason, which
  // becomes its tooltip.
  body->push("event: page_error\ndata: 4|识别失败\n\n");
  // The error was sent last, so once its chip shows, the words before it have been handled too.
  test::iterateUntil([&] { return ui.find("e2e_pdf_failed_4") != nullptr; }, 5s);
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_row_1_seq"), "1");
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_row_1_page"), "P1");
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_row_2_page"), "P2");
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_row_2_spell"), "banana");
  EXPECT_EQ(screen.named("e2e_pdf_failed_4").get_tooltip_text(), "识别失败");
  EXPECT_TRUE(screen.named("e2e_pdf_failed_label").get_mapped()) << "the chips' heading shows with them";
  // The failed page adds nothing to the count: two words, two rows.
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_header"), "共计 2 个单词");
  EXPECT_EQ(ui.find("e2e_pdf_empty"), nullptr);
  // Kept to compare the widget's address after the next word; a rebuilt list would have a new
  // widget under the same name.
  auto* firstRow = &screen.named("e2e_pdf_row_1");

  body->push("event: page\ndata: cat\t猫\n\n");
  test::iterateUntil([&] { return ui.find("e2e_pdf_row_3") != nullptr; }, 5s);
  EXPECT_EQ(ui.find("e2e_pdf_row_1"), firstRow) << "rows are appended, not rebuilt";

  screen.click("e2e_pdf_include_meaning");
  screen.click("e2e_pdf_copy");
  auto clipboard = Gtk::Clipboard::get();
  // One word to a line, with a bar before the meaning. "banana" has no meaning and so gets no bar.
  EXPECT_EQ(clipboard->wait_for_text(), "apple|苹果\nbanana\ncat|猫");
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"已复制到剪贴板(含释义)"});

  body->push("event: complete\n\n");
  body->end();
  // The toast for copying is already in the list, so the one for the finished extraction is the
  // second.
  test::iterateUntil([&] { return toasts(ToastType::success).size() == 2; }, 5s);
  EXPECT_EQ(toasts(ToastType::success).back(), "提取完成！共计 3 个单词");
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_create_label"), "创建解析任务");
}

// The file tile opens the file chooser, but its buttons open only their own dialog.
TEST_F(PdfConvertPageTest, TheTileAndItsButtonsEachOpenOnlyTheirOwnDialog) {
  // Takes the place of the system's file chooser: it counts the call and answers at once with the
  // test's file, so no real dialog opens.
  engine::MethodChannel(engine::plugins::kFileSelectorChannel)
      .setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
        EXPECT_EQ(call.method, "openFile");
        ++chooserOpens;
        result.success(nlohmann::json(pdfFile));
      });
  openFromConsole();
  screen.click("e2e_pdf_manual_path");
  screen.named("e2e_pdf_path_dialog");
  // Leaves time for an unwanted chooser call to arrive; a count read straight after the click
  // could be zero too early.
  test::settleWithin(200ms);
  EXPECT_EQ(chooserOpens, 0) << "\"手动输入路径\" opens the path dialog alone";
  screen.click("e2e_pdf_path_dialog_cancel");
  test::iterateUntil([&] { return ui.find("e2e_pdf_path_dialog") == nullptr; }, 5s);

  // A click on the tile beside the button.
  test::clickOn(ui.window, screen.named("e2e_pdf_file_tile"), 8, 8);
  // The wait ends at the first call that has also set the file. The settling after it gives a
  // second call the time to show up before the exact count is checked.
  test::iterateUntil([&] { return chooserOpens >= 1 && ui.find("e2e_pdf_repick") != nullptr; }, 5s);
  test::settleWithin(200ms);
  EXPECT_EQ(chooserOpens, 1);
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_file_name"), "words.pdf");

  screen.click("e2e_pdf_repick");
  test::iterateUntil([&] { return chooserOpens >= 2; }, 5s);
  test::settleWithin(200ms);
  EXPECT_EQ(chooserOpens, 2) << "\"重新选择\" opens the chooser once";
}

TEST_F(PdfConvertPageTest, TheTaskListOffersTheActionsOfEachState) {
  // The first task has no fileName and is shown as "Unknown". The second is stopped after 2 of 6
  // pages, and its failedPages is keyed by page, which gives the chip name ending in "paused_2".
  pdf.setTasks(json::array({{{"taskId", "done"}, {"isFinished", true}, {"finished", true}, {"totalPages", 4}, {"processedPages", 4}},
                            {{"taskId", "paused"}, {"fileName", "b.pdf"}, {"isStopped", true}, {"stopped", true},
                             {"processedPages", 2}, {"totalPages", 6}, {"failedPages", {{"2", "x"}}}, {"error", "额度不足"}}}));
  // Both streams are prepared before the page opens: the one for "done" ends at once, the one for
  // "paused" stays open.
  pdf.syncStream("paused");
  pdf.syncStream("done")->end();
  openFromConsole();
  screen.named("e2e_pdf_task_done");
  EXPECT_TRUE(screen.named("e2e_pdf_task_name_done").get_mapped()) << "the card shows its entries";
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_task_name_done"), "Unknown");
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_task_progress_paused"), "进度: 2 / 6 页");
  EXPECT_EQ(test::labelText(ui.window, "e2e_pdf_task_error_paused"), "额度不足");
  EXPECT_NE(ui.find("e2e_pdf_task_failed_paused_2"), nullptr);
  // A finished task can't be stopped, resumed or synced, and a stopped one can't be stopped again.
  // The lines below check what remains: remove for the first, sync and resume for the second.
  for (const char* absent : {"e2e_pdf_task_stop_done", "e2e_pdf_task_resume_done", "e2e_pdf_task_sync_done",
                             "e2e_pdf_task_stop_paused"})
    EXPECT_EQ(ui.find(absent), nullptr) << absent;
  EXPECT_NE(ui.find("e2e_pdf_task_remove_done"), nullptr);
  EXPECT_NE(ui.find("e2e_pdf_task_sync_paused"), nullptr);

  // The resume dialog is pre-filled with the page after the processed ones.
  screen.click("e2e_pdf_task_resume_paused");
  auto& field = dynamic_cast<Gtk::Entry&>(screen.named("e2e_pdf_resume_dialog_entry"));
  // Two pages are processed, so the field offers 3, and the same number goes out as startPage in
  // the request.
  EXPECT_EQ(field.get_text(), "3");
  screen.click("e2e_pdf_resume_dialog_ok");
  test::iterateUntil([&] { return !server.requestsTo("/admin/pdf/resumeTask.do").empty(); }, 5s);
  EXPECT_EQ(server.requestsTo("/admin/pdf/resumeTask.do")[0].target, "/admin/pdf/resumeTask.do?taskId=paused&startPage=3");
  // The request reaches the server before the page has its answer, so the toast needs a wait of
  // its own.
  test::iterateUntil([&] { return !toasts(ToastType::info).empty(); }, 5s);
  EXPECT_EQ(toasts(ToastType::info), std::vector<std::string>{"任务已尝试重启，正在同步结果..."});
}

TEST_F(PdfConvertPageTest, ANonAdminGetsTheNoPermissionPage) {
  logIn("learner-1", false);
  // Builds the screen from its registration and skips the console, so the check is on the page's
  // own gate.
  router.pushPage("PDF 词书转换", AdminScreens::builderFor("PdfConvertPage", "PDF 词书转换"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_pdf_convert_page"), nullptr);
  test::settleWithin(100ms);
  // The message is evaluated only when the check fails, and then there is at least one request, so
  // front() is valid.
  EXPECT_EQ(server.requestCount(), 0u) << server.requests().front().target;
}

}  // namespace
}  // namespace vokra

// The error report dialog over a running session against the fake app server; screenshots come in
// through the source sheet and the file selector channel, whose native side the test plays.

#include "app/page/kivo/dialogs/error_report_dialog.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/channel.h"
#include "engine/plugins/plugins.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using test::FakeReply;

// Drives the dialog from opening to sending. open() starts it, add() picks whatever files
// nextPaths holds, type() enters the text, and the tests then compare what the server received
// with the files in `dir`.
class ErrorReportDialog : public test::KivoFixture {
 protected:
  void SetUp() override {
    KivoFixture::SetUp();
    // Default replies for both endpoints. Tests that check the returned image paths replace the
    // upload reply with one that numbers them.
    server.on("POST", "/saveErrorReport.do", FakeReply::result("收到"));
    server.on("POST", "/uploadImg.do", FakeReply::result("error_report/a.png"));
    // Each call is recorded and answered with nextPaths as it stands at that moment, so a test
    // must fill nextPaths before it calls add().
    engine::MethodChannel(engine::plugins::kFileSelectorChannel)
        .setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
          selectorCalls.push_back(call.arguments);
          result.success(nlohmann::json(nextPaths));
        });
    // The session holds the single word "apple", which the prompt names and the report sends.
    loaded({ok(wordResult("apple"))});
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // A dialog still open is closed, and its layer removed, before the window goes.
    if (ui.find("e2e_error_report_dialog")) ui.tapButton("取消");
    ui.settle();
    // The handler captures `this`, so it is replaced with an empty one before the fixture is
    // destroyed.
    engine::MethodChannel(engine::plugins::kFileSelectorChannel).setMethodCallHandler({});
    KivoFixture::TearDown();
  }
  // A real PNG of one colour.
  std::string png(const std::string& name, guint32 rgba, int w = 160, int h = 90) {
    // With an alpha channel the fill colour reads as red, green, blue, alpha: 0xE53935FF is an
    // opaque red.
    auto pix = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, w, h);
    pix->fill(rgba);
    const std::string path = dir.path() + "/" + name;
    pix->save(path, "png");
    return path;
  }
  // Makes a file of an exact size that is no real image, for tests where the byte count matters.
  // The temporary stream closes at the end of its statement, so the whole file is on disk before
  // the path is returned.
  std::string bytesFile(const std::string& name, std::size_t size) {
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  }

  // The dialog's task lasts until the dialog closes, so it is started and not waited for; the
  // returned flag turns true at its end. The flag is shared because a failed ASSERT can leave the
  // test early, and the callback then runs during TearDown(), after the test's own variables are
  // gone.
  std::shared_ptr<bool> open() {
    auto done = std::make_shared<bool>(false);
    engine::startTask(showErrorReportDlg(*notifier, {.host = &ui.overlay}), [done](std::exception_ptr e) {
      *done = true;
      if (e) ADD_FAILURE() << engine::describeError(e);
    });
    ui.settle();
    EXPECT_NE(ui.find("e2e_error_report_dialog"), nullptr);
    return done;
  }
  // "添加截图", then one of the sheet's two choices.
  void add(const char* choice) {
    // A failed ASSERT in a helper leaves the helper but not the test that called it, so the
    // caller's own checks still run afterwards.
    ASSERT_TRUE(ui.tap("e2e_error_report_add"));
    Gtk::Widget* button = nullptr;
    Gtk::Window* sheet = nullptr;
    // The sheet is a toplevel window of its own, so a search in the dialog's window would not find
    // it. Sheets that are not mapped are skipped.
    test::iterateUntil([&] {
      for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (w->get_name() == "e2e_advice_source_sheet" && w->get_mapped()) {
          button = test::DialogTestWindow::find(*w, choice);
          sheet = w;
        }
      return button != nullptr;
    }, 3s);
    ASSERT_NE(button, nullptr) << "the source sheet";
    // Both values are taken before the click, because either one may signal the end: the button's
    // label changes when files were added, and a toast appears when choosing failed. If neither
    // happens within the limit, the caller's checks notice.
    const std::string before = addLabel();
    const auto toasts = http.toasts().shown.size();
    // The click goes to the button's place on screen, so the sheet has to be drawn first.
    gtk_test_widget_wait_for_draw(GTK_WIDGET(sheet->gobj()));
    test::clickOn(*sheet, *button);
    test::iterateUntil([&] { return addLabel() != before || http.toasts().shown.size() != toasts; }, 3s);
    ui.settle();
  }
  void type(const std::string& text) {
    auto* view = dynamic_cast<Gtk::TextView*>(ui.find("e2e_error_report_text"));
    ASSERT_NE(view, nullptr);
    // The click gives the text view the focus; the keys are sent to the window and go to whatever
    // holds it.
    test::clickOn(ui.window, *view);
    test::typeKeys(ui.window, text);
  }
  // Returns an empty text when the button is not there, so that the waiting loop in add() can
  // compare labels without a null check.
  std::string addLabel() {
    auto* b = dynamic_cast<Gtk::Button*>(ui.find("e2e_error_report_add"));
    return b ? b->get_label() : "";
  }

  // Declared before the session that refers to it, and therefore destroyed after it.
  test::FakeAppServer server;
  test::FakeServerSession http{server};
  test::DialogTestWindow ui;
  test::TempDir dir;
  std::vector<std::string> nextPaths;
  std::vector<nlohmann::json> selectorCalls;
};

TEST_F(ErrorReportDialog, ScreenshotsAreAddedRemovedAndSentWithTheTextAsTyped) {
  auto done = open();
  EXPECT_EQ(test::labelText(ui.window, "e2e_error_report_prompt"), "请输入单词(apple)的报错内容");
  EXPECT_TRUE(ui.find("e2e_error_report_hint") != nullptr);
  EXPECT_EQ(addLabel(), "添加截图");
  EXPECT_EQ(ui.find("e2e_error_report_thumbs"), nullptr);

  // Landscape and portrait sources, so that the fixed thumbnail size below cannot come from the
  // picture's own shape.
  nextPaths = {png("red.png", 0xE53935FF), png("green.png", 0x43A047FF), png("blue.png", 0x1E88E5FF, 60, 200)};
  add("e2e_advice_source_gallery");
  ASSERT_EQ(selectorCalls.size(), 1u);
  EXPECT_EQ(selectorCalls[0]["multiple"], true);
  EXPECT_EQ(addLabel(), "继续添加截图 (3张)");
  ASSERT_NE(ui.find("e2e_error_report_thumb_2"), nullptr);
  EXPECT_EQ(ui.find("e2e_error_report_thumb_0")->get_allocated_width(), 100);
  EXPECT_EQ(ui.find("e2e_error_report_thumb_0")->get_allocated_height(), 100);
  // The blanks at both ends and the line break are deliberate: the report must carry them
  // untrimmed.
  type("  音标错了 \n");
  EXPECT_FALSE(ui.find("e2e_error_report_hint"));
  ui.settle();
  ui.snapshot("error-report-dialog.png");

  // The remaining screenshots move up: green becomes 0 and blue becomes 1, so number 2 is the one
  // that disappears.
  ASSERT_TRUE(ui.tap("e2e_error_report_remove_0"));
  ui.settle();
  EXPECT_EQ(addLabel(), "继续添加截图 (2张)");
  EXPECT_EQ(ui.find("e2e_error_report_thumb_2"), nullptr);

  int n = 0;
  // The delay keeps the submission running long enough for the progress ring and the disabled
  // buttons to be seen. The counter gives the replies different paths, 1.png and 2.png, so the
  // order in the report can be checked.
  server.on("POST", "/uploadImg.do", [&n](const test::RecordedRequest&) {
    return FakeReply::result("error_report/" + std::to_string(++n) + ".png").after(300ms);
  });
  ASSERT_TRUE(ui.tap("e2e_error_report_submit"));
  test::iterateUntil([&] { return ui.find("e2e_error_report_progress") != nullptr; }, 2s);
  EXPECT_NE(ui.find("e2e_error_report_progress"), nullptr) << "the progress ring while submitting";
  EXPECT_FALSE(ui.find("e2e_error_report_add")->get_sensitive());
  EXPECT_FALSE(ui.find("e2e_error_report_cancel")->get_sensitive());
  test::iterateUntil([&] { return *done; }, 5s);
  ASSERT_TRUE(*done);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_error_report_dialog"), nullptr);
  EXPECT_EQ(http.toasts().texts(ToastType::info), Strings{"报错成功！感谢你付出宝贵时间"});

  const auto uploads = server.requestsTo("/uploadImg.do");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].part("file")->filename, "green.png");
  EXPECT_EQ(uploads[1].part("file")->filename, "blue.png");
  std::ifstream green(dir.path() + "/green.png", std::ios::binary);
  // Compared byte for byte with the file on disk, so a picture that was scaled or encoded again
  // would fail.
  EXPECT_EQ(uploads[0].part("file")->content, std::string(std::istreambuf_iterator<char>(green), {})) << "unscaled";
  const auto report = server.requestsTo("/saveErrorReport.do");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].formValue("word"), "apple");
  EXPECT_EQ(report[0].formValue("content"), "  音标错了 \n");
  // The paths returned by the server travel as one form value, a JSON array in upload order.
  EXPECT_EQ(report[0].formValue("imageFiles"), R"(["error_report/1.png","error_report/2.png"])");
}

TEST_F(ErrorReportDialog, RemovingTheMiddleScreenshotKeepsTheOthersWithTheirBytes) {
  auto done = open();
  nextPaths = {png("red.png", 0xE53935FF), png("green.png", 0x43A047FF, 90, 160), png("blue.png", 0x1E88E5FF, 60, 200)};
  add("e2e_advice_source_gallery");
  ASSERT_NE(ui.find("e2e_error_report_thumb_2"), nullptr);
  // Removing from the middle shows whether names and bytes stay paired: red keeps place 0 and blue
  // moves from 2 to 1.
  ASSERT_TRUE(ui.tap("e2e_error_report_remove_1"));
  ui.settle();
  EXPECT_EQ(addLabel(), "继续添加截图 (2张)");
  EXPECT_EQ(ui.find("e2e_error_report_thumb_2"), nullptr);
  type("释义错了");
  int n = 0;
  server.on("POST", "/uploadImg.do", [&n](const test::RecordedRequest&) {
    return FakeReply::result("error_report/" + std::to_string(++n) + ".png");
  });
  ASSERT_TRUE(ui.tap("e2e_error_report_submit"));
  test::iterateUntil([&] { return *done; }, 5s);
  ASSERT_TRUE(*done);
  const auto uploads = server.requestsTo("/uploadImg.do");
  ASSERT_EQ(uploads.size(), 2u);
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    const std::string name = i == 0 ? "red.png" : "blue.png";
    EXPECT_EQ(uploads[i].part("file")->filename, name);
    std::ifstream file(dir.path() + "/" + name, std::ios::binary);
    EXPECT_EQ(uploads[i].part("file")->content, std::string(std::istreambuf_iterator<char>(file), {})) << name;
  }
}

TEST_F(ErrorReportDialog, BlankTextShowsTheErrorBoxAndSendsNothing) {
  auto done = open();
  // Spaces and a line break alone count as no text.
  type(" \n ");
  ASSERT_TRUE(ui.tap("e2e_error_report_submit"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_error_report_error_text"), "请填写报错内容");
  // Counts requests to every endpoint, so the refusal happens before anything leaves the dialog.
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(ui.find("e2e_error_report_submit")->get_sensitive());
  ASSERT_TRUE(ui.tapButton("取消"));
  test::iterateUntil([&] { return *done; }, 2s);
  EXPECT_TRUE(*done);
}

TEST_F(ErrorReportDialog, ALargeScreenshotIsTakenAsItIsAndRefusedOnSubmit) {
  auto done = open();
  // The second file is one byte over the limit. It is listed like the good one, since its size is
  // not checked until submit.
  nextPaths = {png("small.png", 0x8E24AAFF), bytesFile("x.png", ErrorReportForm::kMaxImageBytes + 1)};
  add("e2e_advice_source_gallery");
  EXPECT_EQ(addLabel(), "继续添加截图 (2张)");
  type("释义错了");
  ASSERT_TRUE(ui.tap("e2e_error_report_submit"));
  test::iterateUntil([&] { return ui.find("e2e_error_report_error_text") != nullptr; }, 3s);
  ui.settle();
  ui.snapshot("error-report-too-large.png");
  EXPECT_EQ(test::labelText(ui.window, "e2e_error_report_error_text"), "图片 \"x.png\" 过大，请选择较小的图片");
  // Files go up in order, so small.png is already uploaded when x.png is refused, and the report
  // itself is not sent.
  EXPECT_EQ(server.requestsTo("/uploadImg.do").size(), 1u);
  EXPECT_EQ(server.requestsTo("/saveErrorReport.do").size(), 0u);
  // The form stays open and usable after the refusal, so the user can change the screenshots.
  EXPECT_TRUE(ui.find("e2e_error_report_add")->get_sensitive());
  EXPECT_FALSE(*done);

  // Closed and opened again: an empty text and no screenshots.
  ASSERT_TRUE(ui.tapButton("取消"));
  test::iterateUntil([&] { return *done; }, 2s);
  ui.settle();
  // This second dialog is left open on purpose; TearDown() cancels it.
  open();
  EXPECT_EQ(addLabel(), "添加截图");
  auto* view = dynamic_cast<Gtk::TextView*>(ui.find("e2e_error_report_text"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->get_buffer()->get_text(), "");
}

TEST_F(ErrorReportDialog, TheCameraChoiceFailsWithAToast) {
  open();
  // No files are picked here, so the error toast is what ends the wait in add().
  add("e2e_advice_source_camera");
  EXPECT_EQ(http.toasts().texts(ToastType::error), Strings{"选择图片失败: 此设备没有可用的相机"});
  // The camera choice fails without asking the file selector at all.
  EXPECT_TRUE(selectorCalls.empty());
  EXPECT_EQ(addLabel(), "添加截图");
}

}  // namespace
}  // namespace vokra

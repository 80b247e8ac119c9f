// The error report's submit through the app's REST client against the fake app server.

#include "app/state/kivo/models/error_report_form.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/global.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using test::FakeReply;

// Submits the form over HTTP to a local fake server and checks both what was sent and what the
// form shows afterwards. SetUp signs a user in and registers working replies for the two
// endpoints; a test that wants a failure overrides one of them. A submit uploads the screenshots
// first, and the references the server returns then go into the report, so a failing upload means
// no report. `submit` counts the change notices of one attempt.
class ErrorReportFormTest : public testing::Test {
 protected:
  void SetUp() override {
    Global::currentUserId = "u1";
    server.on("POST", "/saveErrorReport.do", FakeReply::result("收到"));
    auto n = std::make_shared<int>(0);  // the server keeps copies of its handler
    // Incremented before it is written, so the first upload after each SetUp is answered with ref1
    // and the second with ref2.
    server.on("POST", "/uploadImg.do", [n](const test::RecordedRequest&) {
      return FakeReply::result("error_report/ref" + std::to_string(++*n) + ".png");
    });
  }
  // The id is global and would otherwise carry over into the next test.
  void TearDown() override { Global::currentUserId.reset(); }

  bool submit() {
    changes = 0;
    form.onChanged = [this] { ++changes; };
    return test::runUntilComplete(form.handleSubmit("apple"));
  }
  // The content is filler; only the file name and the size matter to the checks here.
  static ErrorReportImage image(std::string path, std::size_t size) { return {std::move(path), std::string(size, 'x')}; }

  test::FakeAppServer server;
  // Built from the server, so it has to be declared after it; members are destroyed in reverse
  // order.
  test::FakeServerSession session{server};
  ErrorReportForm form;
  int changes = 0;
};

TEST_F(ErrorReportFormTest, BlankTextIsRefusedWithoutARequest) {
  for (const char* text : {"", "  \n\t "}) {
    form.text = text;
    // A picked image shows that the text is checked before any upload starts.
    form.addImage(image("/tmp/a.png", 10));
    EXPECT_FALSE(submit());
    EXPECT_EQ(form.errorMessage, "请填写报错内容");
    EXPECT_FALSE(form.submitting);
    // One notice only, for the error: the form never went through a submitting state.
    EXPECT_EQ(changes, 1);
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ErrorReportFormTest, TwoScreenshotsAreUploadedInPickOrderAndSentAsAJsonArray) {
  form.text = "  释义错了 \n";
  // The upper-case extension must still give "image/png", and only the last part of the path may
  // be sent as the file name.
  form.addImage(image("/home/me/shots/first.PNG", ErrorReportForm::kMaxImageBytes));  // exactly 1 MiB passes
  form.addImage(image("second.jpg", 3));
  EXPECT_TRUE(submit());
  EXPECT_FALSE(form.submitting);
  EXPECT_FALSE(form.errorMessage);

  const auto uploads = server.requestsTo("/uploadImg.do");
  ASSERT_EQ(uploads.size(), 2u);
  const struct {
    const char* name;
    const char* type;
    std::size_t size;
  } sent[] = {{"first.PNG", "image/png", ErrorReportForm::kMaxImageBytes}, {"second.jpg", "image/jpeg", 3}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(sent[i].name);
    EXPECT_EQ(uploads[i].queryValue("size"), "800");
    EXPECT_EQ(uploads[i].queryValue("dir"), "error_report");
    const auto* file = uploads[i].part("file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename, sent[i].name);
    EXPECT_EQ(file->contentType, sent[i].type);
    EXPECT_EQ(file->content.size(), sent[i].size);
    ASSERT_TRUE(uploads[i].part("userId"));
    EXPECT_EQ(uploads[i].part("userId")->content, "u1");
  }
  const auto reports = server.requestsTo("/saveErrorReport.do");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].formValue("word"), "apple");
  EXPECT_EQ(reports[0].formValue("content"), "  释义错了 \n") << "sent as typed";
  ASSERT_TRUE(reports[0].formValue("imageFiles"));
  // Parsed before comparing, so spacing does not matter but order does: the references must follow
  // the pick order.
  EXPECT_EQ(nlohmann::json::parse(*reports[0].formValue("imageFiles")),
            nlohmann::json({"error_report/ref1.png", "error_report/ref2.png"}));
}

TEST_F(ErrorReportFormTest, WithoutScreenshotsTheReportHasNoImageField) {
  form.text = "例句不对";
  EXPECT_TRUE(submit());
  EXPECT_EQ(server.requestsTo("/uploadImg.do").size(), 0u);
  const auto reports = server.requestsTo("/saveErrorReport.do");
  ASSERT_EQ(reports.size(), 1u);
  // The field is left out altogether, not sent as an empty array.
  EXPECT_FALSE(reports[0].formValue("imageFiles"));
}

TEST_F(ErrorReportFormTest, ATooLargeSecondScreenshotStopsAfterTheFirstUpload) {
  form.text = "音频错误";
  form.addImage(image("/tmp/ok.png", 100));
  // One byte above the limit. Each size is checked when its turn comes, not for all images up
  // front, which is why the first one has already reached the server.
  form.addImage(image("/tmp/shots/x.png", ErrorReportForm::kMaxImageBytes + 1));
  EXPECT_FALSE(submit());
  EXPECT_EQ(form.errorMessage, "图片 \"x.png\" 过大，请选择较小的图片");
  EXPECT_FALSE(form.submitting);
  EXPECT_EQ(server.requestsTo("/uploadImg.do").size(), 1u);
  EXPECT_EQ(server.requestsTo("/saveErrorReport.do").size(), 0u);
  EXPECT_EQ(form.images.size(), 2u) << "the screenshots stay picked";
}

TEST_F(ErrorReportFormTest, FailuresAreWordedAndLeaveTheControlsEnabled) {
  // The first reply claims success but carries no data, so the form has to treat the missing
  // reference as a failure and show the server's message. For uploads a missing message leaves the
  // bare prefix, while a refused report falls back to a general text.
  const struct {
    const char* name;
    const char* path;
    FakeReply reply;
    const char* message;
  } cases[] = {
      {"upload without data", "/uploadImg.do", FakeReply::json({{"code", "SUCCESS"}, {"success", true}, {"msg", "存储已满"}}),
       "图片上传失败: 存储已满"},
      {"upload refused without a message", "/uploadImg.do", FakeReply::json({{"code", "ERROR"}, {"success", false}}),
       "图片上传失败: "},
      {"report refused", "/saveErrorReport.do", FakeReply::failedResult("ERROR", "单词不存在"), "单词不存在"},
      {"report refused without a message", "/saveErrorReport.do", FakeReply::json({{"code", "ERROR"}, {"success", false}}),
       "提交失败，请稍后重试"},
      {"server error", "/saveErrorReport.do", FakeReply::withStatus(500), "提交失败，请稍后重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the working replies back, since the previous case replaced one. The report cases need
    // the upload to succeed first or they would never reach their endpoint.
    SetUp();
    server.on("POST", c.path, c.reply);
    form.text = "x";
    // Assigned, not added, so each case starts with exactly one image.
    form.images = {image("/tmp/a.png", 10)};
    EXPECT_FALSE(submit());
    EXPECT_EQ(form.errorMessage, c.message);
    EXPECT_FALSE(form.submitting);
    EXPECT_EQ(form.images.size(), 1u);
  }
}

TEST_F(ErrorReportFormTest, RemovingAScreenshotDropsItsBytesToo) {
  form.addImage(image("/a.png", 1));
  form.addImage(image("/b.png", 2));
  form.addImage(image("/c.png", 3));
  form.removeImageAt(0);
  // Two images are left, so index 7 is out of range and must change nothing.
  form.removeImageAt(7);
  ASSERT_EQ(form.images.size(), 2u);
  EXPECT_EQ(form.images[0].fileName(), "b.png");
  // The sizes 1, 2 and 3 tell the images apart: 2 bytes under "b.png" proves that name and content
  // moved together.
  EXPECT_EQ(form.images[0].bytes.size(), 2u);
  // A name without an extension gets the generic binary type.
  EXPECT_EQ(ErrorReportForm::contentTypeOf("notes"), "application/octet-stream");
}

}  // namespace
}  // namespace vokra

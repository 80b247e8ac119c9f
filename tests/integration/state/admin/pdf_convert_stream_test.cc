// The conversion page's state over the real HTTP pipeline and the fake server's streams, written in
// 7-byte pieces: the upload, words and header as the stream goes, "取消" closing only the connection,
// the automatic re-attach's choice, one stream at a time, and a non-admin's refusal.
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/pdf_convert/pdf_convert_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/api/api_environment.h"
#include "app/services/toast_util.h"
#include "engine/async/runtime.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_pdf_convert_server.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Strings = std::vector<std::string>;

// The fixture runs the page's state with its real wiring and replaces only the scheduler. Tests
// push events into a body the fake server keeps open and watch words, flags and toasts change as
// the pieces arrive. Timer ticks come only from the manual clock, while network traffic needs the
// real loop, so a test often has to drive both.
class PdfConvertStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    pdfFile = temp.file("单词表.pdf");
    std::ofstream(pdfFile, std::ios::binary) << "%PDF-1.4 words";
    auto d = pdfConvertAppDeps();
    d.scheduler = &clock;
    state = std::make_shared<PdfConvertState>(std::move(d));
  }
  void TearDown() override {
    // The state is told that the page has gone while the server and the clock it uses still exist;
    // as the last member it is also destroyed first.
    state->pageGone();
  }
  void open() {
    state->open();
    // The first wait only shows that the task list was requested; the short run after it gives the
    // answer time to be handled.
    test::iterateUntil([&] { return !server.requestsTo("/admin/pdf/tasks.do").empty(); }, 5s);
    test::iterateFor(50ms);
  }
  // Starts a create and returns the body of its answer once the server began to send it.
  std::shared_ptr<test::LiveBody> startCreate() {
    // The stream is prepared before the request goes out, so the server already has a body to
    // answer with.
    auto body = pdf.extractStream();
    state->choosePath(pdfFile);
    // The conversion lasts as long as its stream, so it runs detached and holds the state alive
    // until it ends.
    engine::detachKeepingAlive(state->startConversion(), state);
    test::iterateUntil([&] { return body->started(); }, 5s);
    return body;
  }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakePdfConvertServer pdf{admin, 7};
  test::FakeServerSession session{server};
  test::TempDir temp;
  test::ManualScheduler clock;
  std::string pdfFile;
  std::shared_ptr<PdfConvertState> state;
};

// The stream is followed from the upload to the end. Numbers run on across pages, each data line
// makes one word, and a line without a tab gets an empty meaning: the second page's two lines
// become words 2 and 3.
TEST_F(PdfConvertStreamTest, WordsAndTheHeaderFollowTheStreamToItsEnd) {
  open();
  state->setStartPageText("2");
  auto body = startCreate();
  const auto upload = server.requestsTo("/admin/pdf/extractWords.do").at(0);
  ASSERT_NE(upload.part("file"), nullptr);
  EXPECT_EQ(upload.part("file")->filename, "单词表.pdf");
  EXPECT_EQ(upload.part("file")->content, "%PDF-1.4 words");
  ASSERT_NE(upload.part("startPage"), nullptr);
  EXPECT_EQ(upload.part("startPage")->content, "2");

  body->push("event: page_start\ndata: 1\n\nevent: page\ndata: apple\t苹果\n\n");
  body->push("event: page_start\ndata: 2\n\nevent: page\ndata: banana\t香蕉\ndata: 释义\n\n");
  test::iterateUntil([&] { return state->words().size() == 3; }, 5s);
  const std::vector<ExtractedWord> expected = {{1, "apple", "苹果", 1}, {2, "banana", "香蕉", 2}, {3, "释义", "", 2}};
  EXPECT_EQ(state->words(), expected);

  // The task reports 1 processed page while the stream has reached page 2. The header expected
  // below reads 2 / 5, so its page comes from the stream and only the total comes from the task.
  pdf.setTasks(json::array({{{"taskId", "t1"}, {"fileName", "单词表.pdf"}, {"totalPages", 5}, {"processedPages", 1}}}));
  // Counted before the clock moves, so that a larger number afterwards proves the tick caused a
  // reload.
  const auto loads = server.requestsTo("/admin/pdf/tasks.do").size();
  clock.advance(3000);  // the tick's reload brings the total ...
  test::iterateUntil([&] { return state->tasks().size() == 1; }, 5s);
  EXPECT_GT(server.requestsTo("/admin/pdf/tasks.do").size(), loads);
  clock.advance(3000);  // ... which the next tick shows
  EXPECT_EQ(pdfResultHeader(state->words().size(), state->currentPage(), state->totalPages()),
            "共 3 个单词  ·  第 2 / 5 页");

  body->push("event: complete\n\n");
  body->end();
  test::iterateUntil([&] { return !state->creating(); }, 5s);
  EXPECT_EQ(toasts(ToastType::success), Strings{"提取完成！共计 3 个单词"});
  EXPECT_FALSE(state->refreshTimerRunning());
}

// Cancelling drops the reader and nothing else: the server sees its connection close, the words
// received so far stay, and the task itself is not told to stop.
TEST_F(PdfConvertStreamTest, CancellingACreateClosesTheConnectionAndStopsNoTask) {
  open();
  auto body = startCreate();
  body->push("event: page\ndata: apple\n\n");
  test::iterateUntil([&] { return state->words().size() == 1; }, 5s);
  state->stopConversion();
  test::iterateUntil([&] { return !state->creating(); }, 5s);
  EXPECT_EQ(toasts(ToastType::info), Strings{"已停止提取"});
  EXPECT_TRUE(body->waitForClientClose(5s)) << "the server still had a reader";
  // A stray stop request would need a moment to arrive, so the loop runs on before its absence is
  // checked.
  test::iterateFor(50ms);
  EXPECT_TRUE(server.requestsTo("/admin/pdf/stopTask.do").empty());
  EXPECT_EQ(state->words().size(), 1u);
}

// A is finished and B is stopped, which leaves C. C carries neither flag, so a missing flag counts
// as false.
TEST_F(PdfConvertStreamTest, OpeningReAttachesToTheRunningTask) {
  pdf.setTasks(json::array({{{"taskId", "A"}, {"finished", true}},
                            {{"taskId", "B"}, {"stopped", true}, {"processedPages", 2}},
                            {{"taskId", "C"}}}));
  // Opening starts the re-attach by itself, so C's stream has to be in place beforehand.
  auto c = pdf.syncStream("C");
  open();
  test::iterateUntil([&] { return !server.requestsTo("/admin/pdf/syncTask.do").empty(); }, 5s);
  const auto requests = server.requestsTo("/admin/pdf/syncTask.do");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/admin/pdf/syncTask.do?taskId=C");
  EXPECT_TRUE(state->syncing());
  c->push("event: page\ndata: x\n\n");
  c->end();
  // The end of the body is enough to finish the re-attach; no complete event was sent.
  test::iterateUntil([&] { return !state->syncing(); }, 5s);
  EXPECT_EQ(state->words().size(), 1u);
}

// The first stream has already delivered a word when the create begins, so the test can see both
// that the old word is cleared and that nothing more from the old stream gets in.
TEST_F(PdfConvertStreamTest, ACreateDuringAReAttachCancelsTheReAttachFirst) {
  pdf.setTasks(json::array({{{"taskId", "old"}}}));
  auto old = pdf.syncStream("old");
  open();
  test::iterateUntil([&] { return old->started(); }, 5s);
  old->push("event: page\ndata: stale\n\n");
  test::iterateUntil([&] { return state->words().size() == 1; }, 5s);

  auto fresh = startCreate();
  EXPECT_TRUE(old->waitForClientClose(5s)) << "the re-attach's request was left open";
  // Pushed into the abandoned stream on purpose: if it were still read, "late" would appear beside
  // "new".
  old->push("event: page\ndata: late\n\n");
  fresh->push("event: page\ndata: new\n\n");
  test::iterateUntil([&] { return !state->words().empty(); }, 5s);
  test::iterateFor(50ms);
  // Numbering starts again at 1 for the new stream, and without a page_start event the word is put
  // on page 1.
  EXPECT_EQ(state->words(), (std::vector<ExtractedWord>{{1, "new", "", 1}}));
  EXPECT_TRUE(state->creating());
  EXPECT_TRUE(toasts(ToastType::error).empty());
  fresh->end();
  test::iterateUntil([&] { return !state->creating(); }, 5s);
}

TEST_F(PdfConvertStreamTest, ANonAdminsExtractionIsRefused) {
  const ApiSources saved = DefaultApiEnvironment::sources();
  ApiSources sources = saved;
  sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-1", std::nullopt, std::nullopt}; };
  DefaultApiEnvironment::installSources(sources);
  // The sources are shared by the whole process. The destructor puts them back even when an ASSERT
  // leaves the test early, so later tests do not run as the learner.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  open();
  state->choosePath(pdfFile);
  test::runUntilComplete(state->startConversion());
  ASSERT_EQ(toasts(ToastType::error).size(), 1u);
  // The refusal arrives as an HTTP 403 and so takes the exception path, with the status code
  // inside the error's text.
  EXPECT_EQ(toasts(ToastType::error)[0].rfind("转换异常: ", 0), 0u) << toasts(ToastType::error)[0];
  EXPECT_NE(toasts(ToastType::error)[0].find("403"), std::string::npos) << toasts(ToastType::error)[0];
  EXPECT_FALSE(state->creating());
  EXPECT_TRUE(state->tasks().empty());
}

}  // namespace
}  // namespace vokra

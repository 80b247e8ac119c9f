// The conversion page's state over scripted streams: events applied to the words, failed pages and
// header, the outcomes of a create and a re-attach (cancelled, failed, malformed), one stream at a
// time, the 3 s refresh on a manual clock, the closed page, the automatic re-attach and copying.
#include "app/state/admin/pdf_convert/pdf_convert_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/util/completion.h"
#include "engine/async/runtime.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// One open stream request: the test writes its chunks and ends it.
struct ScriptedPdfStream {
  std::string target;  // the path, or the task id
  std::int64_t startPage = 0;
  // The callback handed over by the state under test. Calling it plays the part of bytes arriving
  // from the network.
  DataCallback onChunk;
  CancelToken cancel;
  // Ends the request: completing it lets the waiting coroutine return, failing it throws the given
  // exception there.
  Completion<bool> done;
  // Set as soon as the token is cancelled, before the request itself fails, so no chunk gets
  // through in between.
  bool cancelled = false;

  void send(const std::string& bytes) {
    if (!cancelled) onChunk(bytes);
  }
  void end() { done.complete(true); }
  // The text given here comes back in the toasts, as in "转换异常: HTTP 403".
  void fail(const std::string& why) { done.fail(std::make_exception_ptr(std::runtime_error(why))); }
};

// Replaces everything the page reaches outside itself: the streams, the task calls, the file
// picker, the clipboard, the clock and the toasts. A test drives the state through its methods,
// plays the server through the entries of "streams", and reads the outcome from the state and from
// what the fixture recorded.
class PdfConvertStateTest : public testing::Test {
 protected:
  // The callbacks capture the fixture, so none of them may run after it is gone; TearDown ends the
  // open work for that reason.
  PdfConvertState::Deps deps() {
    PdfConvertState::Deps d;
    // One body serves both the create and the re-attach. The arguments are taken by value because
    // they live in the coroutine's frame, which lasts beyond the call while the stream is open.
    auto stream = [this](std::string target, std::int64_t startPage, DataCallback onChunk,
                         CancelToken cancel) -> Task<void> {
      auto s = std::make_shared<ScriptedPdfStream>();
      s->target = target;
      s->startPage = startPage;
      s->onChunk = std::move(onChunk);
      s->cancel = cancel;
      // Recorded before the wait below, so a test can spot the new request by the growth of
      // "streams" and then play its answers.
      streams.push_back(s);
      // The client ends a cancelled request with its cancellation, a moment later.
      cancel.onCancel([weak = std::weak_ptr<ScriptedPdfStream>(s)] {
        // The stream holds the token this callback is registered on. A strong pointer here would
        // let the two keep each other alive.
        auto s = weak.lock();
        if (!s) return;
        s->cancelled = true;
        // The delay leaves a window in which a request is cancelled but has not ended. The test of
        // a create during a re-attach needs it: the old stream's end must arrive after the new
        // stream has started. The strong copy keeps the stream alive until then.
        engine::runWhenIdle([s] {
          s->done.fail(std::make_exception_ptr(HttpError(HttpErrorKind::cancelled, "用户主动停止", "")));
        });
      });
      // Rethrows a failure into the state's own coroutine, where the outcome is turned into a
      // toast or into silence.
      co_await s->done.wait();
    };
    d.extractWords = [stream](std::string path, std::string, std::int64_t startPage, DataCallback onChunk,
                              CancelToken cancel) { return stream(path, startPage, std::move(onChunk), cancel); };
    // A re-attach has no start page of its own, so the record gets 0.
    d.syncTask = [stream](std::string taskId, DataCallback onChunk, CancelToken cancel) {
      return stream(taskId, 0, std::move(onChunk), cancel);
    };
    d.tasks = [this]() -> Task<json> {
      // Counts the request, not its answer. A test that has seen the count grow must still run the
      // loop before the list is in place.
      ++taskLoads;
      co_await engine::yieldToLoop();  // answers arrive later, as over the network
      if (tasksFail) throw std::runtime_error("offline");
      // "tasks" is read after the yield, so the answer holds the list as it stands when the answer
      // is made.
      co_return json{{"success", true}, {"data", tasks}};
    };
    d.resumeTask = [this](std::string id, std::optional<std::int64_t> page) -> Task<void> {
      // Recorded before the possible failure, so refused calls are counted too. The stop and
      // remove calls do the same.
      resumes.emplace_back(id, page);
      if (actionsFail) throw std::runtime_error("HTTP 500");
      co_return;
    };
    d.stopTask = [this](std::string id) -> Task<void> {
      stops.push_back(id);
      if (actionsFail) throw std::runtime_error("HTTP 500");
      co_return;
    };
    d.removeTask = [this](std::string id) -> Task<void> {
      removals.push_back(id);
      if (actionsFail) throw std::runtime_error("HTTP 500");
      co_return;
    };
    d.pickPdf = [this]() -> Task<std::optional<std::string>> {
      if (pickFails) throw std::runtime_error("no portal");
      // An empty "picked" stands for a dialog closed without a choice.
      co_return picked;
    };
    d.setClipboard = [this](const std::string& t) { clipboard = t; };
    // Timers move only with clock.advance(), while the loop runs in real time. Advancing fires a
    // tick, but what the tick starts needs settle() to finish.
    d.scheduler = &clock;
    // The three kinds of toast share one list with a prefix, so a test can check their kind and
    // their order together.
    d.toastError = [this](const std::string& t) { toasts.push_back("error:" + t); };
    d.toastSuccess = [this](const std::string& t) { toasts.push_back("success:" + t); };
    d.toastInfo = [this](const std::string& t) { toasts.push_back("info:" + t); };
    d.logDebug = [this](const std::string& t) { debugLog.push_back(t); };
    d.logError = [](const std::string&) {};
    return d;
  }

  void SetUp() override {
    // Shared, because detachKeepingAlive() takes the pointer to keep the state alive while a
    // detached coroutine runs.
    state = std::make_shared<PdfConvertState>(deps());
    // Counts notifications. The subscription is held in a member so that it lasts for the whole
    // test.
    sub = state->listen([this] { ++redraws; });
  }
  // The requests a case left open end, so that the coroutines waiting on them end and let the state go.
  void TearDown() override {
    // The page is closed first, so the streams ended next belong to a page that is already gone.
    state->pageGone();
    for (const auto& s : streams) s->end();
    settle();
    // The fixture still owns the streams, so their callbacks are emptied to release whatever they
    // captured.
    for (const auto& s : streams) s->onChunk = {};
  }

  // Opens the page on a given list. It waits for the request, then gives the loop a little more
  // time so that the answer is applied and an automatic re-attach can begin.
  void openWith(json taskList) {
    tasks = std::move(taskList);
    state->open();
    test::iterateUntil([&] { return taskLoads > 0; }, 5s);
    test::iterateFor(10ms);
  }

  // Starts a create over "/tmp/words.pdf" and returns its stream.
  std::shared_ptr<ScriptedPdfStream> create(std::string startPage = "1") {
    state->choosePath("/tmp/words.pdf");
    state->setStartPageText(std::move(startPage));
    // The stream count is taken before the start, because a re-attach may have left entries
    // already. The new stream is then the last one.
    const auto before = streams.size();
    // Detached, since the conversion ends only with its stream and the test has yet to play that
    // stream.
    engine::detachKeepingAlive(state->startConversion(), state);
    test::iterateUntil([&] { return streams.size() > before; }, 5s);
    return streams.back();
  }

  // Gives pending coroutines and idle callbacks 20 ms of loop time. Checks that something did not
  // happen need this too, or they would pass too early.
  void settle() { test::iterateFor(20ms); }

  test::ManualScheduler clock;
  std::shared_ptr<PdfConvertState> state;
  engine::Subscription sub;
  std::vector<std::shared_ptr<ScriptedPdfStream>> streams;
  json tasks = json::array();
  bool tasksFail = false, actionsFail = false;
  int taskLoads = 0;
  int redraws = 0;
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> resumes;
  std::vector<std::string> stops, removals;
  std::optional<std::string> picked;
  bool pickFails = false;
  std::vector<std::string> toasts;
  std::vector<std::string> debugLog;
  std::string clipboard;
};

// Words are numbered across pages, 1 to 4, and each keeps the page current when it came. The blank
// data line gives no word, and a third tab column ("extra") is dropped.
TEST_F(PdfConvertStateTest, EventsFillTheWordsTheFailedPagesAndTheHeader) {
  openWith(json::array());
  auto s = create();
  EXPECT_TRUE(state->creating());
  s->send("event: page\ndata: early\n\n");  // before any page_start: page 1
  s->send("event: page_start\ndata: 3\n\n");
  s->send("event: page\ndata: apple\t苹果\ndata: banana\ndata: \ndata: cat\t猫\textra\n\n");
  s->send("event: page_start\ndata: soon\n\n");  // no integer: the page stays
  const int before = redraws;
  s->send("event: page_error\ndata: 7\n\n");
  // The page "x" is no integer, so the message is booked on the current page, 3.
  s->send("event: page_error\ndata: x|坏页\n\n");
  // Only the part between the first and the second bar is kept, so the message becomes "a".
  s->send("event: page_error\ndata: 7|a|b\n\n");  // replaces page 7's message in place
  EXPECT_EQ(redraws, before + 3) << "one redraw per change";
  s->send("data: orphan\n\n");
  s->send("event: ping\ndata: 1\n\n");
  s->send("event: page\n\n");  // needs data
  EXPECT_EQ(redraws, before + 3) << "ignored blocks change nothing";
  // Three events in one chunk are each handled. "complete" works without data, while the "page"
  // block without data above was ignored.
  s->send("event: error\ndata: AI 超时\n\nevent: warning\ndata: 慢\n\nevent: complete\n\n");

  const std::vector<ExtractedWord> expected = {
      {1, "early", "", 1}, {2, "apple", "苹果", 3}, {3, "banana", "", 3}, {4, "cat", "猫", 3}};
  EXPECT_EQ(state->words(), expected);
  EXPECT_EQ(state->currentPage(), 3);
  // Page 7 stays ahead of page 3: the list keeps the order of first arrival, not the page order.
  const std::vector<std::pair<std::int64_t, std::string>> failed = {{7, "a"}, {3, "坏页"}};
  EXPECT_EQ(state->failedPages(), failed);
  EXPECT_EQ(toasts, (std::vector<std::string>{"error:AI 超时", "info:慢", "success:提取完成！共计 4 个单词"}));
  EXPECT_EQ(debugLog.front(), "收到 SSE 事件: event=page, data=early");
  // The arguments are the words, the current page and the total. With a total of 0 the page part
  // is left out, even though page 3 is given.
  EXPECT_EQ(pdfResultHeader(4, 3, 0), "共计 4 个单词");
  EXPECT_EQ(pdfResultHeader(3, 2, 5), "共 3 个单词  ·  第 2 / 5 页");

  s->end();
  test::iterateUntil([&] { return !state->creating(); }, 5s);
  // One load from opening the page, one after the stream.
  EXPECT_EQ(taskLoads, 2) << "the list is reloaded after the stream";
  EXPECT_FALSE(state->refreshTimerRunning());
}

// Each ending must leave the same state behind: not creating, the timer stopped, exactly one toast
// and the words already received.
TEST_F(PdfConvertStateTest, OutcomesOfACreate) {
  openWith(json::array());
  // Without a path nothing is sent.
  engine::detachKeepingAlive(state->startConversion(), state);
  settle();
  EXPECT_EQ(toasts, std::vector<std::string>{"info:请先选择 PDF 文件"});
  EXPECT_TRUE(streams.empty());

  struct Case {
    const char* name;
    std::string startPage;
    std::int64_t sent;
    // Ends the stream in the way the case describes. It gets both sides, since 取消 is pressed on
    // the state while failures come from the stream.
    std::function<void(ScriptedPdfStream&, PdfConvertState&)> finish;
    std::string toast;
  };
  // The start pages check the parsing as well: "abc" falls back to 1, " 4 " is trimmed, and 0 and
  // -2 are sent as typed. The bad-byte case never ends its stream itself, so the state has to
  // leave creating() on the bad data alone.
  const std::vector<Case> cases = {
      {"cancelled by 取消", "abc", 1, [](ScriptedPdfStream&, PdfConvertState& st) { st.stopConversion(); }, "info:已停止提取"},
      {"a failure", " 4 ", 4, [](ScriptedPdfStream& s, PdfConvertState&) { s.fail("HTTP 403"); }, "error:转换异常: HTTP 403"},
      {"malformed bytes", "0", 0, [](ScriptedPdfStream& s, PdfConvertState&) { s.send("data: \xFF\n\n"); },
       "error:转换异常: 数据不是有效的 UTF-8"},
      {"a body cut inside a character", "-2", -2,
       [](ScriptedPdfStream& s, PdfConvertState&) {
         // Two bytes of a three-byte character. More could still follow, so this can be judged
         // only once the stream ends.
         s.send("event: page\ndata: \xE9\x87");
         s.end();
       },
       "error:转换异常: 数据在一个字符的中间结束"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toasts.clear();
    auto s = create(c.startPage);
    EXPECT_EQ(s->startPage, c.sent);
    s->send("event: page\ndata: kept\n\n");
    c.finish(*s, *state);
    test::iterateUntil([&] { return !state->creating(); }, 5s);
    EXPECT_EQ(toasts, std::vector<std::string>{c.toast});
    // One word, not one more per case: each create starts from an empty list.
    EXPECT_EQ(state->words().size(), 1u) << "words received stay";
    EXPECT_FALSE(state->refreshTimerRunning());
  }
  EXPECT_TRUE(stops.empty()) << "取消 never stops the server's task";
}

TEST_F(PdfConvertStateTest, ACreateDuringAReAttachCancelsItAndKeepsOnlyItsOwnWords) {
  openWith(json::array({{{"taskId", "old"}}}));  // running: re-attached at once
  test::iterateUntil([&] { return !streams.empty(); }, 5s);
  ASSERT_EQ(streams.size(), 1u);
  // A copy of the pointer, because create() appends to the vector and a reference into it could
  // dangle.
  auto sync = streams[0];
  EXPECT_EQ(sync->target, "old");
  EXPECT_TRUE(state->syncing());
  // Leaves a word and a failed page behind, so the checks that both lists are empty have something
  // to prove.
  sync->send("event: page\ndata: stale\n\nevent: page_error\ndata: 2|x\n\n");

  auto fresh = create();
  EXPECT_TRUE(sync->cancel.isCancelled()) << "the re-attach is cancelled first";
  EXPECT_TRUE(state->creating());
  // The flags have already changed over while the old request's end is still on its way.
  EXPECT_FALSE(state->syncing());
  EXPECT_TRUE(state->words().empty());
  EXPECT_TRUE(state->failedPages().empty());
  settle();  // the re-attach's end arrives: it changes nothing of the new stream
  EXPECT_TRUE(state->creating());
  EXPECT_TRUE(state->refreshTimerRunning());
  fresh->send("event: page\ndata: new\n\n");
  // The number and the page start again at 1.
  EXPECT_EQ(state->words(), (std::vector<ExtractedWord>{{1, "new", "", 1}}));
  EXPECT_TRUE(toasts.empty());
}

// Each tick looks for a total that is above 0 and differs from the one shown, then reloads the
// list. Task "a" with 0 is never taken.
TEST_F(PdfConvertStateTest, TheRefreshTimerReloadsEvery3sAndTakesTheFirstNewTotal) {
  openWith(json::array());
  auto s = create();
  // Changed after the stream was opened, so the state still holds the empty list when the first
  // tick fires.
  tasks = json::array({{{"taskId", "a"}, {"totalPages", 0}}, {{"taskId", "b"}, {"totalPages", 5}},
                       {{"taskId", "c"}, {"totalPages", 9}}});
  const int loads = taskLoads;
  // One millisecond short of the interval: nothing may be loaded yet.
  clock.advance(2999);
  EXPECT_EQ(taskLoads, loads);
  clock.advance(1);
  settle();
  EXPECT_EQ(taskLoads, loads + 1);
  // The tick scans the list held before its reload's answer; the next one takes "b".
  clock.advance(3000);
  settle();
  EXPECT_EQ(state->totalPages(), 5);
  // "b" has the 5 already shown, so the scan goes on to "c" and its 9.
  clock.advance(3000);
  settle();
  EXPECT_EQ(state->totalPages(), 9) << "a total equal to the shown one is passed over";
  s->end();
  test::iterateUntil([&] { return !state->creating(); }, 5s);
  const int after = taskLoads;
  // Long enough for three more ticks, had the timer outlived the stream.
  clock.advance(9000);
  settle();
  EXPECT_EQ(taskLoads, after);
  EXPECT_EQ(clock.pendingCalls(), 0u);
}

// Closing the page drops the timer at once but leaves the stream open; the stream is cancelled
// when its next chunk finds the page gone. That chunk's word and its "complete" must have no
// effect.
TEST_F(PdfConvertStateTest, AClosedPageEndsTheTimerAndItsNextChunkCancelsTheStream) {
  openWith(json::array());
  auto s = create();
  s->send("event: page\ndata: one\n\n");
  state->pageGone();
  EXPECT_EQ(clock.pendingCalls(), 0u);
  const int before = redraws;
  s->send("event: page\ndata: two\n\nevent: complete\n\n");
  EXPECT_TRUE(s->cancel.isCancelled());
  // Lets the cancellation reach the waiting coroutine, so the checks below also cover what it does
  // at its end.
  settle();
  EXPECT_EQ(state->words().size(), 1u);
  EXPECT_EQ(redraws, before);
  EXPECT_TRUE(toasts.empty()) << "no 已停止提取 nor 提取完成 for a closed page";
}

// A failed re-attach is reported, a cancelled one is not, and the same task can be attached again
// afterwards.
TEST_F(PdfConvertStateTest, ReAttachOutcomes) {
  openWith(json::array());
  engine::detachKeepingAlive(state->syncTask("t1"), state);
  settle();
  streams.back()->fail("connection refused");
  test::iterateUntil([&] { return !state->syncing(); }, 5s);
  settle();
  EXPECT_EQ(toasts, std::vector<std::string>{"error:同步失败: connection refused"});
  toasts.clear();
  const int loads = taskLoads;
  engine::detachKeepingAlive(state->syncTask("t1"), state);
  settle();
  // Cancels through the stream's own copy of the token, without going through the state.
  streams.back()->cancel.cancel();
  test::iterateUntil([&] { return !state->syncing(); }, 5s);
  settle();
  EXPECT_TRUE(toasts.empty()) << "a cancelled re-attach is silent";
  EXPECT_EQ(taskLoads, loads + 1) << "and still reloads the list";
}

// An empty page text is passed on as no page, which is not the same as page 1, and "6" becomes the
// number 6.
TEST_F(PdfConvertStateTest, ResumeSendsTheStartPageOnlyWhenGivenThenReAttaches) {
  openWith(json::array());
  engine::detachKeepingAlive(state->resumeAndSync("t1", ""), state);
  settle();
  ASSERT_EQ(resumes.size(), 1u);
  EXPECT_EQ(resumes[0].second, std::nullopt);
  EXPECT_EQ(toasts, std::vector<std::string>{"info:任务已尝试重启，正在同步结果..."});
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]->target, "t1");
  // Ends the first re-attach, so that the single stream counted at the end is known to be this
  // one.
  streams[0]->end();
  settle();

  toasts.clear();
  actionsFail = true;
  engine::detachKeepingAlive(state->resumeAndSync("t2", "6"), state);
  settle();
  EXPECT_EQ(resumes.back().second, 6);
  EXPECT_EQ(toasts, std::vector<std::string>{"error:恢复失败: HTTP 500"});
  EXPECT_EQ(streams.size(), 1u) << "no re-attach after a failed resume";
}

// The order of choice is a running task, then a stopped one with processed pages, then a finished
// one, wherever they stand in the list. That is why "C" wins from third place and "B", stopped
// without pages, is passed over for "D".
TEST_F(PdfConvertStateTest, TheAutomaticReAttachPicksRunningThenStoppedWithPagesThenFinished) {
  auto entries = [](json records) {
    std::vector<PdfTaskEntry> out;
    for (const auto& r : records) out.push_back(PdfTaskEntry::read(r));
    return out;
  };
  struct Case {
    const char* name;
    json records;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {"running first", json::array({{{"taskId", "A"}, {"finished", true}}, {{"taskId", "B"}, {"stopped", true}, {"processedPages", 2}}, {{"taskId", "C"}}}), "C"},
      {"stopped with pages", json::array({{{"taskId", "A"}, {"finished", true}}, {{"taskId", "B"}, {"stopped", true}}, {{"taskId", "D"}, {"stopped", true}, {"processedPages", 1}}}), "D"},
      {"finished last", json::array({{{"taskId", "B"}, {"stopped", true}, {"processedPages", 0}}, {{"taskId", "A"}, {"finished", true}}}), "A"},
      {"the entry's spellings do not count", json::array({{{"taskId", "A"}, {"isFinished", true}, {"stopped", true}}}), std::nullopt},
      {"none", json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the isFinished case the record is stopped without pages. It would be chosen as finished
    // if that spelling counted, so no task is the proof that it does not.
    EXPECT_EQ(pdfAutoSyncTaskId(entries(c.records)), c.chosen);
  }
  // failedPages arrives as a map from page to message, and the entry keeps only the page keys. A
  // missing file name becomes "Unknown".
  const auto e = PdfTaskEntry::read({{"taskId", "x"}, {"failedPages", {{"3", "坏"}, {"8", "糊"}}}, {"error", "AI 额度不足"}});
  EXPECT_EQ(e.fileName, "Unknown");
  EXPECT_EQ(e.failedPages, (std::vector<std::string>{"3", "8"}));
  EXPECT_EQ(e.error, "AI 额度不足");
}

// A successful action reloads the list once. A refused one leaves it alone and puts the reason in
// the toast.
TEST_F(PdfConvertStateTest, StopAndRemoveReloadTheListOrSayWhyNot) {
  openWith(json::array());
  struct Case {
    const char* name;
    bool remove, fail;
    std::string toast;
  };
  const std::vector<Case> cases = {
      {"stop", false, false, "success:已请求停止任务"},
      {"remove", true, false, "success:任务已从内存移除"},
      {"stop refused", false, true, "error:停止失败: HTTP 500"},
      {"remove refused", true, true, "error:移除失败: HTTP 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toasts.clear();
    actionsFail = c.fail;
    const int loads = taskLoads;
    test::runUntilComplete(c.remove ? state->removeTask("t9") : state->stopTask("t9"));
    settle();
    EXPECT_EQ(toasts, std::vector<std::string>{c.toast});
    EXPECT_EQ(taskLoads, loads + (c.fail ? 0 : 1));
  }
  // Two ids each: the refused calls were sent as well.
  EXPECT_EQ(stops, (std::vector<std::string>{"t9", "t9"}));
  EXPECT_EQ(removals, (std::vector<std::string>{"t9", "t9"}));
}

TEST_F(PdfConvertStateTest, PickingAFileNamesItAfterTheLastSlash) {
  openWith(json::array());
  test::runUntilComplete(state->pickFile());  // dismissed
  EXPECT_EQ(state->filePath(), std::nullopt);
  EXPECT_FALSE(state->canCreate());
  // The space and the extra dot check that only the last slash cuts the name and that ".v2"
  // survives.
  picked = "/home/a/b c/词表.v2.pdf";
  test::runUntilComplete(state->pickFile());
  EXPECT_EQ(state->filePath(), "/home/a/b c/词表.v2.pdf");
  EXPECT_EQ(state->fileName(), "词表.v2.pdf");
  EXPECT_TRUE(state->canCreate());
  pickFails = true;
  test::runUntilComplete(state->pickFile());
  EXPECT_EQ(toasts, std::vector<std::string>{"error:选择文件失败: no portal"});
  EXPECT_EQ(state->fileName(), "词表.v2.pdf") << "a failure keeps the choice";
}

// The text is one word per line. With meanings on, a bar joins word and meaning, and "banana",
// which has none, gets no bar.
TEST_F(PdfConvertStateTest, CopyingWithAndWithoutMeanings) {
  openWith(json::array());
  state->copyToClipboard();
  EXPECT_TRUE(toasts.empty()) << "nothing to copy";
  auto s = create();
  s->send("event: page\ndata: apple\t苹果\ndata: banana\n\n");
  state->copyToClipboard();
  EXPECT_EQ(clipboard, "apple\nbanana");
  state->setIncludeMeaning(true);
  state->copyToClipboard();
  EXPECT_EQ(clipboard, "apple|苹果\nbanana");
  // Two toasts for three calls, with a different text once meanings are included.
  EXPECT_EQ(toasts, (std::vector<std::string>{"success:已复制到剪贴板", "success:已复制到剪贴板(含释义)"}));
}

}  // namespace
}  // namespace vokra

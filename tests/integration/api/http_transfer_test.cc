// Transfers on the pipeline: request bodies, streamed and unsized answers, cancellation, and a main
// loop that keeps running while answers are awaited.
#include <gtest/gtest.h>

#include "app/api/api.h"
#include "app/global.h"
#include "engine/async/runtime.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace vokra::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Gives each test a fresh fake server and a session tied to it. The session refers to the server
// and therefore comes second.
class HttpTransfers : public testing::Test {
 protected:
  FakeAppServer server;
  FakeServerSession session{server};
};

TEST_F(HttpTransfers, QueryFormAndJsonBodiesFollowTheEndpointConvention) {
  server.on("GET", "/getWords.do", FakeReply::result(json::array()));
  server.on("POST", "/reportSysError.do", FakeReply::result(nullptr));
  server.on("PUT", "/feature.do", FakeReply::result(1));

  FieldList query;
  // The space and the ampersand must be escaped on the way, or the server would split the value.
  // Zero is a real value and is sent, unlike the empty optional.
  query.add("dictId", "d 1&2")
      .add("start", std::int64_t{0})
      .add("limit", 20)
      .add("onlyMine", true)
      .add("userId", std::optional<std::string>{})  // absent: left out
      .add("ids", std::vector<std::string>{"a", "b"});
  auto words = runUntilComplete(Api::client()->callResult<std::vector<json>>(
      RestCall::get("/getWords.do").withQuery(query), Decode::listOf<json>(&Decode::untyped)));
  EXPECT_TRUE(words.success);
  auto get = *server.lastRequest();
  EXPECT_EQ(get.method, "GET");
  // Compared as an ordered list of pairs: fields keep the order in which they were added, and a
  // list becomes one pair per element under the same name.
  EXPECT_EQ(get.query, (std::vector<std::pair<std::string, std::string>>{
                           {"dictId", "d 1&2"}, {"start", "0"}, {"limit", "20"}, {"onlyMine", "true"},
                           {"ids", "a"}, {"ids", "b"}}));
  EXPECT_TRUE(get.body.empty());

  FieldList form;
  form.add("errorType", "CLIENT_DB_ERROR").add("details", "表 words 不存在\n第二行").add("userId", std::optional<std::string>{});
  auto reported = runUntilComplete(Api::client()->callResult(RestCall::post("/reportSysError.do").withForm(form)));
  EXPECT_TRUE(reported.success);
  auto post = *server.lastRequest();
  EXPECT_EQ(post.header("Content-Type"), "application/x-www-form-urlencoded");
  // The line break and the Chinese text have to survive form encoding unchanged, and the absent
  // userId leaves no empty field behind.
  EXPECT_EQ(post.formFields(), (std::vector<std::pair<std::string, std::string>>{
                                   {"errorType", "CLIENT_DB_ERROR"}, {"details", "表 words 不存在\n第二行"}}));

  auto put = runUntilComplete(Api::client()->callResult<std::int64_t>(
      RestCall::put("/feature.do").withJson({{"title", "夜间模式"}, {"votes", 3}}), &Decode::integer));
  EXPECT_EQ(put.data, 1);
  auto sent = *server.lastRequest();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // Compares parsed values, so key order and the way non-ASCII text is escaped do not matter.
  EXPECT_EQ(json::parse(sent.body), (json{{"title", "夜间模式"}, {"votes", 3}}));
}

// A minimal row type for the paged answer. Decode::objectOf builds rows through fromJson, and at()
// throws if a row has no "spell".
struct Spelling {
  std::string spell;
  static Spelling fromJson(const json& j) { return {Decode::text(j.at("spell"))}; }
};

TEST_F(HttpTransfers, AnswersAndContentFilesFromFixtures) {
  server.onFixture("GET", "/getWordsPage.do", "api/paged_words.json");
  server.serveContent("/sound/", FakeAppServer::fixturePath("content/sound"));

  auto page = runUntilComplete(Api::client()->callResult<PagedResults<Spelling>>(
      RestCall::get("/getWordsPage.do"), Decode::paged<Spelling>(Decode::objectOf<Spelling>())));
  ASSERT_TRUE(page.data);
  // The total of 12 comes from the answer and is not the number of rows, which is 2 on this page.
  EXPECT_EQ(page.data->total, 12);
  ASSERT_EQ(page.data->rows.size(), 2u);
  EXPECT_EQ(page.data->rows[1].spell, "banana");

  HttpRequest sound;
  sound.path = "/sound/apple.mp3";
  sound.responseType = ResponseType::bytes;
  // Passed as a copy, not moved, because the same request is sent again below with another path.
  const auto mp3 = runUntilComplete(Api::rawClient()->send(sound));
  EXPECT_EQ(mp3.body, FakeAppServer::readFixture("content/sound/apple.mp3"));
  EXPECT_EQ(mp3.headers.get("Content-Type"), "audio/mpeg");

  sound.path = "/sound/../api/paged_words.json";
  EXPECT_THROW(runUntilComplete(Api::rawClient()->send(sound)), HttpError);
  // Still one: the second send, whose path steps out of /sound/, did not end up as another request
  // for this file.
  EXPECT_EQ(server.requestsTo("/sound/apple.mp3").size(), 1u);
}

TEST_F(HttpTransfers, MultipartUpload) {
  TempDir dir;
  // 8 + 3,000 + 3 = 3,011 bytes. The zeros in the middle and the "end" after them reveal code that
  // treats the content as a C string and cuts it at the first zero.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\0') + "end";
  writeFile(dir.file("avatar.png"), png);
  server.on("POST", "/uploadImg.do", FakeReply::result("img/2024/avatar.png"));

  MultipartBody parts;
  // The three parts cover a file read from disk, a plain text field with neither file name nor
  // type, and bytes from memory sent under a file name.
  parts.parts.push_back({"file", "", dir.file("avatar.png"), "avatar.png", "image/png"});
  parts.parts.push_back({"note", "头像", std::nullopt, std::nullopt, std::nullopt});
  // The length is given because the data starts with a zero byte; without it the string would be
  // empty.
  parts.parts.push_back({"thumb", std::string("\0\1\2", 3), std::nullopt, "t.bin", "application/octet-stream"});
  FieldList query;
  query.add("size", std::int64_t(png.size())).add("dir", "avatar");
  auto stored = runUntilComplete(Api::client()->callResult<std::string>(
      RestCall::post("/uploadImg.do").withQuery(query).withMultipart(parts), &Decode::text));
  EXPECT_EQ(stored.data, "img/2024/avatar.png");

  const auto req = *server.lastRequest();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the boundary value open.
  EXPECT_EQ(req.header("Content-Type").value_or("").rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_EQ(req.queryValue("dir"), "avatar");
  // ASSERT rather than EXPECT, since the following lines dereference the part.
  ASSERT_NE(req.part("file"), nullptr);
  EXPECT_EQ(req.part("file")->filename, "avatar.png");
  EXPECT_EQ(req.part("file")->contentType, "image/png");
  EXPECT_EQ(req.part("file")->content, png);
  ASSERT_NE(req.part("note"), nullptr);
  EXPECT_EQ(req.part("note")->content, "头像");
  ASSERT_NE(req.part("thumb"), nullptr);
  EXPECT_EQ(req.part("thumb")->content, std::string("\0\1\2", 3));
}

TEST_F(HttpTransfers, StreamedEventsArriveWhileTheAnswerIsStillOpen) {
  // The 80 ms between events leave time to observe the first one while the others are still to
  // come.
  server.on("POST", "/ai/chatStream.do",
            FakeReply::sse({{"page_start", R"({"page":1})"}, {"page", "第一页\n第二行"}, {"complete", "{}"}}, 80ms));
  HttpRequest r;
  r.method = "POST";
  r.path = "/ai/chatStream.do";
  r.body = FormBody{FieldList().add("userId", "u1")};
  r.responseType = ResponseType::stream;
  std::string received;
  int chunks = 0;
  r.onData = [&](std::string_view chunk) {
    // The chunk is a view of someone else's bytes, so they are copied into received during the
    // call.
    received.append(chunk);
    ++chunks;
  };
  bool finished = false;
  // Started without waiting, so that the test regains control between chunks; runUntilComplete
  // would return only after the whole stream.
  engine::startTask(Api::rawClient()->send(std::move(r)), [&](std::exception_ptr e) {
    EXPECT_FALSE(e);
    finished = true;
  });
  iterateUntil([&] { return received.find("event: page_start") != std::string::npos; }, 3s);
  EXPECT_FALSE(finished);  // the first event is here before the stream ends
  iterateUntil([&] { return finished; }, 3s);
  // The line break in the second event's text becomes two data lines of one event, and an empty
  // line closes each event.
  EXPECT_EQ(received,
            "event: page_start\ndata: {\"page\":1}\n\n"
            "event: page\ndata: 第一页\ndata: 第二行\n\n"
            "event: complete\ndata: {}\n\n");
  EXPECT_GE(chunks, 3);
  EXPECT_EQ(Global::activeRequestCount.get(), 0);
}

TEST_F(HttpTransfers, AnswersWithoutContentLength) {
  const std::string body(50'000, 'z');
  server.on("GET", "/chunked.bin", FakeReply::bytes(body).framed(FakeReply::Framing::chunked).inChunks(10'000, 5ms));
  server.on("GET", "/untilclose.bin",
            FakeReply::bytes(body).framed(FakeReply::Framing::untilClose).inChunks(10'000, 5ms));
  // Chunked framing marks its own end, while the other answer ends when the connection closes.
  // Both must give the full body without a declared size.
  for (const char* path : {"/chunked.bin", "/untilclose.bin"}) {
    SCOPED_TRACE(path);
    HttpRequest r;
    r.path = path;
    r.responseType = ResponseType::bytes;
    std::vector<std::pair<std::int64_t, std::int64_t>> events;
    r.onReceiveProgress = [&](std::int64_t got, std::int64_t total) { events.emplace_back(got, total); };
    const auto response = runUntilComplete(Api::rawClient()->send(std::move(r)));
    EXPECT_EQ(response.body, body);
    EXPECT_FALSE(response.headers.has("Content-Length"));
    ASSERT_FALSE(events.empty());
    // The byte count still reaches the full size, but with a total of 0 or less a listener cannot
    // tell from it that the download is complete.
    EXPECT_EQ(events.back().first, 50'000);
    for (const auto& e : events) EXPECT_LE(e.second, 0);  // no size known
  }
}

TEST_F(HttpTransfers, CancellationEndsTheRequestAndTheCount) {
  server.on("GET", "/slow.do", FakeReply::result(true).after(3000ms));
  CancelToken token;
  HttpRequest r;
  r.path = "/slow.do";
  // The request gets a copy, yet cancelling the local token further down ends it: copies share one
  // state.
  r.cancelToken = token;
  std::optional<HttpError> error;
  bool finished = false;
  engine::startTask(Api::rawClient()->send(std::move(r)), [&](std::exception_ptr e) {
    try {
      // A null pointer means the request succeeded. Then error stays empty and the ASSERT below
      // reports it.
      if (e) std::rethrow_exception(e);
    } catch (const HttpError& h) {
      error = h;
    } catch (...) {
    }
    finished = true;
  });
  // Waits until the server has the request, so that the cancellation hits a call under way and not
  // one that has yet to be sent.
  iterateUntil([&] { return server.requestCount() == 1; }, 3s);
  EXPECT_EQ(Global::activeRequestCount.get(), 1);
  const auto cancelledAt = std::chrono::steady_clock::now();
  token.cancel();
  iterateUntil([&] { return finished; }, 3s);
  // The answer is due after 3 seconds, so ending within 500 ms can only come from the
  // cancellation.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 500ms);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), HttpErrorKind::cancelled);
  EXPECT_EQ(Global::activeRequestCount.get(), 0);
  // A cancelled request leaves a warning in the log but shows the user no toast.
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_TRUE(session.logged(LogLevel::warning, "网络错误: The request was cancelled"));

  // A token cancelled beforehand stops the request before it goes out.
  server.clearRequests();
  HttpRequest early;
  early.path = "/slow.do";
  early.cancelToken = token;
  try {
    runUntilComplete(Api::rawClient()->send(std::move(early)));
    ADD_FAILURE() << "not cancelled";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpErrorKind::cancelled);
  }
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(Global::activeRequestCount.get(), 0);
}

TEST_F(HttpTransfers, TheMainLoopKeepsTickingWhileASlowAnswerIsAwaited) {
  server.on("GET", "/slow.do", FakeReply::result("late").after(2000ms));
  int ticks = 0;
  auto timer = engine::Timer::periodic(20ms, [&] { ++ticks; });
  const auto started = std::chrono::steady_clock::now();
  auto r = runUntilComplete(Api::client()->callResult<std::string>(RestCall::get("/slow.do"), &Decode::text));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.data, "late");
  // Slightly under the 2 seconds of the reply to allow for timer tolerance, but long enough to
  // show that the answer was really awaited.
  EXPECT_GE(waited, 1900ms);
  // 100 ticks fit in 2 s; a blocked loop would manage none until the answer.
  EXPECT_GE(ticks, 60);
}

TEST_F(HttpTransfers, ConcurrentRequestsAndADroppedClient) {
  server.on("GET", "/a.do", FakeReply::result("a").after(300ms));
  server.on("GET", "/b.do", FakeReply::result("b").after(300ms));
  int highest = 0;
  auto sub = Global::activeRequestCount.listen([&](const int& n) { highest = std::max(highest, n); });
  auto client = Api::client();
  std::vector<Task<Result<std::string>>> calls;
  calls.push_back(client->callResult<std::string>(RestCall::get("/a.do"), &Decode::text));
  calls.push_back(client->callResult<std::string>(RestCall::get("/b.do"), &Decode::text));
  // Gives up the test's own handle while both calls are unfinished. With the reset in the
  // coroutine below, neither the test nor Api holds on to this client, and the calls must still
  // complete.
  client.reset();
  auto both = engine::whenAll(std::move(calls));
  bool dropped = false;
  // No captures: the coroutine outlives the lambda object, so the flag comes in as a parameter.
  engine::startTask([](bool& done) -> Task<void> {
    // 100 ms falls well before the answers at 300 ms, so the clients are dropped in the middle of
    // both calls.
    co_await engine::delay(100ms);
    Api::resetClients();  // a user switch while both are under way
    done = true;
  }(dropped), [](std::exception_ptr) {});
  const auto results = runUntilComplete(std::move(both));
  EXPECT_TRUE(dropped);
  // whenAll returns the results in the order of the calls, whichever answer arrives first.
  EXPECT_EQ(results[0].data, "a");
  EXPECT_EQ(results[1].data, "b");
  // Shows that the two calls really overlapped; one after the other, the count would never pass 1.
  EXPECT_EQ(highest, 2);
  EXPECT_EQ(Global::activeRequestCount.get(), 0);
}

}  // namespace

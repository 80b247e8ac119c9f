// Failures on their way to the caller: error kinds, the time-out toasts, the 401 rule and the count of
// requests in flight.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/api/api.h"
#include "app/global.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

using namespace vokra;
using namespace vokra::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A local port that nothing listens on.
std::string refusingBaseUrl() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0 from the zeroed struct, which makes bind pick a free one. getsockname then
  // writes the chosen port back into addr, and closing the socket leaves nobody to accept on it.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port is stored in network byte order, so ntohs must turn it round before it is printed.
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

class HttpFailures : public testing::Test {
 protected:
  void SetUp() override {
    // Keeps the peak, not the last value, because the count is back at 0 by the time a test can
    // look.
    _counter = Global::activeRequestCount.listen([this](const int& n) { highestCount = std::max(highestCount, n); });
  }

  // Runs a REST call that must fail with an HttpError, and checks the count is back at 0.
  HttpError failureOf(const std::string& path) {
    highestCount = 0;
    try {
      runUntilComplete(Api::client()->callJson(RestCall::get(path)));
    } catch (const HttpError& e) {
      // A peak of exactly 1 means the request was counted, and counted once.
      EXPECT_EQ(highestCount, 1);
      EXPECT_EQ(Global::activeRequestCount.get(), 0);
      return e;
    }
    // Reached only when the call succeeds. Another exception type is not caught here and fails the
    // test by itself.
    ADD_FAILURE() << path << " did not fail with an HttpError";
    return HttpError(HttpErrorKind::unknown, "", "");
  }

  FakeAppServer server;
  FakeServerSession session{server};
  int highestCount = 0;

 private:
  // Declared last and so destroyed first, while highestCount, which its callback writes to, still
  // exists.
  engine::Subscription _counter;
};

TEST_F(HttpFailures, UnauthorizedReachesTheCallerWithoutAToast) {
  auto unauthorized = FakeReply::failedResult("401", "未登录");
  // The 401 stands both in the envelope's code and in the HTTP status. It is the status that makes
  // this a badResponse.
  unauthorized.status = 401;
  server.on("GET", "/getLoggedInUser.do", unauthorized);
  const auto e = failureOf("/getLoggedInUser.do");
  EXPECT_EQ(e.kind(), HttpErrorKind::badResponse);
  EXPECT_EQ(e.status(), 401);
  // Must be an ASSERT, because the next line dereferences the response.
  ASSERT_TRUE(e.response());
  EXPECT_NE(e.response()->body.find("未登录"), std::string::npos);
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_TRUE(session.logged(LogLevel::warning, "收到 401: " + server.baseUrl() + "/getLoggedInUser.do"));
  // A 401 gets its own log line in place of the general network error line.
  EXPECT_FALSE(session.logged(LogLevel::warning, "网络错误"));
}

TEST_F(HttpFailures, OtherFailuresAreLoggedNotToasted) {
  server.on("GET", "/boom.do", FakeReply::withStatus(500, "oops"));
  server.on("GET", "/dropped.do", FakeReply::dropped(4096, 100));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* path;
    HttpErrorKind kind;
    std::optional<int> status;
  };
  // The row with the refused connection has to stay last: it moves the active addresses away from
  // the fake server for the rest of the test, and rows after it could no longer reach their
  // routes.
  const std::vector<Case> cases = {
      {"server error", [] {}, "/boom.do", HttpErrorKind::badResponse, 500},
      {"unknown route", [] {}, "/missing.do", HttpErrorKind::badResponse, 404},
      {"connection dropped mid-answer", [] {}, "/dropped.do", HttpErrorKind::connectionError, std::nullopt},
      {"connection refused",
       [this] {
         session.env().active = {refusingBaseUrl(), refusingBaseUrl()};
         // Drops the cached client so that the next call builds one on the new address.
         Api::resetClients();
       },
       "/any.do", HttpErrorKind::connectionError, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto e = failureOf(c.path);
    EXPECT_EQ(e.kind(), c.kind) << e.what();
    // Without a complete answer there is no status to report, so the two connection errors carry
    // none.
    EXPECT_EQ(e.status(), c.status);
    EXPECT_TRUE(session.logged(LogLevel::warning, "网络错误: " + e.message()));
  }
  EXPECT_TRUE(session.toasts().shown.empty());
}

TEST_F(HttpFailures, AnswersThatAreNotJsonFailAfterTheCountWentDown) {
  server.on("GET", "/empty.do", FakeReply::bytes("", "application/json"));
  server.on("GET", "/html.do", FakeReply::bytes("<html></html>", "text/html"));
  server.on("GET", "/bare.do", FakeReply::json(json::array({1, 2})));
  // Valid JSON in form, but past what any reader takes: nested a hundred thousand deep, a number past a double.
  server.on("GET", "/deep.do",
            FakeReply::bytes(R"({"code": "SUCCESS", "data": )" + std::string(100'000, '[') +
                                 std::string(100'000, ']') + "}",
                             "application/json"));
  // The largest double is about 1.8e308, so 1e400 has no finite value.
  server.on("GET", "/huge.do", FakeReply::bytes(R"({"code": "SUCCESS", "data": 1e400})", "application/json"));
  for (const char* path : {"/empty.do", "/html.do", "/deep.do", "/huge.do"}) {
    SCOPED_TRACE(path);
    // The HTTP exchange itself went well, so the failure is a JsonDecodeError and not the
    // HttpError that failureOf waits for.
    EXPECT_THROW(runUntilComplete(Api::client()->callJson(RestCall::get(path))), JsonDecodeError);
    EXPECT_EQ(Global::activeRequestCount.get(), 0);
  }
  // A bare array is valid JSON, but not an envelope.
  EXPECT_EQ(runUntilComplete(Api::client()->callJson(RestCall::get("/bare.do"))), json::array({1, 2}));
  // callJson takes any JSON value, while callResult insists on an envelope, so the same answer
  // passes one and fails the other.
  EXPECT_THROW(runUntilComplete(Api::client()->callResult(RestCall::get("/bare.do"))), JsonDecodeError);
  EXPECT_TRUE(session.toasts().shown.empty());
}

TEST_F(HttpFailures, TimeOutsShowTheirToast) {
  session.env().httpTimeouts.receive = 150ms;
  // System dictionaries are fetched from this base and user dictionaries from the service address,
  // which is why only one of the slow routes starts with /back.
  session.env().active.cdnBackUrl = server.baseUrl() + "/back";
  const auto slow = FakeReply::result(true).after(1500ms);
  server.on("GET", "/slow.do", slow);
  server.on("GET", "/res/getUserDictResById.do", slow);
  server.on("GET", "/back/res/getSysDictResById.do", slow);
  struct Case {
    const char* path;
    const char* toastPrefix;
  };
  for (const auto& c : {Case{"/slow.do", "请求超时: "}, Case{"/res/getUserDictResById.do", "词典数据下载超时: "},
                        Case{"/res/getSysDictResById.do", "词典数据下载超时: "}}) {
    SCOPED_TRACE(c.path);
    // Each round expects exactly one toast, so those of the round before must go.
    session.toasts().shown.clear();
    const auto started = std::chrono::steady_clock::now();
    const auto e = failureOf(c.path);
    // The limit lies between the 150 ms time-out and the 1500 ms the server takes, so waiting for
    // the answer would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);  // not the server's pace
    EXPECT_EQ(e.kind(), HttpErrorKind::receiveTimeout);
    EXPECT_EQ(e.message(), "No data was received for 150ms; the request was aborted");
    // The learner reads the error handler's words for the failure, not the transport's.
    EXPECT_EQ(session.toasts().texts(ToastType::error),
              std::vector<std::string>{std::string(c.toastPrefix) + "接收数据超时，请稍后重试"});
  }
  // The log prints whole seconds, and 150 ms is cut down to 0s. The other two values are the ones
  // this test left alone.
  EXPECT_TRUE(session.logged(LogLevel::error, "超时配置: 连接 15s, 发送 300s, 接收 0s"));
}

TEST_F(HttpFailures, ConnectTimeOut) {
  // This port leaves the connection attempt hanging, which gives a time-out, where a refusing port
  // gives a connectionError at once.
  UnansweredPort port;
  session.env().active = {port.baseUrl(), port.baseUrl()};
  session.env().httpTimeouts.connect = 200ms;
  const auto started = std::chrono::steady_clock::now();
  const auto e = failureOf("/ping.do");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
  EXPECT_EQ(e.kind(), HttpErrorKind::connectionTimeout) << e.what();
  EXPECT_EQ(e.message(), "The connection took longer than 200ms and was aborted");
  EXPECT_EQ(session.toasts().texts(ToastType::error), std::vector<std::string>{"请求超时: 连接超时，请检查网络连接"});
}

TEST_F(HttpFailures, TheReceiveTimeOutBoundsEachPauseNotTheWholeAnswer) {
  session.env().httpTimeouts.receive = 250ms;
  // 8000 bytes in pieces of 1000 make 8 pieces with 7 pauses. Seven times 40 ms is 280 ms, more
  // than the 250 ms limit, yet no single pause comes near it. The 700 ms pause of the other route
  // exceeds it at once.
  const std::string body(8 * 1000, 'a');
  server.on("GET", "/steady.bin", FakeReply::bytes(body).inChunks(1000, 40ms));    // ~280 ms in all
  server.on("GET", "/stalling.bin", FakeReply::bytes(body).inChunks(1000, 700ms));  // stalls after the first piece

  HttpRequest steady;
  steady.path = "/steady.bin";
  steady.responseType = ResponseType::bytes;
  // Getting the full body back shows that the clock starts again with each piece.
  EXPECT_EQ(runUntilComplete(Api::rawClient()->send(steady)).body, body);

  const auto e = failureOf("/stalling.bin");
  EXPECT_EQ(e.kind(), HttpErrorKind::receiveTimeout);
  EXPECT_EQ(session.toasts().texts(ToastType::error).size(), 1u);
}

}  // namespace

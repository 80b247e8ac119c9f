// Answers that are no valid HTTP, from a server that writes raw bytes: the client throws them as
// protocol failures, which the error handler words as such, while a connection that closes early stays
// a connection error.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/api/http_client.h"
#include "app/services/error_handler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

// Answers every connection with the same bytes once the request's headers are in, then closes it.
class RawAnswerServer {
 public:
  explicit RawAnswerServer(std::string answer) : _answer(std::move(answer)) {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(_fd, 4);
    socklen_t len = sizeof addr;
    ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    _thread = std::thread([this] {
      for (;;) {
        const int c = ::accept(_fd, nullptr, nullptr);
        if (c < 0) return;  // the listening socket was shut down
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        ::send(c, _answer.data(), _answer.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~RawAnswerServer() {
    ::shutdown(_fd, SHUT_RDWR);
    _thread.join();
    ::close(_fd);
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }

 private:
  std::string _answer;
  int _fd = -1;
  int _port = 0;
  std::thread _thread;
};

std::exception_ptr rawAnswerFailure(const std::string& answer) {
  RawAnswerServer server(answer);
  auto client = HttpClient::create({.baseUrl = server.baseUrl()});
  HttpRequest request;
  request.path = "/any.do";
  request.responseType = ResponseType::text;
  try {
    test::runUntilComplete(client->send(std::move(request)));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(HttpProtocolErrors, AnAnswerThatIsNoHttpIsAProtocolFailureAndACutOneAConnectionError) {
  struct Case {
    const char* name;
    std::string answer;
    bool protocol;
    const char* message;
  };
  const Case cases[] = {
      {"a garbled status line", "HTTP/1.1 abc OK\r\nContent-Length: 2\r\n\r\nok", true, "HTTP请求失败，请稍后重试"},
      {"no HTTP at all", "hello there\r\n\r\n", true, "HTTP请求失败，请稍后重试"},
      {"a header without its colon", "HTTP/1.1 200 OK\r\nBadHeader\r\nContent-Length: 2\r\n\r\nok", true,
       "HTTP请求失败，请稍后重试"},
      {"a body its encoding cannot decode",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\nnotgzipped", true,
       "HTTP请求失败，请稍后重试"},
      {"an answer cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b", false,
       "网络连接失败，请检查网络设置"},
      {"a connection closed without an answer", "", false, "网络连接失败，请检查网络设置"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::exception_ptr e = rawAnswerFailure(c.answer);
    ASSERT_TRUE(e);
    bool protocol = false, connectionError = false;
    try {
      std::rethrow_exception(e);
    } catch (const HttpProtocolError& x) {
      protocol = true;
      EXPECT_NE(std::string(x.what()).find("/any.do"), std::string::npos) << x.what();
    } catch (const HttpError& x) {
      connectionError = x.kind() == HttpErrorKind::connectionError;
    } catch (...) {
    }
    EXPECT_EQ(protocol, c.protocol);
    EXPECT_EQ(connectionError, !c.protocol);
    EXPECT_EQ(ErrorHandler::getNetworkErrorMessage(e), c.message);
    EXPECT_TRUE(ErrorHandler::isNetworkError(e));
  }
  // A URL of a scheme the client does not speak fails before any connection: no protocol failure.
  auto client = HttpClient::create({.baseUrl = "htp://127.0.0.1:1"});
  HttpRequest request;
  request.path = "/x";
  EXPECT_THROW(test::runUntilComplete(client->send(std::move(request))), HttpError);
}

}  // namespace
}  // namespace vokra

#pragma once
// A stand-in for the app server and the content server on 127.0.0.1, for integration tests: answers
// from fixtures or from the test, every request recorded, and misbehaviour on demand (delays, error
// statuses, dropped connections, answers without Content-Length, server-sent events).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/api_environment.h"
#include "app/util/logger.h"
#include "app/services/toast_util.h"

namespace vokra::test {

struct RecordedPart {
  std::string name;
  std::string filename;
  std::string contentType;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  // Note: httplib hands header values over with their percent escapes resolved; WireRecorder shows
  // them as sent.
  std::string path;    // without the query
  std::string target;  // as sent, query included
  std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;
  std::vector<RecordedPart> parts;  // of a multipart body

  std::optional<std::string> header(const std::string& name) const;  // any case
  bool hasHeader(const std::string& name) const { return header(name).has_value(); }
  std::optional<std::string> queryValue(const std::string& key) const;
  std::vector<std::string> queryValues(const std::string& key) const;
  // Fields of an "application/x-www-form-urlencoded" body, decoded, in order.
  std::vector<std::pair<std::string, std::string>> formFields() const;
  std::optional<std::string> formValue(const std::string& key) const;
  const RecordedPart* part(const std::string& name) const;
};

struct SseEvent {
  std::string event;  // empty: no "event:" line
  std::string data;
};

// A chunked body that the test writes while the request is open: each piece goes out in chunks of
// `chunkSize` bytes as soon as it is pushed, and the body ends at end(). Tells when the client went
// away: once asked to, the server probes the open connection until a write fails.
class LiveBody {
 public:
  explicit LiveBody(size_t chunkSize = 0) : _chunkSize(chunkSize) {}
  void push(std::string bytes);
  void end();
  // True once the client has closed the connection; waits at most `timeout` for it.
  bool waitForClientClose(std::chrono::milliseconds timeout);
  bool started() const;  // the server began to answer with this body

  // The server's side (its thread): the next piece to send, none when the body ended or the server
  // stops; `probe` is set while a close is awaited and nothing is pending.
  std::optional<std::string> next(const std::function<bool()>& stopping, bool& probe);
  void clientClosed();
  size_t chunkSize() const { return _chunkSize; }

 private:
  mutable std::mutex _m;
  std::condition_variable _cv;
  std::vector<std::string> _pending;
  bool _ended = false, _closed = false, _awaitingClose = false, _started = false;
  size_t _chunkSize;
};

struct FakeReply {
  // How the body is framed on the wire.
  enum class Framing { contentLength, chunked, untilClose };

  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // before anything is sent
  Framing framing = Framing::contentLength;
  size_t chunkSize = 0;                        // send the body in pieces of this size ...
  std::chrono::milliseconds chunkInterval{0};  // ... with this pause between them
  std::optional<size_t> dropAfter;             // close the connection after this many body bytes
  std::vector<SseEvent> events;                // a server-sent event stream instead of the body
  std::chrono::milliseconds eventInterval{0};
  std::shared_ptr<LiveBody> live;              // a body the test writes while the request is open

  static FakeReply json(const nlohmann::json& body, int status = 200);
  // The Result envelope: {"code": "SUCCESS", "msg": null, "success": true, "data": data}.
  static FakeReply result(const nlohmann::json& data);
  // The same with the members of every object in the order they were given.
  static FakeReply orderedResult(const nlohmann::ordered_json& data);
  static FakeReply failedResult(const std::string& code, const std::string& msg);
  static FakeReply withStatus(int status, std::string body = {});
  static FakeReply bytes(std::string body, std::string contentType = "application/octet-stream");
  // Headers promising `declaredLength` bytes, then the connection closes after `sentBytes` of them.
  static FakeReply dropped(size_t declaredLength = 1024, size_t sentBytes = 0);
  static FakeReply sse(std::vector<SseEvent> events, std::chrono::milliseconds interval = {});
  static FakeReply streaming(std::shared_ptr<LiveBody> body, std::string contentType = "text/event-stream");

  FakeReply& after(std::chrono::milliseconds d) {
    delay = d;
    return *this;
  }
  FakeReply& withHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  FakeReply& framed(Framing f) {
    framing = f;
    return *this;
  }
  FakeReply& inChunks(size_t size, std::chrono::milliseconds interval) {
    chunkSize = size;
    chunkInterval = interval;
    return *this;
  }
};

class FakeAppServer {
 public:
  using Handler = std::function<FakeReply(const RecordedRequest&)>;

  FakeAppServer();  // listening on a free port when it returns
  // Listening on `host` and `port` (a free one when 0); throws when the address is taken.
  FakeAppServer(const std::string& host, int port);
  ~FakeAppServer();
  FakeAppServer(const FakeAppServer&) = delete;
  FakeAppServer& operator=(const FakeAppServer&) = delete;

  int port() const;
  std::string host() const;
  std::string baseUrl() const;  // "http://<host>:<port>"

  // A later answer for the same method and path replaces the earlier one. Unknown routes answer 404.
  void on(const std::string& method, const std::string& path, FakeReply reply);
  void on(const std::string& method, const std::string& path, Handler handler);
  // The body of the fixture file tests/fixtures/<name>.
  void onFixture(const std::string& method, const std::string& path, const std::string& fixtureName,
                 std::string contentType = "application/json");
  // GET <prefix><rest> answers the file <directory>/<rest>.
  void serveContent(const std::string& prefix, const std::string& directory);

  // Requests to a held path are recorded and then wait, unanswered, until the path is released (or the
  // server stops): a test sees the screen before an answer without racing a delay.
  void hold(const std::string& path);
  void release(const std::string& path);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsTo(const std::string& path) const;
  std::optional<RecordedRequest> lastRequest() const;
  size_t requestCount() const;
  void clearRequests();

  static std::string fixturePath(const std::string& name);
  static std::string readFixture(const std::string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// The routes of a fake that lives shorter than its server. The server's threads may still be answering
// a request (one left over from a finished case) when the fake goes: `end()`, called first in the
// fake's destructor, waits for answers in flight, and later requests are answered 503.
class RouteLifetime {
 public:
  RouteLifetime() = default;
  RouteLifetime(const RouteLifetime&) = delete;
  RouteLifetime& operator=(const RouteLifetime&) = delete;
  ~RouteLifetime() { end(); }

  void end() {
    std::unique_lock ending(_state->m);
    _state->alive = false;
  }
  FakeAppServer::Handler guard(FakeAppServer::Handler handler) const {
    return [state = _state, handler = std::move(handler)](const RecordedRequest& r) {
      std::shared_lock living(state->m);
      if (!state->alive) return FakeReply::withStatus(503);
      return handler(r);
    };
  }

 private:
  struct State {
    std::shared_mutex m;
    bool alive = true;
  };
  std::shared_ptr<State> _state = std::make_shared<State>();
};

// A bare listener that records each request's bytes exactly as they arrived (head and body) and
// answers every one with the same response, closing the connection after it.
class WireRecorder {
 public:
  explicit WireRecorder(std::string body = R"({"code":"SUCCESS","msg":null,"success":true,"data":true})");
  ~WireRecorder();
  WireRecorder(const WireRecorder&) = delete;
  WireRecorder& operator=(const WireRecorder&) = delete;

  std::string baseUrl() const;
  std::vector<std::string> requests() const;  // raw bytes, one entry per request
  // The value of a header of the last request, as sent (no decoding).
  std::optional<std::string> lastHeader(const std::string& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// A port that accepts no connection: its accept queue is full, so connection attempts hang.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  std::string baseUrl() const;

 private:
  int _listener = -1;
  int _port = 0;
  std::vector<int> _fillers;
};

// The app's API environment aimed at a fake server: every base URL is the server's root, the client
// key is a dummy, the clock can be fixed, and sync byte counts are recorded.
class FakeServerEnvironment : public DefaultApiEnvironment {
 public:
  static constexpr const char* kClientKey = "test-client-key-0000000000000";  // 29 characters, like the real one

  explicit FakeServerEnvironment(const FakeAppServer& server);

  ServerUrls active;
  ServerUrls production;
  bool forceProd = false;
  HttpTimeouts httpTimeouts;
  std::size_t answerCap = HttpClientOptions::kMaxAnswerBytes;
  std::optional<std::int64_t> clockMs;  // the app clock; absent: the real clock
  std::vector<std::int64_t> syncBytes;  // what reached the sync progress display

  ServerUrls activeServer() const override { return active; }
  ServerUrls productionServer() const override { return production; }
  bool forceProduction() const override { return forceProd; }
  std::string clientKey() const override { return kClientKey; }
  HttpTimeouts timeouts() const override { return httpTimeouts; }
  std::size_t maxAnswerBytes() const override { return answerCap; }
  std::int64_t nowMs() const override { return clockMs ? *clockMs : DefaultApiEnvironment::nowMs(); }
  void addSyncReceivedBytes(std::int64_t bytes) override { syncBytes.push_back(bytes); }
};

class RecordingToasts : public ToastPresenter {
 public:
  void show(const Toast& toast) override { shown.push_back(toast); }
  std::vector<std::string> texts(ToastType type) const;
  std::vector<std::string> texts() const;  // of every type, in order
  std::vector<Toast> shown;
};

// One test's use of the app's real HTTP pipeline against a fake server: installs a
// FakeServerEnvironment and recording toasts, starts from fresh API clients, a logged-out session and
// no requests in flight, records log entries, and puts the process-wide state back afterwards.
class FakeServerSession {
 public:
  explicit FakeServerSession(const FakeAppServer& server);
  ~FakeServerSession();
  FakeServerSession(const FakeServerSession&) = delete;
  FakeServerSession& operator=(const FakeServerSession&) = delete;

  FakeServerEnvironment& env() { return *_env; }
  RecordingToasts& toasts() { return *_toasts; }
  const std::vector<LogEntry>& logs() const { return _logs; }
  bool logged(LogLevel level, const std::string& text) const;  // an entry of that level contains text

 private:
  std::shared_ptr<FakeServerEnvironment> _env;
  std::shared_ptr<RecordingToasts> _toasts;
  std::vector<LogEntry> _logs;
  engine::Subscription _logSubscription;
};

}  // namespace vokra::test

#pragma once
// A stand-in for the app server and the content server on 127.0.0.1, for integration tests: answers
// from fixtures or from the test, every request recorded, and misbehaviour on demand (delays, error
// statuses, dropped connections, answers without Content-Length, server-sent events).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vokra::test {

struct RecordedPart {
  std::string name;
  std::string filename;
  std::string contentType;
  std::string content;
};

struct RecordedRequest {
  std::string method;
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

  static FakeReply json(const nlohmann::json& body, int status = 200);
  // The Result envelope: {"code": "SUCCESS", "msg": null, "success": true, "data": data}.
  static FakeReply result(const nlohmann::json& data);
  static FakeReply failedResult(const std::string& code, const std::string& msg);
  static FakeReply withStatus(int status, std::string body = {});
  static FakeReply bytes(std::string body, std::string contentType = "application/octet-stream");
  // Headers promising `declaredLength` bytes, then the connection closes after `sentBytes` of them.
  static FakeReply dropped(size_t declaredLength = 1024, size_t sentBytes = 0);
  static FakeReply sse(std::vector<SseEvent> events, std::chrono::milliseconds interval = {});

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
  ~FakeAppServer();
  FakeAppServer(const FakeAppServer&) = delete;
  FakeAppServer& operator=(const FakeAppServer&) = delete;

  int port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"

  // A later answer for the same method and path replaces the earlier one. Unknown routes answer 404.
  void on(const std::string& method, const std::string& path, FakeReply reply);
  void on(const std::string& method, const std::string& path, Handler handler);
  // The body of the fixture file tests/fixtures/<name>.
  void onFixture(const std::string& method, const std::string& path, const std::string& fixtureName,
                 std::string contentType = "application/json");
  // GET <prefix><rest> answers the file <directory>/<rest>.
  void serveContent(const std::string& prefix, const std::string& directory);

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

}  // namespace vokra::test

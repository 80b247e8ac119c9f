#pragma once
// Requests, answers, failures and cancellation of the app's one HTTP layer.
//
// The api floor throws what went wrong on the way: HttpError (with its kind: timeouts, cancellation,
// an error status) or HttpProtocolError, and JsonDecodeError (app/api/result.h) for an answer of the
// wrong shape. What the server answered, accepted or refused, is returned as Result: a refusal is a
// Result without success, not an exception. Dropping an error: app/util/errors.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vokra {

// Header names compare without regard to case; order and repeats are kept.
class HttpHeaders {
 public:
  using Entry = std::pair<std::string, std::string>;

  void set(std::string name, std::string value);  // replaces every header of that name
  void add(std::string name, std::string value);
  void remove(std::string_view name);
  bool has(std::string_view name) const;
  std::optional<std::string> get(std::string_view name) const;  // the first of that name
  std::vector<std::string> getAll(std::string_view name) const;
  const std::vector<Entry>& entries() const { return _entries; }
  bool empty() const { return _entries.empty(); }

 private:
  std::vector<Entry> _entries;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Ordered key/value fields of a query or a form; a key may repeat (one entry per list element).
class FieldList {
 public:
  using Entry = std::pair<std::string, std::string>;

  FieldList& add(std::string key, std::string value);
  FieldList& add(std::string key, const char* value) { return add(std::move(key), std::string(value)); }
  FieldList& add(std::string key, std::int64_t value) { return add(std::move(key), std::to_string(value)); }
  FieldList& add(std::string key, int value) { return add(std::move(key), std::to_string(value)); }
  FieldList& add(std::string key, bool value) { return add(std::move(key), std::string(value ? "true" : "false")); }
  template <typename T>
  FieldList& add(std::string key, const std::optional<T>& value) {  // absent values are left out
    if (value) add(std::move(key), *value);
    return *this;
  }
  template <typename T>
  FieldList& add(std::string key, const std::vector<T>& values) {  // once per element
    for (const auto& v : values) add(key, v);
    return *this;
  }
  // Replaces every field of the key with one value.
  FieldList& set(const std::string& key, std::string value);
  std::optional<std::string> get(std::string_view key) const;
  const std::vector<Entry>& entries() const { return _entries; }
  bool empty() const { return _entries.empty(); }

 private:
  std::vector<Entry> _entries;
};

struct FormBody {
  FieldList fields;  // "application/x-www-form-urlencoded"
};
struct JsonBody {
  nlohmann::json value;  // "application/json"
};
struct MultipartPart {
  std::string name;
  std::string data;                        // the part's bytes, unless filePath is given
  std::optional<std::string> filePath;     // streamed from disk
  std::optional<std::string> filename;
  std::optional<std::string> contentType;
};
struct MultipartBody {
  std::vector<MultipartPart> parts;  // "multipart/form-data"
};
struct RawBody {
  std::string bytes;
  std::string contentType;
};
using HttpBody = std::variant<std::monostate, FormBody, JsonBody, MultipartBody, RawBody>;

// How the answer is read. A stream hands the body to the request's data callback as it arrives.
enum class ResponseType { json, text, bytes, stream };
const char* toString(ResponseType t);

using ProgressCallback = std::function<void(std::int64_t received, std::int64_t total)>;
using DataCallback = std::function<void(std::string_view chunk)>;

// Cancels the requests that carry it. Copies share one state; cancelling is safe from any thread and
// takes effect at once, also for a request that has not started yet.
class CancelToken {
 public:
  CancelToken();
  void cancel();
  bool isCancelled() const;
  // Runs `fn` once on cancellation (at once when already cancelled); the returned id unregisters it.
  std::uint64_t onCancel(std::function<void()> fn) const;
  void removeOnCancel(std::uint64_t id) const;

 private:
  struct State;
  std::shared_ptr<State> _state;
};

struct HttpRequest {
  std::string method = "GET";
  std::string path;                    // joined to the base URL unless it is an absolute URL
  std::optional<std::string> baseUrl;  // replaces the client's base URL for this request
  FieldList query;
  HttpHeaders headers;
  HttpBody body;
  ResponseType responseType = ResponseType::json;
  ProgressCallback onReceiveProgress;  // total is 0 when the answer has no size
  DataCallback onData;                 // for ResponseType::stream
  std::optional<CancelToken> cancelToken;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;  // empty for a stream
  std::string uri;
};

enum class HttpErrorKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,  // an answer with an error status
  cancelled,
  connectionError,
  unknown,
};
const char* toString(HttpErrorKind kind);

class HttpError : public std::runtime_error {
 public:
  HttpError(HttpErrorKind kind, std::string message, std::string uri, std::optional<HttpResponse> response = {});

  HttpErrorKind kind() const { return _kind; }
  const std::string& message() const { return _message; }  // the layer's description of the failure
  const std::string& uri() const { return _uri; }
  const std::optional<HttpResponse>& response() const { return _response; }
  std::optional<int> status() const { return _response ? std::optional<int>(_response->status) : std::nullopt; }
  bool isTimeout() const;

 private:
  HttpErrorKind _kind;
  std::string _message;
  std::string _uri;
  std::optional<HttpResponse> _response;
};

// A broken HTTP exchange: the server's answer is no well-formed HTTP (a malformed status line or
// header, broken HTTP/2 framing, a body its Content-Encoding cannot decode). The HTTP client throws it
// in place of an HttpError, after its stages saw the failure as an HttpError of kind unknown; a
// connection that fails or closes early stays an HttpError (connection error).
class HttpProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Percent-encoding of a URI component: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is escaped from
// its UTF-8 bytes, upper-case hex.
std::string encodeUriComponent(std::string_view text);
// Encoding of one query or form value: A-Z a-z 0-9 - _ . ~ kept, a space as "+", the rest escaped.
std::string encodeQueryComponent(std::string_view text);
std::string encodeFields(const FieldList& fields);

bool isAbsoluteHttpUrl(std::string_view s);
// "<scheme>://<host>:<port>" of an absolute http(s) URL, lower case, the port written out (80, 443 by
// default), user information left out; none for anything else.
std::optional<std::string> originOf(std::string_view url);
// The base followed by the path with exactly one "/" between them; an absolute path stands alone.
std::string joinUrl(std::string_view base, std::string_view path);
// joinUrl plus the encoded query ("?" or "&" as the path requires).
std::string buildUri(std::string_view base, std::string_view path, const FieldList& query);

}  // namespace vokra

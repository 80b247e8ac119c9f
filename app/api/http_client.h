#pragma once
// The HTTP client: a chain of interceptors around transfers that run on worker threads.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/api/http_types.h"
#include "engine/async/task.h"

namespace vokra {

struct HttpTimeouts {
  std::chrono::milliseconds connect{15000};   // until the connection stands
  std::chrono::milliseconds send{300000};     // longest pause while the request body goes out
  std::chrono::milliseconds receive{300000};  // longest wait for the first and for every further byte
};

struct HttpClientOptions {
  // Larger than any answer the app server gives (a first sync of a year's learning is some tens of
  // megabytes); a stream's 2xx body goes to its caller as it arrives and is bounded there.
  static constexpr std::size_t kMaxAnswerBytes = std::size_t{128} << 20;

  std::string baseUrl;
  HttpTimeouts timeouts;
  std::size_t maxAnswerBytes = kMaxAnswerBytes;  // of an answer read into memory
};

// One stage of the pipeline. Requests pass the stages in the order they were added; answers and
// errors pass the stages whose onRequest completed, in the same order. All three run on the main loop.
class HttpInterceptor {
 public:
  virtual ~HttpInterceptor() = default;
  virtual Task<void> onRequest(HttpRequest& request);
  virtual void onResponse(const HttpRequest& request, HttpResponse& response) {}
  virtual void onError(const HttpRequest& request, HttpError& error) {}
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  static std::shared_ptr<HttpClient> create(HttpClientOptions options);
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientOptions& options() const { return _options; }
  void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);

  // Resolves with an answer of status 2xx; any other status, a transport failure, a time-out or a
  // cancellation is thrown as HttpError, an answer that is no valid HTTP as HttpProtocolError. A redirect is followed only for a request without a body and
  // only within the request's origin (scheme, host and port), at most five times; any other redirect
  // fails (HttpErrorKind::badResponse, carrying the redirect answer) and nothing is sent to its target.
  // An answer read into memory past `maxAnswerBytes` fails the same way, without being read to its end. The awaiting coroutine never blocks the main loop; progress
  // and stream callbacks of the request run on the main loop. The client stays alive until its
  // requests have ended, even when its owner drops it.
  Task<HttpResponse> send(HttpRequest request);

  // The full URI of a request: its base URL (or the client's), its path and its encoded query.
  std::string uriOf(const HttpRequest& request) const;

 private:
  explicit HttpClient(HttpClientOptions options);
  static Task<HttpResponse> run(std::shared_ptr<HttpClient> self, HttpRequest request);

  HttpClientOptions _options;
  bool _verifyPeer = true;
  bool _verifyHost = true;
  std::vector<std::shared_ptr<HttpInterceptor>> _interceptors;
};

}  // namespace vokra

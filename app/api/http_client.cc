/*
 * Sends a request through three phases: the stages' onRequest in turn, the transfer with its
 * redirects, and the report of the outcome to the stages that let the request pass. By the last
 * phase either `response` or `failure` is set, never both, and this alone decides between
 * returning and throwing. Stages receive the request, answer and error by reference, so what they
 * change is what the next stage and finally the caller see.
 */
#include "app/api/http_client.h"

#include "app/api/curl_transport.h"
#include "app/api/http_overrides.h"
#include "app/util/logger.h"

namespace vokra {

Task<void> HttpInterceptor::onRequest(HttpRequest&) { co_return; }

// The TLS settings are read once, here. Overrides installed later do not reach a client that
// already exists.
HttpClient::HttpClient(HttpClientOptions options) : _options(std::move(options)) {
  const auto settings = HttpOverrides::current().createHttpClient();
  _verifyPeer = settings.verifyPeer;
  _verifyHost = settings.verifyHost;
}

std::shared_ptr<HttpClient> HttpClient::create(HttpClientOptions options) {
  // make_shared cannot reach the private constructor. Clients must be owned by a shared_ptr
  // because send calls shared_from_this.
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(options)));
}

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor) {
  _interceptors.push_back(std::move(interceptor));
}

std::string HttpClient::uriOf(const HttpRequest& request) const {
  return buildUri(request.baseUrl.value_or(_options.baseUrl), request.path, request.query);
}

// run is static and takes the pointer by value, so the coroutine frame itself owns the client; a
// member coroutine would keep only a bare `this`.
Task<HttpResponse> HttpClient::send(HttpRequest request) { return run(shared_from_this(), std::move(request)); }

namespace {
constexpr int kMaxRedirects = 5;

// A stage that fails on an answer or an error must not keep the others from seeing it.
template <typename Fn>
void runStage(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    appLogger().w("HTTP 拦截器处理失败", std::current_exception());
  }
}
}  // namespace

Task<HttpResponse> HttpClient::run(std::shared_ptr<HttpClient> self, HttpRequest request) {
  const auto interceptors = self->_interceptors;  // stages added later do not join a running request
  // Plain pointers are enough, as `interceptors` owns the stages until the coroutine ends.
  std::vector<HttpInterceptor*> passed;
  std::optional<HttpError> failure;
  for (const auto& stage : interceptors) {
    try {
      co_await stage->onRequest(request);
    } catch (const HttpError& e) {
      failure = e;
    } catch (...) {
      failure.emplace(HttpErrorKind::unknown, engine::describeError(std::current_exception()), self->uriOf(request));
    }
    // With stages A, B and C and a failure in B, only A gets onError: B never completed, C never
    // saw the request, and nothing is sent.
    if (failure) break;
    passed.push_back(stage.get());
  }

  std::optional<HttpResponse> response;
  bool protocolFailure = false;
  if (!failure) {
    // Built after the stages ran, so their changes to path, base URL or query count.
    std::string uri = self->uriOf(request);
    const auto origin = originOf(uri);
    const bool hasBody = !std::holds_alternative<std::monostate>(request.body);
    // Hops 0 to 4 may each follow a redirect; one answered at hop 5 is refused, which makes six
    // transfers at most.
    for (int hop = 0;; ++hop) {
      auto outcome = co_await detail::performTransfer(request, uri, self->_options.timeouts,
                                                      detail::TlsSettings{self->_verifyPeer, self->_verifyHost},
                                                      self->_options.maxAnswerBytes);
      if (outcome.error) {
        failure = std::move(outcome.error);
        protocolFailure = outcome.protocolFailure;
        break;
      }
      const int status = outcome.response->status;
      if (status >= 200 && status < 300) {
        response = std::move(outcome.response);
        break;
      }
      if (!outcome.redirectTo) {
        failure.emplace(HttpErrorKind::badResponse, "The server answered with status " + std::to_string(status), uri,
                        std::move(outcome.response));
        break;
      }
      // Only a body-less request is taken on, and only within its origin: the headers carry the
      // learner's identity and the client key, and a body would travel to an address nobody chose.
      const std::string& target = *outcome.redirectTo;
      // A request whose own origin is unknown follows no redirect. Without the `!origin` test two
      // addresses without an origin would compare equal.
      std::optional<std::string> refusal;
      if (hasBody || (request.method != "GET" && request.method != "HEAD")) {
        refusal = "The server redirected a " + request.method + " request with status " + std::to_string(status) +
                  " to " + target + "; a request is never sent again on a redirect";
      } else if (!origin || originOf(target) != origin) {
        refusal = "The server redirected the request with status " + std::to_string(status) + " to " + target +
                  ", outside " + origin.value_or(uri) + "; the redirect was not followed";
      } else if (hop >= kMaxRedirects) {
        refusal = "The server redirected the request more than " + std::to_string(kMaxRedirects) + " times";
      }
      if (refusal) {
        failure.emplace(HttpErrorKind::badResponse, std::move(*refusal), uri, std::move(outcome.response));
        break;
      }
      // Only the address moves on; `request` keeps its original path and query, and that is what
      // the stages see afterwards.
      uri = target;
    }
  }

  if (response) {
    // A stage that throws here is logged and does not turn the success into a failure.
    for (auto* stage : passed) runStage([&] { stage->onResponse(request, *response); });
    co_return std::move(*response);
  }
  for (auto* stage : passed) runStage([&] { stage->onError(request, *failure); });
  // Composed after the stages ran, so it carries the message as they left it.
  if (protocolFailure) throw HttpProtocolError(failure->message() + " (" + failure->uri() + ")");
  throw *failure;
}

}  // namespace vokra

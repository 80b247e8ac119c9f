#pragma once
// The core of the REST interface of the app server: it sends a RestCall by the convention below and
// decodes the answer. The endpoints themselves are methods of their family classes in
// app/api/endpoints/, each of which builds its RestCall and hands it to this core.

#include <memory>
#include <utility>
#include <string>

#include <nlohmann/json.hpp>

#include "app/api/http_client.h"
#include "app/api/result.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

struct RestCall {
  std::string method = "GET";
  std::string path;
  FieldList query;  // absent optional values are left out by FieldList::add
  HttpBody body;

  static RestCall get(std::string path) { return RestCall{"GET", std::move(path), {}, {}}; }
  static RestCall post(std::string path) { return RestCall{"POST", std::move(path), {}, {}}; }
  static RestCall put(std::string path) { return RestCall{"PUT", std::move(path), {}, {}}; }
  static RestCall del(std::string path) { return RestCall{"DELETE", std::move(path), {}, {}}; }
  RestCall& withQuery(FieldList q) {
    query = std::move(q);
    return *this;
  }
  RestCall& withForm(FieldList fields) {
    body = FormBody{std::move(fields)};
    return *this;
  }
  RestCall& withJson(nlohmann::json value) {
    body = JsonBody{std::move(value)};
    return *this;
  }
  RestCall& withMultipart(MultipartBody parts) {
    body = std::move(parts);
    return *this;
  }
};

class RestClient {
 public:
  RestClient(std::shared_ptr<HttpClient> http, std::string baseUrl)
      : _http(std::move(http)), _baseUrl(std::move(baseUrl)) {}
  virtual ~RestClient() = default;

  const std::string& baseUrl() const { return _baseUrl; }
  const std::shared_ptr<HttpClient>& http() const { return _http; }

  // The answer body read as JSON; an empty or malformed body fails with JsonDecodeError. The returned
  // task keeps what it needs alive, so the client may be dropped while it runs.
  Task<nlohmann::json> callJson(RestCall call) const { return fetchJson(_http, _baseUrl, std::move(call)); }

  // The answer decoded as a Result envelope. Success is not judged here; callers do.
  template <typename T>
  Task<Result<T>> callResult(RestCall call, JsonDecoder<T> decodeT) const {
    return fetchResult<T>(_http, _baseUrl, std::move(call), std::move(decodeT));
  }
  Task<Result<void>> callResult(RestCall call) const { return fetchVoidResult(_http, _baseUrl, std::move(call)); }
  // The same with the answer read and decoded on a worker, for answers of many megabytes (the sync's
  // change lists) that would hold the loop for a long moment; `decodeT` must reach no state of the
  // loop.
  template <typename T>
  Task<Result<T>> callResultOffLoop(RestCall call, JsonDecoder<T> decodeT) const {
    return fetchResultOffLoop<T>(_http, _baseUrl, std::move(call), std::move(decodeT));
  }
  // The same for answers whose "data" is an object keyed by name that stands for a list: its members
  // keep the order the server wrote them in.
  template <typename T>
  Task<Result<T>> callOrderedResult(RestCall call, OrderedJsonDecoder<T> decodeT) const {
    return fetchOrderedResult<T>(_http, _baseUrl, std::move(call), std::move(decodeT));
  }

  // The answer body decoded without an envelope (the few endpoints that answer bare JSON).
  template <typename T>
  Task<T> callBare(RestCall call, JsonDecoder<T> decode) const {
    return fetchBare<T>(_http, _baseUrl, std::move(call), std::move(decode));
  }

  // The base URL of one call: the client's when `ownBase` is blank, `ownBase` when it is absolute,
  // else `ownBase` resolved against the client's as a relative reference.
  static std::string combineBaseUrls(const std::string& clientBase, const std::string& ownBase);

 private:
  static Task<nlohmann::json> fetchJson(std::shared_ptr<HttpClient> http, std::string baseUrl, RestCall call);
  static Task<nlohmann::ordered_json> fetchOrderedJson(std::shared_ptr<HttpClient> http, std::string baseUrl,
                                                       RestCall call);
  static Task<Result<void>> fetchVoidResult(std::shared_ptr<HttpClient> http, std::string baseUrl, RestCall call);
  template <typename T>
  static Task<T> fetchBare(std::shared_ptr<HttpClient> http, std::string baseUrl, RestCall call,
                           JsonDecoder<T> decode) {
    const nlohmann::json answer = co_await fetchJson(std::move(http), std::move(baseUrl), std::move(call));
    co_return decode(answer);
  }
  template <typename T>
  static Task<Result<T>> fetchResult(std::shared_ptr<HttpClient> http, std::string baseUrl, RestCall call,
                                     JsonDecoder<T> decodeT) {
    const nlohmann::json answer = co_await fetchJson(std::move(http), std::move(baseUrl), std::move(call));
    co_return Result<T>::fromJson(answer, decodeT);
  }
  // The path asked for and the answer's body, unread.
  static Task<std::pair<std::string, std::string>> fetchBody(std::shared_ptr<HttpClient> http, std::string baseUrl,
                                                             RestCall call);
  static nlohmann::json parseBody(const std::string& path, const std::string& body);
  template <typename T>
  static Task<Result<T>> fetchResultOffLoop(std::shared_ptr<HttpClient> http, std::string baseUrl, RestCall call,
                                            JsonDecoder<T> decodeT) {
    auto answer = co_await fetchBody(std::move(http), std::move(baseUrl), std::move(call));
    co_return co_await engine::runInBackground([answer = std::move(answer), decodeT = std::move(decodeT)] {
      return Result<T>::fromJson(parseBody(answer.first, answer.second), decodeT);
    });
  }
  template <typename T>
  static Task<Result<T>> fetchOrderedResult(std::shared_ptr<HttpClient> http, std::string baseUrl, RestCall call,
                                            OrderedJsonDecoder<T> decodeT) {
    const auto answer = co_await fetchOrderedJson(std::move(http), std::move(baseUrl), std::move(call));
    co_return Result<T>::fromOrderedJson(answer, decodeT);
  }

  std::shared_ptr<HttpClient> _http;
  std::string _baseUrl;
};

}  // namespace vokra

/*
 * Starts, watches and stops the server's long-running content jobs over plain HTTP. pathsOf
 * supplies a job's start, status and stop paths, the public methods add their query fields, and
 * send does the exchange and returns the answer as an undecoded JSON object. Nothing about a
 * running job is stored here, so progress is known only by calling status again.
 */
#include "app/api/endpoints/admin_job_endpoints.h"

#include "app/api/api.h"
#include "app/api/api_environment.h"
#include "app/api/result.h"
#include "app/util/bounded_json.h"

namespace vokra {

// The tables are static, so the returned reference stays valid after the call.
const AdminJobPaths& pathsOf(AdminJob job) {
  static constexpr AdminJobPaths kCigen{"/admin/cigen/startFullOptimize.do", "/admin/cigen/batchOptimizeStatus.do",
                                        "/admin/cigen/stopBatchOptimize.do"};
  static constexpr AdminJobPaths kImage{"/admin/image/startBatchReview.do", "/admin/image/batchReviewStatus.do",
                                        "/admin/image/stopBatchReview.do"};
  static constexpr AdminJobPaths kPronunciation{"/admin/pronunciation/startFix.do",
                                                "/admin/pronunciation/fixStatus.do",
                                                "/admin/pronunciation/stopFix.do"};
  static constexpr AdminJobPaths kCoreImage{"/admin/wordCoreImage/startBatch.do", "/admin/wordCoreImage/status.do",
                                            "/admin/wordCoreImage/stopBatch.do"};
  // There is no default label, so compilers that check switches can report a new AdminJob without
  // a case. wordCoreImage breaks out to the final return, which gives every path through the
  // function a result.
  switch (job) {
    case AdminJob::cigenOptimize: return kCigen;
    case AdminJob::imageReview: return kImage;
    case AdminJob::pronunciationFix: return kPronunciation;
    case AdminJob::wordCoreImage: break;
  }
  return kCoreImage;
}

AdminJobEndpoints::AdminJobEndpoints() : _http(Api::rawClient()) {}

std::string AdminJobEndpoints::baseUrl() { return ApiEnvironment::current().effectiveServer().serviceUrl; }

// The parameters are taken by value because a coroutine keeps its own copies across the co_await;
// references to a caller's temporaries could dangle by then.
Task<nlohmann::json> AdminJobEndpoints::send(std::string method, std::string path, FieldList query) const {
  auto http = _http;  // the client outlives this call's owner
  HttpRequest request;
  request.method = std::move(method);
  // The server address is looked up for each request, so a changed environment applies from the
  // next call on.
  request.path = joinUrl(baseUrl(), path);
  request.query = std::move(query);
  request.responseType = ResponseType::text;
  const auto response = co_await http->send(std::move(request));
  auto answer = boundedJson::parseOrDiscarded(response.body);
  // An empty object passes, while an array, a number or null throws JsonDecodeError, so callers
  // can look up keys without testing the kind first.
  if (!answer.is_object()) throw JsonDecodeError("expected a JSON object, got " + jsonKindName(answer));
  co_return answer;
}

Task<nlohmann::json> AdminJobEndpoints::status(AdminJob job) const { return send("GET", pathsOf(job).status, {}); }

Task<nlohmann::json> AdminJobEndpoints::stop(AdminJob job, std::optional<std::string> userId) const {
  FieldList query;
  query.add("userId", userId);
  return send("POST", pathsOf(job).stop, std::move(query));
}

Task<nlohmann::json> AdminJobEndpoints::startFullOptimize(std::optional<std::string> userId) const {
  FieldList query;
  query.add("userId", userId);
  return send("POST", pathsOf(AdminJob::cigenOptimize).start, std::move(query));
}

Task<nlohmann::json> AdminJobEndpoints::startBatchReview(std::string dictId, std::optional<std::string> userId) const {
  FieldList query;
  query.add("dictId", std::move(dictId)).add("userId", userId);
  return send("POST", pathsOf(AdminJob::imageReview).start, std::move(query));
}

Task<nlohmann::json> AdminJobEndpoints::startFix(std::optional<std::string> userId, bool fixUk, bool fixUs) const {
  FieldList query;
  // Both flags are sent even when false, so the server gets an explicit choice for each accent.
  query.add("userId", userId).add("fixUk", fixUk).add("fixUs", fixUs);
  return send("POST", pathsOf(AdminJob::pronunciationFix).start, std::move(query));
}

Task<nlohmann::json> AdminJobEndpoints::startCoreImageBatch(std::optional<std::string> userId) const {
  FieldList query;
  query.add("userId", userId);
  return send("POST", pathsOf(AdminJob::wordCoreImage).start, std::move(query));
}

Task<nlohmann::json> AdminJobEndpoints::processSingle(std::string spell, std::optional<std::string> userId) const {
  FieldList query;
  query.add("spell", std::move(spell)).add("userId", userId);
  // The path is written out here because AdminJobPaths has room only for start, status and stop.
  return send("POST", "/admin/wordCoreImage/processSingle.do", std::move(query));
}

}  // namespace vokra

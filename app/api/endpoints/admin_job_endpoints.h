#pragma once
// The raw paths of the AI batch jobs of the administration (word-root clean-up, picture review,
// pronunciation fill-in, core images). They have no REST method: each request goes through the shared
// HTTP client to an absolute URL whose base is read afresh for every call, so a switch to production
// between two calls takes effect at once. Starts and stops are POSTs whose fields travel in the query
// only, with no body. Every answer is the envelope as a plain map ({"success", "msg", "data"}); an
// answer that is not a JSON object throws, as do transport failures, time-outs and error statuses.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/api/http_client.h"
#include "app/api/http_types.h"
#include "engine/async/task.h"

namespace vokra {

enum class AdminJob { cigenOptimize, imageReview, pronunciationFix, wordCoreImage };

struct AdminJobPaths {
  const char* start;
  const char* status;
  const char* stop;
};
const AdminJobPaths& pathsOf(AdminJob job);

class AdminJobEndpoints {
 public:
  // The shared HTTP client by default (headers, time-outs and their toast).
  AdminJobEndpoints();
  explicit AdminJobEndpoints(std::shared_ptr<HttpClient> http) : _http(std::move(http)) {}

  // Production's REST base while the force-production switch is on, else the active profile's.
  static std::string baseUrl();

  // GET of the job's status path; "data" is the status object.
  Task<nlohmann::json> status(AdminJob job) const;
  // POST of the job's stop path with "userId".
  Task<nlohmann::json> stop(AdminJob job, std::optional<std::string> userId) const;

  // The starts, with their fields in this order. A user id that is absent is left out.
  Task<nlohmann::json> startFullOptimize(std::optional<std::string> userId) const;
  Task<nlohmann::json> startBatchReview(std::string dictId, std::optional<std::string> userId) const;  // "data": a text
  Task<nlohmann::json> startFix(std::optional<std::string> userId, bool fixUk, bool fixUs) const;
  Task<nlohmann::json> startCoreImageBatch(std::optional<std::string> userId) const;
  // POST "/admin/wordCoreImage/processSingle.do" with "spell", "userId"; "data" holds "isApplicable",
  // "coreImage" and "notApplicableReason".
  Task<nlohmann::json> processSingle(std::string spell, std::optional<std::string> userId) const;

 private:
  Task<nlohmann::json> send(std::string method, std::string path, FieldList query) const;

  std::shared_ptr<HttpClient> _http;
};

}  // namespace vokra

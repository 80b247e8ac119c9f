#pragma once
// The four AI batch jobs of the administration on a FakeAdminServer, with the server's role check.
// Each job is a model: a status object that the status path answers as "data", set running by an
// accepted start and idle by an accepted stop. Every path is served twice: on the server's root (the
// active profile's base) and under kProductionPrefix, so that a test aims the production profile there
// and sees by the path which base a request went to.
//
//   GET  <status path>                      {"success": true, "data": the job's status} (setStatus;
//                                           without a status: no "data"); setStatusAnswer instead
//   POST <start path>                       "isRunning" true and "statusMsg" "运行中"; the
//                                           picture review answers the text "已开始审核词典 <dictId>"
//   POST <stop path>                        "isRunning" false and "statusMsg" "已停止"
//   POST /admin/wordCoreImage/processSingle.do
//                                           the scripted answer (setSingleWordAnswer), by default a
//                                           suitable word with the core image "<spell> 的核心意象"
//   setAnswer(path, reply) replaces the model's answer of a start, stop or single-word path.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/endpoints/admin_job_endpoints.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"

namespace vokra::test {

class FakeAdminJobs {
 public:
  static constexpr const char* kProductionPrefix = "/prod";

  explicit FakeAdminJobs(FakeAdminServer& admin);
  ~FakeAdminJobs();
  FakeAdminJobs(const FakeAdminJobs&) = delete;
  FakeAdminJobs& operator=(const FakeAdminJobs&) = delete;

  // The production profile's REST base on `server`.
  static std::string productionBase(const FakeAppServer& server) { return server.baseUrl() + kProductionPrefix; }

  // The job's status object; none: the status answer has no "data".
  void setStatus(AdminJob job, std::optional<nlohmann::json> status);
  std::optional<nlohmann::json> status(AdminJob job) const;
  // A scripted answer of the job's status path instead of the model's; none goes back to the model.
  void setStatusAnswer(AdminJob job, std::optional<FakeReply> reply);
  // A scripted answer of a start, stop or single-word path (on both bases); none goes back to the model.
  void setAnswer(const std::string& path, std::optional<FakeReply> reply);
  void setSingleWordAnswer(std::optional<FakeReply> reply) { setAnswer(kSingleWordPath, std::move(reply)); }

  // The query of every accepted start, stop or single-word request of `path`, in order.
  std::vector<std::vector<std::pair<std::string, std::string>>> calls(const std::string& path) const;

  static constexpr const char* kSingleWordPath = "/admin/wordCoreImage/processSingle.do";

 private:
  void serve(const std::string& method, const std::string& path, FakeAppServer::Handler handler);
  FakeReply startJob(AdminJob job, const RecordedRequest& request);
  FakeReply stopJob(AdminJob job, const RecordedRequest& request);
  FakeReply singleWord(const RecordedRequest& request);
  // The scripted answer of `path`, after recording the call.
  std::optional<FakeReply> scripted(const std::string& path, const RecordedRequest& request);

  FakeAdminServer& _admin;
  RouteLifetime _routes;
  mutable std::mutex _mutex;
  std::map<AdminJob, std::optional<nlohmann::json>> _status;
  std::map<AdminJob, FakeReply> _statusAnswers;
  std::map<std::string, FakeReply> _answers;
  std::map<std::string, std::vector<std::vector<std::pair<std::string, std::string>>>> _calls;
};

}  // namespace vokra::test

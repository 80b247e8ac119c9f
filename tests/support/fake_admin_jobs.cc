/*
 * Serves the batch jobs as small state machines: a start or stop request changes the job's status
 * object, and the next status request reads it back. A scripted reply, where a test has set one,
 * is returned instead and leaves that state alone. Route handlers and the test's own calls share
 * the maps, so both sides take the one mutex.
 */
#include "tests/support/fake_admin_jobs.h"

namespace vokra::test {

namespace {

constexpr AdminJob kFakeAdminJobs[] = {AdminJob::cigenOptimize, AdminJob::imageReview, AdminJob::pronunciationFix,
                                       AdminJob::wordCoreImage};

}  // namespace

FakeAdminJobs::FakeAdminJobs(FakeAdminServer& admin) : _admin(admin) {
  for (const auto job : kFakeAdminJobs) {
    const auto& paths = pathsOf(job);
    serve("GET", paths.status, [this, job](const RecordedRequest&) {
      std::lock_guard lock(_mutex);
      // A scripted reply wins over the model and is returned whole, without the envelope built
      // below.
      if (auto it = _statusAnswers.find(job); it != _statusAnswers.end()) return it->second;
      nlohmann::json answer = {{"code", "SUCCESS"}, {"msg", nullptr}, {"success", true}};
      if (const auto& s = _status[job]) answer["data"] = *s;
      return FakeReply::json(answer);
    });
    serve("POST", paths.start, [this, job](const RecordedRequest& r) { return startJob(job, r); });
    serve("POST", paths.stop, [this, job](const RecordedRequest& r) { return stopJob(job, r); });
  }
  serve("POST", kSingleWordPath, [this](const RecordedRequest& r) { return singleWord(r); });
}

FakeAdminJobs::~FakeAdminJobs() { _routes.end(); }

// Both paths get the same guarded handler, so a job has one state however it is reached.
void FakeAdminJobs::serve(const std::string& method, const std::string& path, FakeAppServer::Handler handler) {
  auto guarded = _routes.guard(std::move(handler));
  _admin.onAdmin(method, path, guarded);
  _admin.onAdmin(method, kProductionPrefix + path, guarded);
}

// The caller must hold _mutex. The call is recorded under the path passed in, not the one
// requested, so calls() lists requests from both bases together, including those that get a
// scripted failure.
std::optional<FakeReply> FakeAdminJobs::scripted(const std::string& path, const RecordedRequest& request) {
  _calls[path].emplace_back(request.query.begin(), request.query.end());
  if (auto it = _answers.find(path); it != _answers.end()) return it->second;
  return std::nullopt;
}

FakeReply FakeAdminJobs::startJob(AdminJob job, const RecordedRequest& request) {
  std::lock_guard lock(_mutex);
  if (auto reply = scripted(pathsOf(job).start, request)) return *reply;
  auto& s = _status[job];
  // A job without a status gets an empty object first; an existing one keeps its other fields,
  // such as counters a test put there.
  if (!s) s = nlohmann::json::object();
  (*s)["isRunning"] = true;
  (*s)["statusMsg"] = "运行中";
  if (job == AdminJob::imageReview)
    return FakeReply::result("已开始审核词典 " + request.queryValue("dictId").value_or(""));
  return FakeReply::result(nullptr);
}

FakeReply FakeAdminJobs::stopJob(AdminJob job, const RecordedRequest& request) {
  std::lock_guard lock(_mutex);
  if (auto reply = scripted(pathsOf(job).stop, request)) return *reply;
  auto& s = _status[job];
  if (!s) s = nlohmann::json::object();
  (*s)["isRunning"] = false;
  (*s)["statusMsg"] = "已停止";
  return FakeReply::result(nullptr);
}

FakeReply FakeAdminJobs::singleWord(const RecordedRequest& request) {
  std::lock_guard lock(_mutex);
  if (auto reply = scripted(kSingleWordPath, request)) return *reply;
  const std::string spell = request.queryValue("spell").value_or("");
  return FakeReply::result(
      {{"isApplicable", true}, {"coreImage", spell + " 的核心意象"}, {"notApplicableReason", nullptr}});
}

void FakeAdminJobs::setStatus(AdminJob job, std::optional<nlohmann::json> status) {
  std::lock_guard lock(_mutex);
  _status[job] = std::move(status);
}

// A job never touched and a job whose status was set to none both give none.
std::optional<nlohmann::json> FakeAdminJobs::status(AdminJob job) const {
  std::lock_guard lock(_mutex);
  const auto it = _status.find(job);
  return it == _status.end() ? std::nullopt : it->second;
}

void FakeAdminJobs::setStatusAnswer(AdminJob job, std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  if (reply) {
    _statusAnswers.insert_or_assign(job, std::move(*reply));
  } else {
    _statusAnswers.erase(job);
  }
}

void FakeAdminJobs::setAnswer(const std::string& path, std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  if (reply) {
    _answers.insert_or_assign(path, std::move(*reply));
  } else {
    _answers.erase(path);
  }
}

// Takes the path without kProductionPrefix; a path never requested gives an empty list.
std::vector<std::vector<std::pair<std::string, std::string>>> FakeAdminJobs::calls(const std::string& path) const {
  std::lock_guard lock(_mutex);
  const auto it = _calls.find(path);
  return it == _calls.end() ? decltype(_calls)::mapped_type{} : it->second;
}

}  // namespace vokra::test

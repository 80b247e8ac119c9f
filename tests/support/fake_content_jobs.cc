/*
 * Plays the server's side of content jobs for tests. A start request arms a countdown of running
 * answers; each status request that gets one uses it up, and then the final report follows, so
 * progress depends on polling and not on time. Route handlers and the test's setters and getters
 * share the job states under one mutex.
 */
#include "tests/support/fake_content_jobs.h"

namespace vokra::test {

namespace {

nlohmann::json contentJobState(std::int64_t fixedCount, const std::vector<std::string>& fixed,
                               const std::vector<std::string>& errors) {
  return {{"fixedCount", fixedCount}, {"fixed", fixed}, {"errors", errors}};
}

constexpr ContentJob kFakeContentJobs[] = {ContentJob::sanitizeData, ContentJob::sanitizeWordImages,
                                           ContentJob::sanitizeMeaningSeparators,
                                           ContentJob::regenerateAbbreviationSounds, ContentJob::translateShortDescCn};

}  // namespace

FakeContentJobs::FakeContentJobs(FakeAdminServer& admin) : _admin(admin) {
  for (const ContentJob job : kFakeContentJobs) {
    const auto& paths = pathsOf(job);
    _admin.onAdmin("POST", paths.start, _routes.guard([this, job](const RecordedRequest&) {
      std::lock_guard lock(_mutex);
      auto& s = state(job);
      ++s.starts;
      // A scripted start answer still counts as a start, but leaves the job's progress as it was.
      if (s.startAnswer) return *s.startAnswer;
      s.ran = true;
      s.runningLeft = s.model.runningAnswers;
      return FakeReply::result(contentJobState(1, {"任务已启动"}, {}));
    }));
    _admin.onAdmin("GET", paths.status, _routes.guard([this, job](const RecordedRequest&) {
      std::lock_guard lock(_mutex);
      return statusAnswer(state(job));
    }));
  }
  _admin.onAdmin("POST", "/admin/checkDataSanitization.do", _routes.guard([this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    if (_checkAnswer) return *_checkAnswer;
    return FakeReply::result(
        {{"isHealthy", _checkIssues.empty()}, {"issues", _checkIssues}, {"errors", nlohmann::json::array()}});
  }));
}

// Waits for handlers in flight before the members they use go away. `_mutex` must not be held
// here, since a handler waiting for it would never finish.
FakeContentJobs::~FakeContentJobs() { _routes.end(); }

// Call with `_mutex` held. A scripted answer leaves the countdown alone: with two running answers
// and request 2 scripted, requests 1 and 3 report running and request 4 the final report.
FakeReply FakeContentJobs::statusAnswer(JobState& s) {
  const int n = ++s.statusRequests;
  const auto now = std::chrono::steady_clock::now();
  if (now < s.answerDue) s.overlapped = true;
  FakeReply reply = [&] {
    if (auto it = s.scripted.find(n); it != s.scripted.end()) return it->second;
    if (s.runningLeft > 0) {
      --s.runningLeft;
      return FakeReply::result(contentJobState(1, s.model.progress, {}));
    }
    if (!s.ran) return FakeReply::result(contentJobState(0, {}, {}));
    return FakeReply::result(contentJobState(s.model.finalCount, s.model.report, s.model.errors));
  }();
  // The later due time wins: after a 300 ms reply at 0, an undelayed one at 100 keeps it at 300,
  // so a request at 200 still overlaps.
  s.answerDue = std::max(s.answerDue, now + reply.delay);
  return reply;
}

void FakeContentJobs::setJob(ContentJob job, Model model) {
  std::lock_guard lock(_mutex);
  state(job).model = std::move(model);
}

// Runs the job without counting a start or consulting the scripted start answer.
void FakeContentJobs::startElsewhere(ContentJob job) {
  std::lock_guard lock(_mutex);
  auto& s = state(job);
  s.ran = true;
  s.runningLeft = s.model.runningAnswers;
}

void FakeContentJobs::setStartAnswer(ContentJob job, std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  state(job).startAnswer = std::move(reply);
}

// `n` counts from 1 over all the job's status requests; a new start doesn't reset it.
void FakeContentJobs::scriptStatus(ContentJob job, int n, FakeReply reply) {
  std::lock_guard lock(_mutex);
  state(job).scripted.insert_or_assign(n, std::move(reply));
}

void FakeContentJobs::setCheckIssues(nlohmann::json issues) {
  std::lock_guard lock(_mutex);
  _checkIssues = std::move(issues);
}

void FakeContentJobs::setCheckAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _checkAnswer = std::move(reply);
}

int FakeContentJobs::starts(ContentJob job) const {
  std::lock_guard lock(_mutex);
  return state(job).starts;
}

int FakeContentJobs::statusRequests(ContentJob job) const {
  std::lock_guard lock(_mutex);
  return state(job).statusRequests;
}

bool FakeContentJobs::statusOverlapped(ContentJob job) const {
  std::lock_guard lock(_mutex);
  return state(job).overlapped;
}

}  // namespace vokra::test

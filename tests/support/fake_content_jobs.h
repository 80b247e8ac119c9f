#pragma once
// The app server's five content jobs and the data sanitising check on a FakeAdminServer, with its
// role check (a non-admin is refused with the NO_PERMISSION Result) and its per-path delays:
//
//   POST <start path>     starts the job (setJob's model): the success Result with fixedCount 1 and
//                         the line "任务已启动"; a scripted answer instead (setStartAnswer)
//   GET  <status path>    while the job runs, fixedCount 1 with its progress lines, for the model's
//                         number of answers; then its report (fixedCount, report lines, errors) from
//                         then on. A job that never ran answers fixedCount 0 without lines. The n-th
//                         status request of a job can be scripted (scriptStatus), e.g. held back.
//   POST /admin/checkDataSanitization.do
//                         a clean answer without issues, or the issues set (setCheckIssues), or a
//                         scripted answer (setCheckAnswer)
//
// Handlers run on the server's thread; every method locks the model.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/content_job_endpoints.h"
#include "tests/support/fake_admin_server.h"

namespace vokra::test {

class FakeContentJobs {
 public:
  struct Model {
    int runningAnswers = 2;  // status answers with fixedCount 1 after a start
    std::vector<std::string> progress{"正在扫描..."};
    std::int64_t finalCount = 0;
    std::vector<std::string> report{"处理完成"};
    std::vector<std::string> errors;
  };

  explicit FakeContentJobs(FakeAdminServer& admin);
  ~FakeContentJobs();
  FakeContentJobs(const FakeContentJobs&) = delete;
  FakeContentJobs& operator=(const FakeContentJobs&) = delete;

  void setJob(ContentJob job, Model model);
  // The job runs now, as one started elsewhere: the model's running answers come first.
  void startElsewhere(ContentJob job);
  void setStartAnswer(ContentJob job, std::optional<FakeReply> reply);
  // The n-th status request of the job (from 1) gets this answer instead, leaving the model as it is.
  void scriptStatus(ContentJob job, int n, FakeReply reply);

  void setCheckIssues(nlohmann::json issues);
  void setCheckAnswer(std::optional<FakeReply> reply);

  int starts(ContentJob job) const;
  int statusRequests(ContentJob job) const;
  // Whether a status request of a job came while the answer to an earlier one was still held back.
  bool statusOverlapped(ContentJob job) const;

 private:
  struct JobState {
    Model model;
    bool ran = false;
    int runningLeft = 0;
    std::optional<FakeReply> startAnswer;
    std::map<int, FakeReply> scripted;
    int starts = 0;
    int statusRequests = 0;
    std::chrono::steady_clock::time_point answerDue{};
    bool overlapped = false;
  };
  JobState& state(ContentJob job) { return _jobs[static_cast<std::size_t>(job)]; }
  const JobState& state(ContentJob job) const { return _jobs[static_cast<std::size_t>(job)]; }
  FakeReply statusAnswer(JobState& s);

  FakeAdminServer& _admin;
  RouteLifetime _routes;
  mutable std::mutex _mutex;
  std::array<JobState, 5> _jobs;
  nlohmann::json _checkIssues = nlohmann::json::array();
  std::optional<FakeReply> _checkAnswer;
};

}  // namespace vokra::test

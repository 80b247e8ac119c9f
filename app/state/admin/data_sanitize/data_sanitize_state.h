#pragma once
// "数据清洗工具": staff run the format check of the shared dictionary content and start and follow the
// five content jobs the app server runs over it. A job keeps running on the server when the page
// closes; on opening, the page asks which jobs still run and follows those again.
//
// A started or found job is followed by polling its status at the job's interval, the first time one
// interval after the start, one request at a time, until an answer says it no longer runs or the page
// goes. Every status request of a job is numbered when it is sent, and an answer older than the one
// shown is dropped: an open-time check that answers "running" after the job was started and has
// already stopped would otherwise mark it running again, with nothing left polling to clear it.
// Answers that arrive after the page went change nothing and show nothing.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/api/endpoints/content_job_endpoints.h"
#include "app/api/endpoints/health_check_endpoints.h"
#include "app/api/http_types.h"
#include "app/api/job_poll.h"
#include "app/api/result.h"
#include "app/state/admin/data_sanitize/sanitize_jobs.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class DataSanitizeState : public std::enable_shared_from_this<DataSanitizeState> {
 public:
  using FixResult = Result<SystemHealthFixResult>;
  using CheckResult = Result<SystemHealthCheckResult>;

  struct Deps {
    std::function<Task<FixResult>(ContentJob)> start;
    std::function<Task<FixResult>(ContentJob)> status;  // the open-time question
    // How a job is followed (its status call and interval); `pollWait`, when set, replaces its waits.
    std::function<JobPoll<SystemHealthFixResult>(ContentJob)> jobPoll;
    PollWait pollWait;
    std::function<Task<CheckResult>()> checkDataSanitization;
    // The blocking loading overlay around a start or the check, with its default text.
    std::function<Task<FixResult>(Task<FixResult>)> withLoadingFix;
    std::function<Task<CheckResult>(Task<CheckResult>)> withLoadingCheck;
    // The job's confirmation: true only for its confirm button. The page fills it.
    std::function<Task<bool>(const SanitizeJob&)> confirmStart;
    std::function<void(const std::string&)> toastSuccess, toastError, toastInfo;
  };
  static std::shared_ptr<DataSanitizeState> create(Deps deps);
  ~DataSanitizeState();

  Deps& deps() { return _d; }

  struct JobView {
    bool running = false;
    std::optional<SystemHealthFixResult> result;  // none: no card
    bool polling = false;
  };
  const JobView& job(ContentJob job) const { return _jobs[index(job)].view; }
  bool isChecking() const { return _isChecking; }
  const std::optional<SystemHealthCheckResult>& checkResult() const { return _checkResult; }
  // The check or a job runs, as far as this page knows: every button is off.
  bool busy() const;

  // Asks, without waiting, which jobs still run; called once before the first draw.
  void open();
  // Asks first; nothing while anything runs.
  Task<void> runJob(ContentJob job);
  // The format check, without asking; nothing while anything runs.
  Task<void> runCheck();

  // The page has gone: polling stops, later answers change nothing and show nothing.
  void pageGone();
  bool shown() const { return _shown; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  struct Slot {
    JobView view;
    std::optional<CancelToken> poll;
    std::uint64_t issued = 0;  // the number of the last status request (or start) sent
    std::uint64_t shown = 0;   // the number of the answer shown
  };
  explicit DataSanitizeState(Deps deps);
  static std::size_t index(ContentJob job) { return static_cast<std::size_t>(job); }
  void changed() { _changed.emit(); }
  // True when the answer numbered `ticket` is not older than the one shown; it is then the one shown.
  bool takeAnswer(Slot& slot, std::uint64_t ticket);
  Task<void> checkInitialStatus(ContentJob job);
  void startPolling(ContentJob job);
  void stopPolling(Slot& slot);
  static Task<void> follow(std::weak_ptr<DataSanitizeState> weak, ContentJob job, JobPoll<SystemHealthFixResult> poll,
                           std::shared_ptr<bool> finalTaken);
  void detach(Task<void> task);

  Deps _d;
  bool _shown = true;
  bool _isChecking = false;
  std::optional<SystemHealthCheckResult> _checkResult;
  std::array<Slot, kSanitizeJobCount> _jobs;
  engine::Signal<> _changed;
};

}  // namespace vokra

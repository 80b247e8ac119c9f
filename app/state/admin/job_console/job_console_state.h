#pragma once
// The console of a batch job the app server runs over the shared word base (word-root clean-up,
// picture review, pronunciation fill-in, core images). The job runs on the server whether or not its
// console is open; the console asks for its status at once and every 2 s for as long as it is open,
// shows the last answer, and starts or stops the job. Idle and running follow the status answers
// only: a start or stop changes nothing on screen but a toast.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/api/endpoints/admin_job_endpoints.h"
#include "app/api/http_types.h"
#include "app/api/job_poll.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// What a console says after a start or a stop.
struct JobConsoleTexts {
  const char* startSucceeded;
  const char* startFailedPrefix;
  const char* stopSucceeded;
  const char* stopFailedPrefix;
};
const JobConsoleTexts& textsOf(AdminJob job);

class JobConsoleState : public std::enable_shared_from_this<JobConsoleState> {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{2000};

  struct Deps {
    // The endpoints of the raw job paths, made for each request.
    std::function<AdminJobEndpoints()> endpoints;
    // The logged-in user's id; none when nobody is logged in.
    std::function<std::optional<std::string>()> userId;
    // Runs a start under the blocking loading overlay; empty: without one.
    std::function<Task<nlohmann::json>(Task<nlohmann::json>)> withLoading;
    // Waits between two status requests; empty: the main loop's timer.
    PollWait pollWait;
  };
  static std::shared_ptr<JobConsoleState> create(AdminJob job, Deps deps);

  AdminJob job() const { return _job; }

  // The "data" of the last successful status answer; none before the first and after one without data.
  const std::optional<nlohmann::json>& lastStatus() const { return _status; }
  // Only the boolean true in "isRunning" counts.
  bool isRunning() const;

  // The first status request now, then one every 2 s until close.
  void open();
  // Stops the polling and drops every later answer; toasts of starts and stops still show.
  void close();
  bool shown() const { return _shown; }

  // One status request; a failure or an unsuccessful answer changes nothing and shows nothing.
  Task<void> fetchStatus();

  // The main button: stop while the last status runs, start otherwise. `dictIdInput` is the image
  // review's id input as typed.
  Task<void> pressMainButton(std::string dictIdInput = {});
  Task<void> start(std::string dictIdInput = {});
  Task<void> stop();

  // The pronunciation console's switches, both on at open.
  bool fixUs() const { return _fixUs; }
  bool fixUk() const { return _fixUk; }
  void setFixUs(bool on);
  void setFixUk(bool on);

  // The core-image console's test of one word; a press while a test runs does nothing.
  bool testing() const { return _testing; }
  Task<void> testSingleWord(std::string word);

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  JobConsoleState(AdminJob job, Deps deps);
  void changed() { _changed.emit(); }
  // The answer as a poll reads it: success and the data (JSON null when absent).
  static Task<Result<nlohmann::json>> askStatus(Deps deps, AdminJob job);
  void applyStatus(const nlohmann::json& data);
  // One status request not waited for; none once the console has closed.
  void refreshSoon();
  Task<nlohmann::json> underLoading(Task<nlohmann::json> call);

  AdminJob _job;
  Deps _d;
  bool _shown = true;
  std::optional<nlohmann::json> _status;
  std::optional<CancelToken> _poll;
  bool _fixUs = true, _fixUk = true;
  bool _testing = false;
  engine::Signal<> _changed;
};

}  // namespace vokra

#pragma once
// The one gate through which the app asks for a sync. Requests become timed runs of the sync driver:
// a request starts a run 200 ms later (50 ms when immediate); ordinary requests start at most one run
// per 600 s, waiting out the rest of that window; an immediate one is never throttled. One run at a
// time: an ordinary request during a run is ignored, an immediate one causes one more (throttled)
// run after it. A network failure moves the last start back 30 s, a failure on the learner's core
// data opens the core-data dialog and then reaches the handler of uncaught errors.
//
// Bulk local writers suspend it, callers that must see their data on the server wait for a run, and
// logout resets it. Timers run on the injected Scheduler, times come from AppClock. Main loop only.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/sync/sync_status.h"
#include "app/util/completion.h"
#include "app/util/date_time.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"

namespace vokra {

struct CoreDataDialogContent;

class ThrottledDbSyncService {
 public:
  static constexpr std::chrono::milliseconds kOrdinaryDelay{200};
  static constexpr std::chrono::milliseconds kImmediateDelay{50};
  static constexpr std::chrono::seconds kThrottleWindow{600};
  static constexpr std::chrono::seconds kNetworkFailureAllowance{30};

  struct Collaborators {
    Scheduler* scheduler = nullptr;
    std::function<Task<void>()> runSync;  // the sync driver
    std::function<Task<bool>()> isConnected;
    std::function<void(const CoreDataDialogContent&)> showCoreDataDialog;
  };

  // Over the main loop, the process's driver and NetworkUtil, and the installed dialog presenter.
  static ThrottledDbSyncService& instance();
  static Collaborators appCollaborators();
  explicit ThrottledDbSyncService(Collaborators collaborators);
  ~ThrottledDbSyncService();

  // Never waits for the run and never fails.
  void requestSync(bool immediate = false);
  // Completes when the run that serves the request has ended, with how it ended; at once as
  // suspended when no run is pending or executing afterwards. Never fails.
  Task<SyncResult> requestSyncAndWait(bool immediate = true);
  // In pairs around a bulk local write. A run that executes goes on; a pending one is dropped.
  void suspend();
  void resume();
  // `work` in one transaction of the app's database with the app's sync suspended around it: a write
  // in slices with frames drawn between them must not have a sync's writes join its transaction.
  static Task<void> inOneTransactionWithoutSync(std::function<Task<void>()> work);
  // At logout: back to idle; a run in progress goes on and the last start stays.
  void reset();

  bool isScheduled() const { return _scheduled; }
  bool isRunning() const { return _running; }
  int suspendCount() const { return _suspendCount; }
  const std::optional<DateTime>& lastStart() const { return _lastStart; }

  // Whether a failure's text names the network (what shortens the next wait).
  static bool isNetworkFailureText(std::string text);

 private:
  std::chrono::milliseconds delayFor(bool immediate) const;
  void onTimer();
  Task<void> run();
  void endRun(const SyncResult& result);
  void releaseWaiters(const SyncResult& result);
  void handleFailure(const std::string& text);

  Collaborators _c;
  ScheduledCall _timer;
  bool _timerPending = false;
  std::optional<DateTime> _lastStart;
  bool _scheduled = false;
  int _suspendCount = 0;
  bool _pendingWhileSuspended = false;
  long _requestCount = 0;
  std::vector<Completion<SyncResult>> _waiters;
  bool _running = false;
  bool _rerun = false;
};

}  // namespace vokra

/*
 * Turns sync requests into timed runs on one event loop and reports to waiting callers how a run
 * ended. A request passes the suspension and already-scheduled checks, gets a delay and sets the
 * single timer; when that fires, the run checks suspension and connection, awaits the injected
 * sync and finishes in endRun, which releases the waiters and may request a follow-up. The flags
 * and the waiter list are shared without locks, so calls belong on that loop. Each suspend() needs
 * its resume(), since requests are only noted while the count is above zero.
 */
#include "app/services/sync/throttled_db_sync_service.h"

#include <algorithm>
#include <cctype>

#include "app/db/db.h"
#include "app/global.h"
#include "app/services/error_handler.h"
#include "app/services/sync/core_data_dialog.h"
#include "app/services/sync/network_util.h"
#include "app/services/sync/sync_driver.h"
#include "app/services/sync/sync_exceptions.h"
#include "app/util/app_clock.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

using std::chrono::milliseconds;

std::string countText(long n) { return " (请求计数: " + std::to_string(n) + ")"; }

std::int64_t msSince(const DateTime& start) {
  return std::chrono::duration_cast<milliseconds>(AppClock::now().difference(start)).count();
}

}  // namespace

ThrottledDbSyncService& ThrottledDbSyncService::instance() {
  static ThrottledDbSyncService service(appCollaborators());
  return service;
}

ThrottledDbSyncService::Collaborators ThrottledDbSyncService::appCollaborators() {
  Collaborators c;
  c.scheduler = &Scheduler::mainLoop();
  c.runSync = [] { return syncDb(); };
  c.isConnected = [] { return NetworkUtil::instance().isConnected(); };
  c.showCoreDataDialog = [](const CoreDataDialogContent& content) {
    if (auto presenter = CoreDataDialogPresenter::current()) {
      presenter->show(content);
    } else {
      Global::logger().w("核心数据异常对话框尚不可用: " + content.message);
    }
  };
  return c;
}

ThrottledDbSyncService::ThrottledDbSyncService(Collaborators collaborators) : _c(std::move(collaborators)) {}

// The timer's callback captures `this`, so it must not fire once the object is gone.
ThrottledDbSyncService::~ThrottledDbSyncService() { _timer.cancel(); }

// A plain substring search on lower-cased text, so "SocketException" matches through "socket". The
// lambda takes unsigned char because tolower is undefined for negative values, which bytes of
// non-ASCII text can be.
bool ThrottledDbSyncService::isNetworkFailureText(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"network", "connection", "timeout", "socket", "http"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

// With the last start 100 s ago an ordinary request waits 500 s; with 599.9 s passed, the 100 ms
// left are raised to 200 ms. Rounding up keeps the timer from firing before the window ends.
milliseconds ThrottledDbSyncService::delayFor(bool immediate) const {
  if (immediate) return kImmediateDelay;
  if (!_lastStart) return kOrdinaryDelay;
  const auto passed = AppClock::now().difference(*_lastStart);
  if (passed >= kThrottleWindow) return kOrdinaryDelay;
  return std::max(kOrdinaryDelay, std::chrono::ceil<milliseconds>(kThrottleWindow - passed));
}

void ThrottledDbSyncService::requestSync(bool immediate) {
  auto& log = Global::logger();
  ++_requestCount;
  if (_suspendCount > 0) {
    _pendingWhileSuspended = true;
    log.d("⏸️ 同步已暂停（导入中），记录待同步请求" + countText(_requestCount));
    return;
  }
  if (_scheduled && !immediate) {
    log.d("⏳ 同步任务已安排，忽略此次请求" + countText(_requestCount));
    return;
  }
  const milliseconds delay = delayFor(immediate);
  _timer.cancel();
  // Stays true after the timer fires until endRun, which is how ordinary requests during a run get
  // ignored; _timerPending covers only the wait for the timer.
  _scheduled = true;
  _timerPending = true;
  log.d("📅 " + std::to_string(delay.count()) + "ms 后开始数据库同步" + (immediate ? " (立即)" : "") +
        countText(_requestCount));
  _timer = _c.scheduler->callAfter(delay, [this] { onTimer(); });
}

void ThrottledDbSyncService::onTimer() {
  _timerPending = false;
  // Outside the requester's error scope: what leaves the run reaches the uncaught-error handler.
  engine::detach(run());
}

Task<void> ThrottledDbSyncService::run() {
  auto& log = Global::logger();
  // Reached when an immediate request's timer fires during a run. Several of them set the same
  // flag and so lead to one follow-up.
  if (_running) {
    _rerun = true;
    log.d("🔁 同步进行中，本次结束后再同步一次");
    co_return;
  }
  _running = true;
  _rerun = false;
  _timer.cancel();
  _timerPending = false;
  const DateTime start = AppClock::now();
  log.i("🚀 开始执行数据库同步");

  if (_suspendCount > 0) {
    _pendingWhileSuspended = true;
    log.i("⏸️ 同步已暂停，跳过本次同步");
    endRun(SyncResult{SyncOutcome::suspended, ""});
    co_return;
  }
  if (!co_await _c.isConnected()) {
    log.i("🌐 无网络连接，跳过本次同步");
    endRun(SyncResult{SyncOutcome::noConnection, ""});
    co_return;
  }

  // Set only once connected, so a run skipped for suspension or a missing network uses up no
  // throttle window.
  _lastStart = start;
  std::exception_ptr failure;
  try {
    co_await _c.runSync();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    log.i("✅ 数据库同步操作完成，耗时: " + std::to_string(msSince(start)) + "ms");
    endRun(SyncResult{SyncOutcome::success, ""});
    co_return;
  }

  const std::string text = engine::describeError(failure);
  log.e("❌ 数据库同步操作失败，耗时: " + std::to_string(msSince(start)) + "ms, 错误: " + text, failure);
  log.e("错误堆栈: " + engine::currentStackTrace());
  bool core = false;
  try {
    std::rethrow_exception(failure);
  } catch (const SyncCoreException& e) {
    core = true;
    if (_c.showCoreDataDialog) _c.showCoreDataDialog(coreDataDialogContentOf(e));
  } catch (...) {
    handleFailure(text);
  }
  // Must precede the rethrow: otherwise _running would stay set, blocking later runs, and the
  // waiters would never complete.
  endRun(SyncResult{SyncOutcome::failed, ErrorHandler::userMessageOf(failure)});
  if (core) std::rethrow_exception(failure);
}

// Runs before endRun, so a follow-up requested there already gets the shorter wait. For a request
// 10 s after the failed start, 40 s count as passed and the delay is 560 s instead of 590 s.
void ThrottledDbSyncService::handleFailure(const std::string& text) {
  auto& log = Global::logger();
  if (!isNetworkFailureText(text)) {
    log.w("⚠️ 同步失败（非网络错误）: " + text);
    return;
  }
  log.w("⚠️ 网络错误导致同步失败，缩短下次同步等待: " + text);
  if (_lastStart) _lastStart = _lastStart->subtract(kNetworkFailureAllowance);
}

void ThrottledDbSyncService::endRun(const SyncResult& result) {
  _running = false;
  // A timer of an immediate request that outlived the run still stands for a pending run.
  _scheduled = _timerPending;
  releaseWaiters(result);
  // The follow-up is an ordinary request: after a successful run that took 5 s it waits about 595
  // s. If a timer is still pending, _scheduled is true and that timer serves instead.
  if (_rerun) {
    _rerun = false;
    Global::logger().d("🔁 执行同步期间有新的请求，再安排一次同步");
    requestSync(false);
  }
}

void ThrottledDbSyncService::releaseWaiters(const SyncResult& result) {
  // The list is emptied first, so a waiter added while these complete is kept for a later result.
  for (auto& waiter : std::exchange(_waiters, {})) waiter.complete(result);
}

Task<SyncResult> ThrottledDbSyncService::requestSyncAndWait(bool immediate) {
  Completion<SyncResult> handle;
  _waiters.push_back(handle);
  requestSync(immediate);
  // Neither a timer nor a run is left to complete the handle, so it is taken out of the list and
  // completed here, once.
  if (!_timerPending && !_running) {
    std::erase_if(_waiters, [&](const Completion<SyncResult>& w) { return w.token() == handle.token(); });
    handle.complete(SyncResult{SyncOutcome::suspended, ""});
  }
  co_return co_await handle.wait();
}

void ThrottledDbSyncService::suspend() {
  ++_suspendCount;
  _timer.cancel();
  _timerPending = false;
  _scheduled = false;
  // The run they waited for is dropped; a run that executes releases its waiters itself.
  if (!_running) releaseWaiters(SyncResult{SyncOutcome::suspended, ""});
  Global::logger().i("⏸️ 暂停数据库同步: suspendCount=" + std::to_string(_suspendCount));
}

Task<void> ThrottledDbSyncService::inOneTransactionWithoutSync(std::function<Task<void>()> work) {
  auto db = MyDatabase::instance();
  auto& sync = instance();
  sync.suspend();
  std::exception_ptr failure;
  try {
    co_await db->transaction(std::move(work));
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached on success and failure alike; a skipped resume would leave the count above zero and
  // hold back later syncs.
  sync.resume();
  if (failure) std::rethrow_exception(failure);
}

void ThrottledDbSyncService::resume() {
  // Stops at zero, so a resume() arriving after reset() cleared the count does no harm. With
  // nested pairs only the last one releases the noted request.
  if (_suspendCount > 0) --_suspendCount;
  Global::logger().i("▶️ 恢复数据库同步: suspendCount=" + std::to_string(_suspendCount));
  if (_suspendCount == 0 && _pendingWhileSuspended) {
    _pendingWhileSuspended = false;
    requestSync(false);
  }
}

void ThrottledDbSyncService::reset() {
  _timer.cancel();
  _timerPending = false;
  _scheduled = false;
  _rerun = false;
  _pendingWhileSuspended = false;
  _suspendCount = 0;
  releaseWaiters(SyncResult{SyncOutcome::failed, "同步已重置"});
  Global::logger().i("🔄 同步服务已重置");
}

}  // namespace vokra

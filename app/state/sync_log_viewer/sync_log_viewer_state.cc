/*
 * Turns stored sync runs into the texts, icons and colours of the sync screen, and drives its
 * reloads, deletions and hand-started sync. The list is replaced in loadLogs() alone: start(), the
 * status listener, the deletions and manualSync() all go through it. pageGone() clears `_shown`,
 * which is tested again after awaits so that a late answer leaves the list alone. start() needs an
 * object already owned by a shared_ptr, since it takes weak_from_this() and its tasks take
 * shared_from_this().
 */
#include "app/state/sync_log_viewer/sync_log_viewer_state.h"

#include <cctype>
#include <cstdio>

#include "app/global.h"
#include "app/services/sync/network_util.h"
#include "app/services/sync/sync_log_service.h"
#include "app/services/toast_util.h"
#include "app/util/app_clock.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr const char* kOfflineMessage = "网络不可用，本次同步未执行";

// A null pointer means that the task ended normally, so there is nothing to report.
void reportDetached(std::exception_ptr e) {
  if (e) engine::reportUncaughtError(e);
}

}  // namespace

// 999 gives "999ms", 1000 gives "1.00s" and 61500 gives "61.50s": there is no minutes form.
std::string formatSyncDuration(std::optional<std::int64_t> ms) {
  if (!ms) return "-";
  if (*ms <= 999) return std::to_string(*ms) + "ms";
  char out[32];
  std::snprintf(out, sizeof out, "%.2fs", static_cast<double>(*ms) / 1000.0);
  return out;
}

std::string formatSyncShortTime(const DateTime& time) {
  const auto f = time.fields();
  char out[16];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", f.hour, f.minute, f.second);
  return out;
}

std::string formatSyncDateTime(const DateTime& time) {
  const auto f = time.fields();
  char out[40];
  std::snprintf(out, sizeof out, "%d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
  return out;
}

// The end time comes first because a run still going has no outcome yet, whatever its success flag
// holds.
SyncLogKind syncLogKindOf(const SyncLog& log) {
  if (!log.endTime) return SyncLogKind::running;
  if (log.success) return SyncLogKind::success;
  if (log.isWarning()) return SyncLogKind::warning;
  return SyncLogKind::failure;
}

// Failure leaves the switch for the last return, so a value outside the enum also gets the failure
// look.
SyncLogLook syncLogLookOf(SyncLogKind kind) {
  switch (kind) {
    case SyncLogKind::running: return {std::nullopt, "emblem-synchronizing-symbolic", "同步中..."};
    case SyncLogKind::success: return {Color(0xFF10B981), "cloud_done", "同步成功"};
    case SyncLogKind::warning: return {Color(0xFFF59E0B), "dialog-warning-symbolic", "同步异常"};
    case SyncLogKind::failure: break;
  }
  return {Color(0xFFEF4444), "cloud_off", "同步失败"};
}

SyncLogSheetTitle syncLogSheetTitleOf(SyncLogKind kind) {
  switch (kind) {
    case SyncLogKind::running: return {"同步中...", "进行中"};
    case SyncLogKind::success: return {"同步详情", "正常完成"};
    case SyncLogKind::warning: return {"同步异常", "部分告警"};
    case SyncLogKind::failure: break;
  }
  return {"同步失败", "连接中断"};
}

std::string formatSyncOperations(const SyncOperationCounts& operations) {
  std::string out;
  for (const auto& [operation, count] : operations) {
    if (!out.empty()) out += " · ";
    std::string upper = operation;
    // The cast to unsigned char is needed because toupper is undefined for a negative char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out += upper + ": " + std::to_string(count);
  }
  return out;
}

std::shared_ptr<SyncLogViewerState> SyncLogViewerState::create(Deps deps) {
  return std::shared_ptr<SyncLogViewerState>(new SyncLogViewerState(std::move(deps)));
}

SyncLogViewerState::SyncLogViewerState(Deps deps) : _d(std::move(deps)) {}

// newest() is null for an empty history, so it is tested before its end time is read.
bool SyncLogViewerState::busy() const {
  return _manualSyncing || _d.service->status.get() == SyncRunStatus::syncing || (newest() && !newest()->endTime);
}

void SyncLogViewerState::start() {
  engine::startTask(loadLogs(), &reportDetached);
  // The listener holds a weak pointer; a strong one would keep this state alive for as long as the
  // subscription stands.
  std::weak_ptr<SyncLogViewerState> weak = weak_from_this();
  _statusSub = _d.service->status.listen([weak](const SyncRunStatus&) {
    auto self = weak.lock();
    if (self && self->_shown) engine::startTask(self->loadLogs(), &reportDetached);
  });
}

void SyncLogViewerState::pageGone() {
  _shown = false;
  _statusSub.reset();
}

// A failed read is only logged: the earlier list and count stay, and the loading flag is still
// cleared so the page does not wait for ever.
Task<void> SyncLogViewerState::loadLogs() {
  auto self = shared_from_this();
  _loading = true;
  changed();
  try {
    auto logs = co_await _d.service->getRecentLogs();
    if (!_shown) co_return;
    // The size is taken before the move empties `logs`.
    _count = logs.size();
    _logs = std::move(logs);
  } catch (...) {
    Global::logger().e("加载同步日志失败: " + engine::describeError(std::current_exception()));
  }
  if (!_shown) co_return;
  _loading = false;
  changed();
}

Task<void> SyncLogViewerState::manualSync() {
  auto self = shared_from_this();
  if (_manualSyncing) co_return;
  const bool connected = co_await _d.isConnected();
  if (!_shown) co_return;
  if (!connected) {
    // An offline press is still recorded, as a run that is started and failed at once, so the
    // history shows the attempt.
    const std::string id = co_await _d.service->startSync(std::nullopt, std::nullopt);
    co_await _d.service->failSync(id, kOfflineMessage);
    if (!_shown) co_return;
    co_await loadLogs();
    if (_shown) ToastUtil::error(kOfflineMessage);
    co_return;
  }
  _manualSyncing = true;
  changed();
  // Taken before the request, so a run started by this press cannot be older. With a press at
  // 10:00:05, a newest success from 09:30:00 shows no success toast.
  const DateTime pressed = AppClock::now();
  bool failed = false;
  try {
    ToastUtil::info("正在同步...");
    const SyncResult result = co_await _d.requestSyncAndWait();
    if (_shown) {
      co_await loadLogs();
      // A suspended or skipped request ends at once; an older success must not claim this press.
      const SyncLog* top = newest();
      if (_shown && result.ok() && top && top->success && top->startTime >= pressed) ToastUtil::success("同步成功");
    }
  } catch (...) {
    Global::logger().e("手动同步失败", std::current_exception());
    failed = true;
  }
  // The reload waits until here because a catch block cannot contain co_await; the flag carries
  // the failure out.
  if (failed && _shown) co_await loadLogs();
  _manualSyncing = false;
  if (_shown) changed();
}

// The reload is started on its own, so the deletion ends without waiting for the new list. A
// failed deletion is logged and the list stays.
Task<void> SyncLogViewerState::deleteLog(std::string id) {
  auto self = shared_from_this();
  try {
    co_await _d.service->deleteLog(id);
    if (!_shown) co_return;
    ToastUtil::success("删除成功");
    engine::startTask(loadLogs(), &reportDetached);
  } catch (...) {
    Global::logger().e("删除失败: " + engine::describeError(std::current_exception()));
  }
}

Task<void> SyncLogViewerState::deleteAllLogs() {
  auto self = shared_from_this();
  try {
    // With no dialog set the answer counts as a refusal, and nothing is cleared.
    const bool confirmed = _d.confirmClearAll ? co_await _d.confirmClearAll() : false;
    if (!confirmed || !_shown) co_return;
    co_await _d.service->clearAllLogs();
    if (!_shown) co_return;
    ToastUtil::success("已删除所有同步日志");
    engine::startTask(loadLogs(), &reportDetached);
  } catch (...) {
    Global::logger().e("删除失败: " + engine::describeError(std::current_exception()));
  }
}

}  // namespace vokra

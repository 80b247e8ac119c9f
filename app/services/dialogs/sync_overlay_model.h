#pragma once
// The sync progress overlay's state: when the wait started, when the sync last moved, and the texts
// of its card. The card itself is app/widget/sync_progress_overlay.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/sync/sync_status.h"
#include "app/util/date_time.h"
#include "app/util/scheduler.h"
#include "engine/observable.h"

namespace vokra {

namespace sync_overlay {
// "1023 B", "1.0 KB", "10 KB", "1.46 MB", "15.0 MB", "1.00 GB".
std::string formatBytes(std::int64_t bytes);
// Digits with "," before every complete group of three from the right.
std::string formatCount(std::int64_t n);
// "0:07", "59:59" below an hour, "1 小时 5 分" from there on.
std::string formatElapsed(std::chrono::seconds elapsed);
// What the learner reads for a sync stage.
std::string_view phaseLabel(std::string_view stage);
// The hint once the sync has not moved for 45 s or more.
std::optional<std::string> stallHint(std::chrono::seconds sinceLastChange);
// "已上传记录" while uploading, "已处理记录" otherwise.
std::string_view recordsCaption(std::string_view stage);
// done ÷ total clamped to 0..1; absent (a running bar) when total is 0 or less.
std::optional<double> recordsFraction(std::int64_t done, std::int64_t total);
}  // namespace sync_overlay

// What the syncing card shows now.
struct SyncOverlayContent {
  std::optional<std::string> bytesText;   // absent: "正在等待云端响应…"
  std::optional<std::string> recordsText;  // "done / total"; absent: a running bar, no row
  std::string recordsCaption;
  std::optional<double> recordsFraction;
  std::string stageLabel;
  std::string elapsedText;
  std::optional<std::string> stallHint;
};

class SyncOverlayState {
 public:
  // Subscribes to both values and starts the one-second tick.
  explicit SyncOverlayState(SyncStatus& status, bool isSyncing = false, Scheduler& scheduler = Scheduler::mainLoop());
  SyncOverlayState(const SyncOverlayState&) = delete;
  SyncOverlayState& operator=(const SyncOverlayState&) = delete;

  bool isSyncing() const { return _isSyncing; }
  // Turning it on restarts the elapsed time and the stall count; turning it off changes neither.
  void setSyncing(bool syncing);
  SyncOverlayContent content() const;

  // Each tick, each change of the sync's values and each switch of the mode.
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }
  // Tests: what a tick of the timer does.
  void tick() { _changed.emit(); }

 private:
  void onProgressChanged();
  void scheduleTick();

  SyncStatus& _status;
  Scheduler& _scheduler;
  bool _isSyncing;
  DateTime _startTime;
  DateTime _lastChange;
  engine::Signal<> _changed;
  engine::Subscription _progressSub;
  engine::Subscription _bytesSub;
  ScheduledCall _ticker;
};

}  // namespace vokra

#pragma once
// The learner's cloud-sync screen ("云同步"): the sync history kept on the device, newest first, with
// the state of the last run, deletion of one run or of all, and a sync started by hand. Every change
// of the history service's status notifier reloads the list, so runs started anywhere show at their
// start and at their end. Nothing but the history is changed here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/sync/sync_log.h"
#include "app/services/sync/sync_status.h"
#include "app/theme/app_theme.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class SyncLogService;

// "-" without a value, "<n>ms" up to 999 ms, else seconds with two decimals and "s".
std::string formatSyncDuration(std::optional<std::int64_t> ms);
// "HH:mm:ss" of the stored local time.
std::string formatSyncShortTime(const DateTime& time);
// "yyyy-MM-dd HH:mm:ss" of the stored local time.
std::string formatSyncDateTime(const DateTime& time);

enum class SyncLogKind { running, success, warning, failure };
// Tested in this order: no end time, success, warning, anything else.
SyncLogKind syncLogKindOf(const SyncLog& log);

struct SyncLogLook {
  std::optional<Color> colour;  // none: the theme's accent
  const char* icon;             // a GTK icon name, or one of the app's line icons
  const char* label;            // the card's label
};
SyncLogLook syncLogLookOf(SyncLogKind kind);

// The detail sheet's title and badge of a finished run (a running one reads as a failure would not:
// it gets "同步中..." and the accent).
struct SyncLogSheetTitle {
  const char* title;
  const char* badge;
};
SyncLogSheetTitle syncLogSheetTitleOf(SyncLogKind kind);

// "INSERT: 3 · UPDATE: 1": each operation upper-cased with its count, in the order counted.
std::string formatSyncOperations(const SyncOperationCounts& operations);

class SyncLogViewerState : public std::enable_shared_from_this<SyncLogViewerState> {
 public:
  struct Deps {
    SyncLogService* service = nullptr;
    std::function<Task<bool>()> isConnected;
    std::function<Task<SyncResult>()> requestSyncAndWait;
    // The clear-all dialog: true only for "确认清空".
    std::function<Task<bool>()> confirmClearAll;
  };

  static std::shared_ptr<SyncLogViewerState> create(Deps deps);

  const std::vector<SyncLog>& logs() const { return _logs; }
  bool loading() const { return _loading; }
  std::size_t shownCount() const { return _count; }
  bool manualSyncing() const { return _manualSyncing; }
  const SyncLog* newest() const { return _logs.empty() ? nullptr : &_logs.front(); }
  // The manual flag, a run the notifier reports, or a newest run without an end.
  bool busy() const;

  void setConfirmClearAll(std::function<Task<bool>()> fn) { _d.confirmClearAll = std::move(fn); }

  // Starts the first load and follows the status notifier.
  void start();
  Task<void> loadLogs();
  Task<void> manualSync();
  Task<void> deleteLog(std::string id);
  Task<void> deleteAllLogs();

  // The page has gone: later answers change nothing and show no toast.
  void pageGone();
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  explicit SyncLogViewerState(Deps deps);
  void changed() { _changed.emit(); }

  Deps _d;
  std::vector<SyncLog> _logs;
  bool _loading = true;
  std::size_t _count = 0;
  bool _manualSyncing = false;
  bool _shown = true;
  engine::Subscription _statusSub;
  engine::Signal<> _changed;
};

}  // namespace vokra

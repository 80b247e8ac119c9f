#pragma once
// What the user-data sync tells the screens while it runs, and how a screen asks for a sync and
// learns how it ended. The sync fills both in: it publishes its progress here and installs the
// requester at start-up. Until then the values stay at rest and a requested sync reports that it
// could not run.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// The sync's current stage and, for the stages that count records, how many of how many are done.
struct SyncProgress {
  std::string stage;  // empty while no sync runs
  std::int64_t done = 0;
  std::int64_t total = 0;
  bool operator==(const SyncProgress&) const = default;
};

// The process-wide progress values; both notify only on a change.
class SyncStatus {
 public:
  static SyncStatus& instance();

  engine::Observable<SyncProgress> progress;
  // Bytes the log downloads of the current sync have received; 0 when a sync starts.
  engine::Observable<std::int64_t> receivedBytes{0};
};

enum class SyncOutcome { success, failed, noConnection, suspended };

struct SyncResult {
  SyncOutcome outcome = SyncOutcome::failed;
  std::string error;  // the failure's text; empty on success
  bool ok() const { return outcome == SyncOutcome::success; }
};

class SyncRequester {
 public:
  virtual ~SyncRequester() = default;
  // Requests a sync (started soon when `immediate`) and completes when it has ended.
  virtual Task<SyncResult> requestSyncAndWait(bool immediate) = 0;

  static void install(std::shared_ptr<SyncRequester> requester);
  // The installed requester; null while there is none.
  static std::shared_ptr<SyncRequester> current();
  // On the installed requester; without one a sync is not possible and the result says so.
  static Task<SyncResult> requestAndWait(bool immediate);
};

// The text after "备份失败: " for a sync that did not succeed.
std::string describeSyncFailure(const SyncResult& result);

}  // namespace vokra

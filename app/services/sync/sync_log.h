#pragma once
// One run of the sync driver as the sync history keeps it. Its JSON object always carries all 14
// keys, nulls included and in the field order below, so that the history's viewer and older readers
// see one shape; reading needs only "id", "startTime" and "success".

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/util/date_time.h"

namespace vokra {

// Operation → number of change logs, in the order the operations were first counted.
using SyncOperationCounts = std::vector<std::pair<std::string, std::int64_t>>;
// Local table name → its operations, in the order the tables were first counted: the history keeps and
// shows them as the run met them.
using SyncDetails = std::vector<std::pair<std::string, SyncOperationCounts>>;
// Adds n to (table, operation); a table or operation not counted yet goes last.
void addSyncCount(SyncDetails& details, const std::string& table, const std::string& operation, std::int64_t n = 1);
// Adds every count of `more`, in its order.
void addSyncCounts(SyncDetails& details, const SyncDetails& more);

struct SyncLog {
  std::string id;
  DateTime startTime = DateTime::fromMicrosecondsSinceEpoch(0);
  std::optional<DateTime> endTime;
  std::optional<std::int64_t> durationMs;
  bool success = false;
  std::optional<std::string> errorMessage;
  std::optional<std::int64_t> uploadCount;
  std::optional<std::int64_t> downloadCount;
  std::optional<SyncDetails> uploadDetails;
  std::optional<SyncDetails> downloadDetails;
  std::optional<std::string> userId;
  std::optional<std::int64_t> dbVersion;
  std::optional<std::int64_t> sysDbVersion;
  std::optional<std::string> appVersion;

  // A failure the next run repairs by itself: the viewer shows it as a warning.
  bool isWarning() const;

  nlohmann::ordered_json toJson() const;
  // Throws on a value that is not an object or lacks "id", "startTime" or "success".
  static SyncLog fromJson(const nlohmann::ordered_json& json);
  // "SyncLog(id: …, startTime: …, success: …, isWarning: …, …)".
  std::string toString() const;

  bool operator==(const SyncLog&) const = default;
};

// The status the Me page and the log viewer show.
enum class SyncRunStatus { idle, syncing, failed };
// "SyncStatus.idle", "SyncStatus.syncing", "SyncStatus.failed".
std::string toString(SyncRunStatus status);

}  // namespace vokra

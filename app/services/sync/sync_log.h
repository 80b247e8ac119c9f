#pragma once
// One run of the sync driver as the sync history keeps it. Its JSON object always carries all 14
// keys, nulls included, so that the history's viewer and older readers see one shape; reading needs
// only "id", "startTime" and "success".

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "app/util/date_time.h"

namespace vokra {

// Local table name → operation → number of change logs.
using SyncDetails = std::map<std::string, std::map<std::string, std::int64_t>>;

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

  nlohmann::json toJson() const;
  // Throws on a value that is not an object or lacks "id", "startTime" or "success".
  static SyncLog fromJson(const nlohmann::json& json);
  // "SyncLog(id: …, startTime: …, success: …, isWarning: …, …)".
  std::string toString() const;

  bool operator==(const SyncLog&) const = default;
};

// The status the Me page and the log viewer show.
enum class SyncRunStatus { idle, syncing, failed };
// "SyncStatus.idle", "SyncStatus.syncing", "SyncStatus.failed".
std::string toString(SyncRunStatus status);

}  // namespace vokra

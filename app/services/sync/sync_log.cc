/*
 * Turns sync history records into JSON and back, and keeps the tallies of operations per table
 * that those records carry. Writing passes optionals through helpers that emit an explicit null;
 * reading goes through one lookup that treats a null and an absent key alike, so an unset field
 * comes back unset. Tallies are vectors of pairs and the JSON type keeps insertion order, so
 * first-counted order survives storage. The functions share no state, and malformed input is
 * reported by exceptions, which the history service catches.
 */
#include "app/services/sync/sync_log.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>

namespace vokra {

namespace {

using SyncJson = nlohmann::ordered_json;

template <class T>
SyncJson orNull(const std::optional<T>& v) {
  return v ? SyncJson(*v) : SyncJson(nullptr);
}

SyncJson timeOrNull(const std::optional<DateTime>& t) { return t ? SyncJson(t->toIso8601String()) : SyncJson(nullptr); }

// The pointer refers into `j`, so it must not outlive the object passed in.
const SyncJson* field(const SyncJson& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::int64_t> intField(const SyncJson& j, const char* key) {
  const SyncJson* v = field(j, key);
  if (!v) return std::nullopt;
  if (v->is_number_integer() || v->is_number_unsigned()) return v->get<std::int64_t>();
  // A fractional number is cut toward zero, so 12.9 reads as 12.
  if (v->is_number()) return static_cast<std::int64_t>(v->get<double>());
  throw std::invalid_argument(std::string("SyncLog: ") + key + " is not a number");
}

std::optional<std::string> textField(const SyncJson& j, const char* key) {
  const SyncJson* v = field(j, key);
  return v ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

// An empty object gives an engaged but empty tally, distinct from the nullopt of a null or absent
// key.
std::optional<SyncDetails> detailsField(const SyncJson& j, const char* key) {
  const SyncJson* v = field(j, key);
  if (!v) return std::nullopt;
  SyncDetails details;
  for (const auto& [table, ops] : v->items())
    for (const auto& [op, n] : ops.items()) addSyncCount(details, table, op, n.get<std::int64_t>());
  return details;
}

SyncJson detailsJson(const SyncDetails& details) {
  SyncJson out = SyncJson::object();
  for (const auto& [table, ops] : details) {
    // Assigning an object first makes a table without operations print as {} instead of null. The
    // reference is used only within this pass, because adding the next table may move the stored
    // elements.
    SyncJson& counts = out[table] = SyncJson::object();
    for (const auto& [op, n] : ops) counts[op] = n;
  }
  return out;
}

SyncJson detailsOrNull(const std::optional<SyncDetails>& v) { return v ? detailsJson(*v) : SyncJson(nullptr); }

template <class T>
std::string shown(const std::optional<T>& v) {
  if (!v) return "null";
  // The branches must be `if constexpr`: std::to_string does not compile for a string or a tally.
  if constexpr (std::is_same_v<T, std::string>) {
    return *v;
  } else if constexpr (std::is_same_v<T, SyncDetails>) {
    return detailsJson(*v).dump();
  } else {
    return std::to_string(*v);
  }
}

}  // namespace

// Starting empty, adding (a, x, 2), (a, y, 1) and (a, x, 3) leaves one table a with x = 5 and y =
// 1, in that order.
void addSyncCount(SyncDetails& details, const std::string& table, const std::string& operation, std::int64_t n) {
  auto t = std::find_if(details.begin(), details.end(), [&](const auto& entry) { return entry.first == table; });
  // Insertion may reallocate the vector, so `t` is taken from its return value.
  if (t == details.end()) t = details.insert(details.end(), {table, {}});
  auto& ops = t->second;
  auto o = std::find_if(ops.begin(), ops.end(), [&](const auto& entry) { return entry.first == operation; });
  if (o == ops.end()) {
    ops.emplace_back(operation, n);
  } else {
    o->second += n;
  }
}

void addSyncCounts(SyncDetails& details, const SyncDetails& more) {
  for (const auto& [table, ops] : more)
    for (const auto& [op, n] : ops) addSyncCount(details, table, op, n);
}

bool SyncLog::isWarning() const {
  // The match is on the wording of the stored message, so rewording the messages that contain this
  // phrase would turn their warnings into plain failures.
  return !success && errorMessage && errorMessage->find("下次同步时自动修复") != std::string::npos;
}

SyncJson SyncLog::toJson() const {
  return SyncJson{{"id", id},
              {"startTime", startTime.toIso8601String()},
              {"endTime", timeOrNull(endTime)},
              {"durationMs", orNull(durationMs)},
              {"success", success},
              {"errorMessage", orNull(errorMessage)},
              {"uploadCount", orNull(uploadCount)},
              {"downloadCount", orNull(downloadCount)},
              {"uploadDetails", detailsOrNull(uploadDetails)},
              {"downloadDetails", detailsOrNull(downloadDetails)},
              {"userId", orNull(userId)},
              {"dbVersion", orNull(dbVersion)},
              {"sysDbVersion", orNull(sysDbVersion)},
              {"appVersion", orNull(appVersion)}};
}

SyncLog SyncLog::fromJson(const SyncJson& j) {
  if (!j.is_object()) throw std::invalid_argument("SyncLog: not an object");
  // Checked before any conversion, so a required key holding null is reported as missing by name.
  // A value of the wrong type still throws, from the conversions below.
  for (const char* key : {"id", "startTime", "success"})
    if (!field(j, key)) throw std::invalid_argument(std::string("SyncLog: missing ") + key);
  SyncLog log;
  log.id = j.at("id").get<std::string>();
  log.startTime = DateTime::parse(j.at("startTime").get<std::string>());
  if (auto end = textField(j, "endTime")) log.endTime = DateTime::parse(*end);
  log.durationMs = intField(j, "durationMs");
  log.success = j.at("success").get<bool>();
  log.errorMessage = textField(j, "errorMessage");
  log.uploadCount = intField(j, "uploadCount");
  log.downloadCount = intField(j, "downloadCount");
  log.uploadDetails = detailsField(j, "uploadDetails");
  log.downloadDetails = detailsField(j, "downloadDetails");
  log.userId = textField(j, "userId");
  log.dbVersion = intField(j, "dbVersion");
  log.sysDbVersion = intField(j, "sysDbVersion");
  log.appVersion = textField(j, "appVersion");
  return log;
}

// Leaves out endTime, errorMessage and userId.
std::string SyncLog::toString() const {
  return "SyncLog(id: " + id + ", startTime: " + startTime.toIso8601String() +
         ", success: " + (success ? "true" : "false") + ", isWarning: " + (isWarning() ? "true" : "false") +
         ", durationMs: " + shown(durationMs) + ", upload: " + shown(uploadCount) + ", download: " +
         shown(downloadCount) + ", dbVersion: " + shown(dbVersion) + ", sysDbVersion: " + shown(sysDbVersion) +
         ", appVersion: " + shown(appVersion) + ", uploadDetails: " + shown(uploadDetails) +
         ", downloadDetails: " + shown(downloadDetails) + ")";
}

std::string toString(SyncRunStatus status) {
  switch (status) {
    case SyncRunStatus::idle: return "SyncStatus.idle";
    case SyncRunStatus::syncing: return "SyncStatus.syncing";
    case SyncRunStatus::failed: return "SyncStatus.failed";
  }
  // Reached only by a value outside the three enumerators, such as a cast integer.
  return "SyncStatus.idle";
}

}  // namespace vokra

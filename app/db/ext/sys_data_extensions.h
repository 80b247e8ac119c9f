#pragma once
// The version of the published content held on this device, and the embedding projection.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/table/column.h"
#include "app/db/tables/sys_data.h"
#include "engine/async/task.h"

namespace SQLite {
class Database;
}

namespace vokra {

inline constexpr std::string_view kSysDbVersionRowId = "singleton";
inline constexpr std::string_view kLatestProjectionId = "latest";

std::optional<SysDbVersionData> readSysDbVersion(SQLite::Database& db);
// The local system-data version: 0 without a row.
std::int64_t localSysDbVersion(SQLite::Database& db);

// Server names of the system tables the device lacks, in the order the server is told: "dict" when no
// book is owned by the system user, then each of the other system tables that has no row at all.
std::vector<std::string> findMissingSystemTables(SQLite::Database& db);

// Records the server's version after a fetch was applied: the create time of an existing row is kept.
void saveSysDbVersion(SQLite::Database& db, std::int64_t serverVersion, const DateTime& now);

// The two server steps of a system-data sync, as the sync provides them.
class SysDataVersionSource {
 public:
  virtual ~SysDataVersionSource() = default;
  // The server's current version; none when the server refuses.
  virtual Task<std::optional<std::int64_t>> fetchServerVersion() = 0;
  // Fetches the change log from `fromVersion` (adding the named tables in full) and applies it; false
  // when the server refuses.
  virtual Task<bool> fetchAndApply(std::int64_t fromVersion, std::vector<std::string> missingTables) = 0;
};

enum class SysDataVersionOutcome {
  serverRefused,  // no server version: nothing changed
  upToDate,       // equal versions and nothing missing (or nothing held yet): nothing fetched
  fetchRefused,   // the change log was refused: the row is untouched
  updated,        // applied, and the row holds the server's version
};

// Compares the local and the server version, fetches and applies what is missing, then stores the
// server's version (also when it is lower than the stored one).
Task<SysDataVersionOutcome> advanceSysDataVersion(SQLite::Database& db, SysDataVersionSource& source,
                                                  std::function<DateTime()> now);

// The linear projection of a 2048-bit embedding signature to three dimensions.
struct PcaProjection {
  static constexpr std::size_t kBits = 2048;
  static constexpr std::size_t kSignatureBytes = kBits / 8;

  std::vector<double> mean;                         // entry i: mean of bit i
  std::vector<std::array<double, 3>> components;    // row i: weights of bit i for x, y, z

  // 2048 zero means and rows: every signature lands on the origin.
  static PcaProjection zero();
  // Reads "mean" and "components" of the configuration text; none when the text is not JSON or either
  // key is missing or holds anything but numbers (then `error` says why).
  static std::optional<PcaProjection> parse(std::string_view configJson, std::string* error = nullptr);

  // Bit i is bit (i mod 8) of byte (i div 8), least significant first. A signature shorter than 256
  // bytes projects to the origin; missing means, rows or weights count as 0.
  std::array<double, 3> project(const db::Bytes& signature) const;
};

}  // namespace vokra

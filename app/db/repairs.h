#pragma once
// The repairs that run at every open of the file, after creation or upgrade: the connection settings
// again, the once-per-file audit backfill, the study-step scope check and the FSRS difficulty fix. None
// of them makes the open fail; each logs its own failure. Two of them are also upgrade steps.

#include <cstdint>
#include <string_view>

namespace SQLite {
class Database;
}

namespace vokra {

class Migrator;

class DbRepairs {
 public:
  static constexpr std::int64_t kAuditDefault = 946656000;  // 2000-01-01 00:00 at UTC+8
  static constexpr const char* kAuditMarker = "audit_columns_backfilled_v42";

  // All of them, in order.
  static void beforeOpen(Migrator& m);

  // The three study-step groups; nothing when the table has its scope column already.
  static void migrateFromV48ToV49UserStudyStepsThreeGroup(Migrator& m);
  static void fixIllegalLearningWordDifficulty(Migrator& m);

  // Adds a missing audit column (INTEGER NOT NULL DEFAULT the audit default); false when it is there.
  static bool addAuditColumn(const Migrator& m, std::string_view table, std::string_view column);
  // NULL, '' or 0 in one audit column become the audit default; returns the changed rows.
  static int repairAuditColumn(SQLite::Database& db, std::string_view table, std::string_view column);

 private:
  // Once per file (the marker row says it ran): the empty audit times of every table the registry
  // names for it become the audit default. Skipped without local_params.
  static void _backfillAllAuditColumns(Migrator& m);
  // A study-step table without its scope column (a file restored from an older copy) is converted to
  // the three groups.
  static void _ensureUserStudyStepsHasScope(Migrator& m);
};

}  // namespace vokra

#pragma once
// The schema upgrade steps: what brings a file written by an older release to the current schema.
//
// The steps run inside the caller's single upgrade transaction and never store a version; the caller
// sets user_version when every step has run. A step that aborts throws, and the caller rolls the whole
// upgrade back. Steps whose failure is tolerated log it and go on. Columns and tables are created with
// their current definitions (app/db/tables/); a column that is already there counts as added.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/async/task.h"

namespace SQLite {
class Database;
}

namespace vokra {

namespace db {
struct TableInfo;
}

// One upgrade step: it runs when the stored version is below `below`.
struct SchemaUpgradeStep {
  int below;
  const char* name;
  void (*run)(SQLite::Database& db);
  // Set instead of `run` for a step that waits for other work.
  Task<void> (*runAsync)(SQLite::Database& db) = nullptr;
};

// Every step, in the order they run (ascending thresholds).
const std::vector<SchemaUpgradeStep>& schemaUpgradeSteps();

// Runs, in ascending order, every step whose threshold is above `fromVersion`, on the connection being
// opened. A version at or above the current one runs nothing.
Task<void> runUpgradeSteps(SQLite::Database& db, int fromVersion);

// The repair of duplicated learning logs that the upgrade to 57 runs on the connection being upgraded,
// inside a savepoint of its own. The synchronisation installs it; without one the step does nothing.
using DuplicateLearningLogRepair = std::function<Task<void>(SQLite::Database& db)>;
void setDuplicateLearningLogRepair(DuplicateLearningLogRepair repair);

// The three study-step groups: turns the single-list user_study_steps into the table with scope and
// group. Does nothing when the table has a scope column already. Throws on failure, having undone its
// own changes. Also the repair for a file at the current version restored from an older copy.
void migrateUserStudyStepsToThreeGroups(SQLite::Database& db);

// Mends FSRS difficulties that the scheduler cannot use; logs a warning instead of failing. Also a
// repair run at every open.
void fixIllegalLearningWordDifficulty(SQLite::Database& db);

// The current definition of a table by its SQL name; nullptr for a name the schema does not have.
const db::TableInfo* currentTableDefinition(std::string_view sqlName);
// Every table of the current schema.
std::vector<const db::TableInfo*> currentSchemaTables();

}  // namespace vokra

#pragma once
// The schema upgrade steps: what brings a file written by an older release to the current schema.
//
// The steps run inside the single upgrade transaction of the schema lifecycle and never store a
// version; the frame sets user_version when every step has run. A step that aborts throws, and the
// frame rolls the whole upgrade back. Steps whose failure is tolerated log it and go on. Every schema
// change goes through the Migrator, which creates tables and columns with their current definitions
// (app/db/tables/); a column that is already there counts as added.

#include <functional>
#include <vector>

#include "app/db/schema_lifecycle.h"
#include "engine/async/task.h"

namespace SQLite {
class Database;
}

namespace vokra {

// Every step, in the order they run (ascending thresholds).
const std::vector<UpgradeStep>& schemaUpgradeSteps();

// The repair of duplicated learning logs that the upgrade to 57 runs on the connection being upgraded,
// inside a savepoint of its own. The synchronisation installs it; without one the step does nothing.
using DuplicateLearningLogRepair = std::function<Task<void>(SQLite::Database& db)>;
void setDuplicateLearningLogRepair(DuplicateLearningLogRepair repair);

}  // namespace vokra

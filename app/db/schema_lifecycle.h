#pragma once
// What happens while a database file is opened: creation at the current version in an empty file, the
// atomic upgrade of an older one with a rebuild into a new file when it fails, then the repairs of
// every open (app/db/repairs.h). Creation, upgrade and rebuild each run in one transaction that ends by
// storing the version.

#include <functional>
#include <optional>
#include <vector>

#include "engine/async/task.h"

namespace SQLite {
class Database;
}

namespace vokra {

class Migrator;
class MyDatabase;

// One upgrade step: it runs when the stored version is below `below`. Steps run in ascending order
// inside the single upgrade transaction; a step that throws aborts the whole upgrade.
struct UpgradeStep {
  int below;
  const char* name;
  Task<void> (*run)(Migrator& migrator, MyDatabase& database);
};

// The connection of a database object while its file is being opened.
class OpeningConnection {
 public:
  virtual ~OpeningConnection() = default;
  virtual SQLite::Database& db() = 0;
  // Lets go of the file, so that it can be moved.
  virtual void closeFile() = 0;
  // Opens the file at the path again, through the object's opener.
  virtual void reopenFile() = 0;
};

class SchemaLifecycle {
 public:
  using Body = std::function<Task<void>(Migrator&, MyDatabase&)>;

  // Brings the file to the current version and runs the repairs. Off the UI thread a failed upgrade
  // never replaces the file.
  static Task<void> run(OpeningConnection& connection);

  // One transaction (BEGIN IMMEDIATE) that runs `body` and then stores `targetVersion`; rolled back
  // when anything fails. The body's own transactions nest as savepoints.
  static Task<void> migrateAtomically(SQLite::Database& db, int targetVersion, Body body);
  // The creation body: every table in schema order with its indexes, and the first row.
  static Task<void> initializeDatabaseSchema(Migrator& m, MyDatabase& database);
  // Every step above `from`, then the indexes the hot queries need.
  static Task<void> runUpgradeSteps(Migrator& m, MyDatabase& database, int from);

  // The upgrade steps in force: the upgrade-steps table unless a test put its own.
  static const std::vector<UpgradeStep>& upgradeSteps();
  static void setUpgradeStepsForTesting(std::optional<std::vector<UpgradeStep>> steps);
};

}  // namespace vokra

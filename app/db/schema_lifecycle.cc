#include "app/db/schema_lifecycle.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/db/backups.h"
#include "app/db/db.h"
#include "app/db/db_notices.h"
#include "app/db/migrator.h"
#include "app/db/repairs.h"
#include "app/db/sqlite_errors.h"
#include "app/db/table_registry.h"
#include "app/db/upgrade/schema_upgrades.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr int kVersion = MyDatabase::kSchemaVersion;


std::optional<std::vector<UpgradeStep>>& stepsOverride() {
  static std::optional<std::vector<UpgradeStep>> s;
  return s;
}

// Toasts wait until the open has handed control back to the loop.
void queueToast(DbNotices::Toast kind, std::string text) {
  engine::runNext([kind, text] { DbNotices::current()->toast(kind, text); });
}

void report(const std::string& details, const std::string& scene) { DbNotices::current()->reportFailure(details, scene); }

// The upgrade failed and was rolled back: the learner's file is moved aside (never dropped in place)
// and a new schema goes into a new file. When that fails too, the file is put back as it was.
Task<void> recreateDatabaseOnUpgradeFailure(OpeningConnection& connection, int fromVersion, std::exception_ptr failure) {
  const std::string text = engine::describeError(failure);
  const std::string type = errorTypeName(failure);
  const std::string brief = briefErrorText(text);
  const std::string version = DbNotices::appVersionText();
  appLogger().e("❌ 数据库升级失败，将删除所有表并重建: " + text, failure);
  DbNotices::current()->event("db_upgrade_failed", {{"from_version", std::int64_t{fromVersion}},
                                                    {"to_version", std::int64_t{kVersion}},
                                                    {"app_version", version},
                                                    {"error_type", type},
                                                    {"error", brief}});
  report("版本 " + std::to_string(fromVersion) + " → " + std::to_string(kVersion) + "\n错误=" + type + ": " + brief +
             "\n客户端版本=" + version,
         "升级失败删库重建");
  queueToast(DbNotices::Toast::info, "数据库升级失败，正在重建本地数据库...");

  const std::string path = connection.db().getFilename();
  std::optional<std::string> backup;
  std::exception_ptr rebuildFailure;
  try {
    if (!path.empty()) {
      connection.closeFile();
      backup = DbBackups::moveAside(path);
      appLogger().w("已移走升级失败的数据库文件: " + *backup);
      connection.reopenFile();
    }
    co_await SchemaLifecycle::migrateAtomically(connection.db(), kVersion, [](Migrator& m, MyDatabase& d) {
      m.dropAllTables();
      return SchemaLifecycle::initializeDatabaseSchema(m, d);
    });
  } catch (...) {
    rebuildFailure = std::current_exception();
  }
  if (!rebuildFailure) {
    queueToast(DbNotices::Toast::success, "本地数据库重建完成，请重新登录以同步数据");
    co_return;
  }

  const std::string rtext = engine::describeError(rebuildFailure);
  appLogger().e("❌ 重建数据库失败: " + rtext, rebuildFailure);
  report("错误=" + errorTypeName(rebuildFailure) + ": " + briefErrorText(rtext) + "\n" + engine::currentStackTrace(),
         "数据库重建失败");
  queueToast(DbNotices::Toast::error, "数据库重建失败，请重启应用");
  if (backup) {
    connection.closeFile();
    DbBackups::putBack(path, *backup);
  }
  std::rethrow_exception(rebuildFailure);
}

Task<void> upgradeOrRebuild(OpeningConnection& connection, int fromVersion) {
  std::exception_ptr failure;
  try {
    co_await SchemaLifecycle::migrateAtomically(connection.db(), kVersion, [fromVersion](Migrator& m, MyDatabase& d) {
      return SchemaLifecycle::runUpgradeSteps(m, d, fromVersion);
    });
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // A busy, locked, full or unreadable file says nothing about the upgrade: the file stays as it was
  // and the next open tries again. Off the UI thread the file is never replaced either.
  if (isTransientError(failure) || !MyDatabase::onUiThread()) {
    appLogger().e("❌ 数据库升级失败，保留数据库文件等待下次打开: " + engine::describeError(failure), failure);
    std::rethrow_exception(failure);
  }
  co_await recreateDatabaseOnUpgradeFailure(connection, fromVersion, failure);
}

}  // namespace

Task<void> SchemaLifecycle::run(OpeningConnection& connection) {
  const int version = connection.db().execAndGet("PRAGMA user_version").getInt();
  if (version == 0) {
    co_await migrateAtomically(connection.db(), kVersion, &initializeDatabaseSchema);
  } else if (version != kVersion) {
    co_await upgradeOrRebuild(connection, version);
  }
  Migrator m(connection.db());
  // A query index declared since the file reached this version is made once, by the app's own connection.
  if (MyDatabase::onUiThread()) m.ensureQueryIndexes();
  DbRepairs::beforeOpen(m);
}

Task<void> SchemaLifecycle::migrateAtomically(SQLite::Database& db, int targetVersion, Body body) {
  ScopedTransaction tx(db);
  Migrator m(db);
  MyDatabase borrowed(db);  // the body's own statements and nested transactions
  co_await body(m, borrowed);
  db.exec("PRAGMA user_version = " + std::to_string(targetVersion));
  tx.commit();
}

Task<void> SchemaLifecycle::initializeDatabaseSchema(Migrator& m, MyDatabase&) {
  for (const auto& table : schemaTables()) m.createTable(*table.info);
  SQLite::Statement st(m.database(), "INSERT INTO local_params (name, value, update_time) VALUES ('isDarkMode', 'false', ?)");
  st.bind(1, AppClock::now().microsecondsSinceEpoch() / 1000000);
  st.exec();
  co_return;
}

Task<void> SchemaLifecycle::runUpgradeSteps(Migrator& m, MyDatabase& database, int from) {
  for (const UpgradeStep& step : upgradeSteps()) {
    if (from >= step.below) continue;
    appLogger().d(std::string("执行升级步骤: ") + step.name);
    co_await step.run(m, database);
  }
  m.ensureQueryIndexes();
}

const std::vector<UpgradeStep>& SchemaLifecycle::upgradeSteps() {
  if (stepsOverride()) return *stepsOverride();
  return schemaUpgradeSteps();
}

void SchemaLifecycle::setUpgradeStepsForTesting(std::optional<std::vector<UpgradeStep>> steps) {
  const char* t = std::getenv("VOKRA_TEST");
  if (!t || std::string_view(t) != "1") throw std::logic_error("upgrade steps can only be replaced in tests");
  stepsOverride() = std::move(steps);
}

}  // namespace vokra

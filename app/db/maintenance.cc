#include "app/db/maintenance.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>

#include "app/db/backups.h"
#include "app/db/db.h"
#include "app/db/db_notices.h"
#include "app/db/migrator.h"
#include "app/db/repairs.h"
#include "app/db/sqlite_errors.h"
#include "app/db/table_registry.h"
#include "app/util/files.h"
#include "app/util/gzip.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"
#include "engine/binding.h"

namespace vokra {

namespace fs = std::filesystem;

namespace {

Logger& log() { return appLogger(); }

std::string errorText(std::exception_ptr e) { return engine::describeError(e); }

// The probe tables of the integrity check.
constexpr const char* kProbeTables[] = {"users",         "local_params",  "user_study_daily_stats",
                                        "learning_logs", "similar_words", "user_cow_dung_logs"};

// Whether a probe table lacks an audit column.
bool auditColumnMissing(SQLite::Database& db) {
  for (const char* t : kProbeTables) {
    try {
      SQLite::Statement st(db, std::string("SELECT create_time, update_time FROM ") + db::quoteIdentifier(t) + " LIMIT 1");
      st.executeStep();
    } catch (const std::exception& e) {
      const std::string_view what = e.what();
      if (what.find("no such column: create_time") != std::string_view::npos ||
          what.find("no such column: update_time") != std::string_view::npos) {
        return true;
      }
    }
  }
  return false;
}

// Repairs the audit columns of the probe tables in one transaction, ignoring failures.
Task<void> repairProbeTables(SQLite::Database* db) {
  for (const char* t : kProbeTables) {
    for (const char* c : {"create_time", "update_time"}) {
      try {
        DbRepairs::repairAuditColumn(*db, t, c);
      } catch (...) {
      }
    }
  }
  co_return;
}

// The sound branch of the integrity check: repairs in place, never wipes or reports.
Task<void> repairInPlace(MyDatabase& database) {
  try {
    SQLite::Database* c = co_await database.connection();
    if (auditColumnMissing(*c)) {
      log().w("检测到审计字段缺失，开始强制修复");
      DbMaintenance::_manuallyAddAuditColumns(*c);
      co_await database.transaction(&repairProbeTables, c);
    }
  } catch (...) {
    log().w("初始化强制修复失败: " + errorText(std::current_exception()));
  }
  log().d("数据库完整性检查完成");
}

}  // namespace

Task<void> DbMaintenance::initPrepopulatedDb(std::optional<std::string> assetFile) {
  try {
    const std::string path = co_await MyDatabase::getDbFilePath();
    if (fs::exists(path)) {
      log().d("数据库文件已存在，跳过预置数据库: " + path);
      co_return;
    }
    log().i("未找到数据库文件，部署预置数据库: " + path);
    const std::string asset =
        assetFile ? *assetFile : engine::Binding::ensureInitialized().assetsDir() + "/db/initial.sqlite.gz";
    std::string compressed;
    std::exception_ptr loadFailure;
    try {
      compressed = co_await engine::runInBackground([asset] { return files::readFile(asset); });
    } catch (...) {
      loadFailure = std::current_exception();
    }
    if (loadFailure) {
      log().d(std::string("未找到预置数据库资源(") + kAssetPath + ")，将使用空库初始化: " + errorText(loadFailure));
      co_return;
    }
    std::exception_ptr writeFailure;
    try {
      co_await engine::runInBackground([path, compressed] { files::writeFileAtomically(path, gunzip(compressed)); });
    } catch (...) {
      writeFailure = std::current_exception();
    }
    if (writeFailure) {
      log().e("❌ 部署预置数据库过程出错: " + errorText(writeFailure), writeFailure);
      co_return;
    }
    log().i("✅ 预置数据库已部署: " + path);
  } catch (...) {
    log().e("预置数据库检查流程异常: " + errorText(std::current_exception()), std::current_exception());
  }
}

Task<void> DbMaintenance::ensureDatabaseIntegrity() {
  try {
    auto db = MyDatabase::instance();
    std::optional<std::string> reason;
    std::exception_ptr cause;
    try {
      SQLite::Database* c = co_await db->connection();
      c->exec("SELECT 1");
    } catch (...) {
      cause = std::current_exception();
      reason = "open_failed:" + errorTypeName(cause);
    }

    bool sound = false;
    try {
      SQLite::Database* c = co_await db->connection();
      SQLite::Statement st(*c, "SELECT name FROM sqlite_master WHERE type='table' AND name='users'");
      sound = st.executeStep();
    } catch (...) {
      if (!reason) {
        cause = std::current_exception();
        reason = "probe_failed:" + errorTypeName(cause);
      }
      log().d("数据库完整性检查查询失败: " + errorText(std::current_exception()));
    }
    if (sound) {
      co_await repairInPlace(*db);
      co_return;
    }

    const std::string version = DbNotices::appVersionText();
    const std::string why = reason.value_or("users_table_missing");
    const std::string details = "原因=" + why + "\n客户端版本=" + version;
    // A busy, locked, full or unreadable file is not broken: report it and leave it for the next start.
    if (cause && !isCorruptionError(cause)) {
      log().w("数据库暂时无法读取，保留文件待下次启动重试: " + errorText(cause));
      DbNotices::current()->reportFailure(details, "完整性检查失败(保留数据库)");
      MyDatabase::closeDatabase();
      co_return;
    }

    log().w("数据库完整性检查失败，将重建数据库: " + why);
    DbNotices::current()->event("db_integrity_wipe", {{"app_version", version}, {"reason", why}});
    DbNotices::current()->reportFailure(details, "完整性检查失败删库重建");
    co_await MyDatabase::instance()->wipeAllTables(true);
    log().i("数据库完整性检查: 已重建数据库");
  } catch (...) {
    log().e("❌ 数据库完整性检查失败: " + errorText(std::current_exception()), std::current_exception());
  }
}

Task<void> DbMaintenance::clearFile(const std::string& path, bool keepCopy) {
  std::exception_ptr removeFailure;
  try {
    if (DbBackups::anyExists(path)) {
      if (keepCopy) {
        const std::string dir = DbBackups::moveAside(path);
        log().i("📦 已移走数据库文件: " + path + " → " + dir);
      } else {
        for (const auto& f : DbBackups::sideFiles(path)) fs::remove(f);
        log().i("🗑️ 删除数据库文件: " + path);
      }
    }
  } catch (...) {
    removeFailure = std::current_exception();
  }
  if (!removeFailure) co_return;

  log().w("删除数据库文件失败: " + errorText(removeFailure) + "，尝试删除表...");
  if (keepCopy) {
    // Tables are dropped only once a copy of the learner's file exists; without one nothing is wiped.
    try {
      const std::string dir = DbBackups::copyAside(path);
      log().i("📦 已复制数据库文件: " + path + " → " + dir);
    } catch (...) {
      log().w("无法保存数据库副本，不删除任何数据: " + errorText(std::current_exception()));
      throw;
    }
  }
  MyDatabase other(MyDatabase::fileOpener(path));
  try {
    SQLite::Database* c = co_await other.connection();
    Migrator(*c).dropAllTables();
    c->exec("PRAGMA user_version = 0");  // the next open creates the schema anew
  } catch (...) {
    log().w("删除表也失败: " + errorText(std::current_exception()));
  }
  other.close();
}

void DbMaintenance::_manuallyAddAuditColumns(SQLite::Database& db) {
  Migrator m(db);
  for (const auto& table : schemaTables()) {
    const std::string name(table.sqlName);
    try {
      for (const char* c : {"create_time", "update_time"}) {
        if (DbRepairs::addAuditColumn(m, name, c)) log().i("✅ 手动向 " + name + " 添加了 " + c + " 列");
      }
      DbRepairs::repairAuditColumn(db, name, "create_time");
      DbRepairs::repairAuditColumn(db, name, "update_time");
    } catch (...) {
      log().e("手动补全 " + name + " 审计字段失败: " + errorText(std::current_exception()));
    }
  }
}

}  // namespace vokra

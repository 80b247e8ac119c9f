#include "app/db/maintenance.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/db/backups.h"
#include "app/db/db_notices.h"
#include "app/db/migrator.h"
#include "app/db/repairs.h"
#include "app/db/sqlite_errors.h"
#include "app/db/table/table.h"
#include "app/db/table_registry.h"
#include "app/util/completion.h"
#include "app/util/errors.h"
#include "app/util/files.h"
#include "app/util/gzip.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"
#include "engine/binding.h"

namespace vokra {

namespace fs = std::filesystem;

namespace {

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
        logDropped("a probe table whose audit column cannot be repaired is left to the full check");
      }
    }
  }
  co_return;
}

// The sound branch of the integrity check: repairs in place, never wipes or reports.
Task<void> repairInPlace(const DbFileAccess& file) {
  try {
    SQLite::Database* c = co_await file.connection();
    if (auditColumnMissing(*c)) {
      appLogger().w("检测到审计字段缺失，开始强制修复");
      DbMaintenance::manuallyAddAuditColumns(*c);
      co_await file.transaction([c] { return repairProbeTables(c); });
    }
  } catch (...) {
    appLogger().w("初始化强制修复失败: " + errorText(std::current_exception()));
  }
  appLogger().d("数据库完整性检查完成");
}

// ---- the prepopulated database

// Set when the start replaced a damaged file; the learner hears of it once the UI is up.
std::atomic<bool>& replacedDamagedFile() {
  static std::atomic<bool> b{false};
  return b;
}

// A file that an earlier failed first start left behind holds nothing of the learner: nothing at all,
// no more than a header, no SQLite header, or (after a deploy that failed) a schema without rows.
enum class FileState { absent, empty, damaged, unfilled, kept };

constexpr std::size_t kHeaderBytes = 100;
constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};

std::string deployPendingMarker(const std::string& path) { return path + ".deploy-pending"; }

// The asset the start deployed from, for a rebuild later in the same run.
std::optional<std::string>& deployedAsset() {
  static std::optional<std::string> asset;
  return asset;
}

// A start killed while it wrote the prepopulated file (or its marker) leaves that write's temporary
// beside it. Only those two names' temporaries are ours to remove.
void removeStaleTemporaries(const std::string& path) {
  const fs::path file(path);
  const std::string targets[] = {file.filename().string(), fs::path(deployPendingMarker(path)).filename().string()};
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    const bool ours = std::any_of(std::begin(targets), std::end(targets),
                                  [&](const std::string& t) { return files::isAtomicWriteTemporary(t, name); });
    if (!ours || !entry.is_regular_file(ec)) continue;
    if (fs::remove(entry.path(), ec)) appLogger().i("🧹 已删除上次启动留下的临时文件: " + entry.path().string());
  }
}

// A connection of its own; with no wait, a file that another process holds is left alone.
std::unique_ptr<SQLite::Database> openQuietly(const std::string& path, int busyTimeoutMs = 0) {
  auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE);
  db->exec("PRAGMA busy_timeout=" + std::to_string(busyTimeoutMs));
  return db;
}

// Whether the file has no schema at all: what a first open leaves when it cannot create one.
bool hasNoSchema(const std::string& path) {
  try {
    auto db = openQuietly(path);
    return db->execAndGet("PRAGMA user_version").getInt() == 0 &&
           db->execAndGet("SELECT count(*) FROM sqlite_master").getInt() == 0;
  } catch (...) {
    return false;
  }
}

// Whether every table but the local settings is empty.
bool holdsNothing(const std::string& path) {
  try {
    auto owned = openQuietly(path);
    SQLite::Database& db = *owned;
    std::vector<std::string> tables;
    SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                                "AND name <> 'local_params'");
    while (names.executeStep()) tables.push_back(names.getColumn(0).getString());
    for (const auto& t : tables) {
      SQLite::Statement any(db, "SELECT 1 FROM " + db::quoteIdentifier(t) + " LIMIT 1");
      if (any.executeStep()) return false;
    }
    return true;
  } catch (...) {
    return false;  // what cannot be read is left to the integrity check
  }
}

// SQLite's quick check of the file on a connection of its own: "ok", or what it found, one finding a line.
std::string quickCheckOf(const std::string& path, int busyTimeoutMs) {
  if (!fs::exists(path)) return "ok";
  auto db = openQuietly(path, busyTimeoutMs);
  return DbMaintenance::quickCheckFindings(*db);
}

FileState fileStateOf(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return FileState::absent;
  // Committed work may still sit in the write-ahead log: such a file is never replaced here.
  if (fs::file_size(path + "-wal", ec) > 0 && !ec) return FileState::kept;
  const auto size = fs::file_size(path, ec);
  if (ec) return FileState::kept;
  if (size <= kHeaderBytes) return FileState::empty;
  std::string head(kHeaderBytes, '\0');
  std::ifstream in(path, std::ios::binary);
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return FileState::kept;
  if (!head.starts_with(kSqliteMagic)) return FileState::damaged;
  // A file without a schema is its first page alone; anything longer is not opened here.
  const unsigned pageSize = (static_cast<unsigned char>(head[16]) << 8) | static_cast<unsigned char>(head[17]);
  if (size <= (pageSize == 1 ? 65536u : pageSize) && hasNoSchema(path)) return FileState::empty;
  if (fs::exists(deployPendingMarker(path), ec)) {
    if (holdsNothing(path)) return FileState::unfilled;
    fs::remove(deployPendingMarker(path), ec);  // the learner's data lives in it now
  }
  return FileState::kept;
}

// Clears the way for the prepopulated file: nothing is lost by it, and a damaged file is kept aside.
void clearUnusable(const std::string& path, FileState state) {
  if (state == FileState::absent) return;
  if (state == FileState::damaged) {
    appLogger().w("📦 数据库文件没有有效的文件头，已移走: " + DbBackups::moveAside(path));
    replacedDamagedFile() = true;
    return;
  }
  for (const auto& f : DbBackups::sideFiles(path)) fs::remove(f);
}

// Remembers that the first start could not put the catalogue in place, so that the schema the first
// open creates instead does not stand in the way of the next start.
void markDeployPending(const std::string& path) {
  try {
    files::writeFileAtomically(deployPendingMarker(path), "");
  } catch (...) {
    appLogger().w("无法记录预置数据库待部署: " + errorText(std::current_exception()));
  }
}

// The deploy under way, if one was started without waiting; main loop only.
std::optional<Completion<bool>>& pendingDeploy() {
  static std::optional<Completion<bool>> pending;
  return pending;
}

}  // namespace

void DbMaintenance::startPrepopulatedDb(std::optional<std::string> assetFile) {
  if (pendingDeploy() && !pendingDeploy()->isCompleted()) return;
  Completion<bool> done;
  pendingDeploy() = done;
  // The deploy holds a copy of this object: it may outlive the caller's.
  engine::detach([](DbMaintenance self, Completion<bool> done, std::optional<std::string> asset) -> Task<void> {
    co_await self.initPrepopulatedDb(std::move(asset));  // never fails
    done.complete(true);
  }(*this, done, std::move(assetFile)));
}

Task<void> DbMaintenance::prepopulatedDbReady() {
  if (auto pending = pendingDeploy(); pending && !pending->isCompleted()) co_await pending->wait();
}

Task<void> DbMaintenance::initPrepopulatedDb(std::optional<std::string> assetFile) {
  try {
    const std::string path = _file.filePath();
    if (assetFile) deployedAsset() = assetFile;
    const FileState state = co_await engine::runInBackground([path] {
      removeStaleTemporaries(path);
      return fileStateOf(path);
    });
    if (state == FileState::kept) {
      appLogger().d("数据库文件已存在，跳过预置数据库: " + path);
      co_return;
    }
    appLogger().i("未找到可用的数据库文件，部署预置数据库: " + path);
    const std::string asset = deployedAsset() ? *deployedAsset()
                                              : engine::Binding::ensureInitialized().assetsDir() + "/db/initial.sqlite.gz";
    std::string compressed;
    std::exception_ptr loadFailure;
    try {
      compressed = co_await engine::runInBackground([asset] { return files::readFile(asset); });
    } catch (...) {
      loadFailure = std::current_exception();
    }
    if (loadFailure) {
      appLogger().d(std::string("未找到预置数据库资源(") + kAssetPath + ")，将使用空库初始化: " + errorText(loadFailure));
      co_return;
    }
    std::exception_ptr writeFailure;
    try {
      co_await engine::runInBackground([path, compressed, state] {
        clearUnusable(path, state);
        files::writeFileAtomically(path, gunzip(compressed));
        std::error_code ec;
        fs::remove(deployPendingMarker(path), ec);
      });
    } catch (...) {
      writeFailure = std::current_exception();
    }
    if (writeFailure) {
      appLogger().e("❌ 部署预置数据库过程出错: " + errorText(writeFailure), writeFailure);
      markDeployPending(path);
      co_return;
    }
    if (state == FileState::damaged) {
      DbNotices::current()->reportFailure("原因=no_sqlite_header\n客户端版本=" + DbNotices::appVersionText(),
                                          "预置数据库替换损坏文件");
    }
    appLogger().i("✅ 预置数据库已部署: " + path);
  } catch (...) {
    appLogger().e("预置数据库检查流程异常: " + errorText(std::current_exception()), std::current_exception());
  }
}

Task<void> DbMaintenance::ensureDatabaseIntegrity() {
  try {
    co_await prepopulatedDbReady();  // it may replace a damaged file, which the learner is told of below
    if (replacedDamagedFile().exchange(false)) DbNotices::current()->tellLearner(DbErrorKind::rebuilt);
    std::optional<std::string> reason;
    std::exception_ptr cause;
    try {
      SQLite::Database* c = co_await _file.connection();
      c->exec("SELECT 1");
    } catch (...) {
      cause = std::current_exception();
      reason = "open_failed:" + errorTypeName(cause);
    }

    bool sound = false;
    try {
      SQLite::Database* c = co_await _file.connection();
      SQLite::Statement st(*c, "SELECT name FROM sqlite_master WHERE type='table' AND name='users'");
      sound = st.executeStep();
    } catch (...) {
      if (!reason) {
        cause = std::current_exception();
        reason = "probe_failed:" + errorTypeName(cause);
      }
      appLogger().d("数据库完整性检查查询失败: " + errorText(std::current_exception()));
    }
    if (sound) {
      co_await repairInPlace(_file);
      co_return;
    }

    const std::string version = DbNotices::appVersionText();
    const std::string why = reason.value_or("users_table_missing");
    const std::string details = "原因=" + why + "\n客户端版本=" + version;
    // A busy, locked, full or unreadable file is not broken: report it and leave it for the next start.
    if (cause && !isCorruptionError(cause)) {
      appLogger().w("数据库暂时无法读取，保留文件待下次启动重试: " + errorText(cause));
      DbNotices::current()->reportFailure(details, "完整性检查失败(保留数据库)");
      if (auto kind = dbErrorKindOf(cause)) DbNotices::current()->tellLearner(*kind);
      _file.closeShared();
      // A first open that could not create the schema (a full disk) leaves a file without one, which
      // must not pass for the learner's database at the next start.
      const std::string path = _file.filePath();
      if (fileStateOf(path) == FileState::empty) clearUnusable(path, FileState::empty);
      co_return;
    }

    appLogger().w("数据库完整性检查失败，将重建数据库: " + why);
    DbNotices::current()->event("db_integrity_wipe", {{"app_version", version}, {"reason", why}});
    DbNotices::current()->reportFailure(details, "完整性检查失败删库重建");
    // The new file gets the sample book back, as at the first start.
    co_await _file.rebuildShared();
    appLogger().i("数据库完整性检查: 已重建数据库");
    DbNotices::current()->tellLearner(DbErrorKind::rebuilt);
  } catch (...) {
    appLogger().e("❌ 数据库完整性检查失败: " + errorText(std::current_exception()), std::current_exception());
  }
}

Task<void> DbMaintenance::quickCheck() {
  std::string verdict;
  try {
    const std::string path = _file.filePath();
    verdict = co_await engine::runInBackground([path, wait = _file.busyTimeoutMs] { return quickCheckOf(path, wait); });
  } catch (...) {
    const auto e = std::current_exception();
    if (!isCorruptionError(e)) {
      appLogger().w("数据库快速检查未能完成: " + errorText(e));
      co_return;
    }
    verdict = errorText(e);
  }
  if (verdict == "ok") {
    appLogger().d("数据库快速检查通过");
    co_return;
  }
  // The file stays: most of its rows may still be readable, and the sync restores the rest.
  appLogger().e("❌ 数据库快速检查发现损坏: " + verdict);
  const std::string details = "原因=quick_check:" + briefErrorText(verdict) + "\n客户端版本=" + DbNotices::appVersionText();
  DbNotices::current()->reportFailure(details, "快速检查发现数据库损坏");
  DbNotices::current()->tellLearner(DbErrorKind::corrupt);
}

void DbMaintenance::startQuickCheck() {
  engine::detach([](DbMaintenance self) -> Task<void> { co_await self.quickCheck(); }(*this));
}

std::string DbMaintenance::quickCheckFindings(SQLite::Database& db) {
  SQLite::Statement st(db, "PRAGMA quick_check(20)");
  std::string out;
  while (st.executeStep()) out += (out.empty() ? "" : "\n") + st.getColumn(0).getString();
  return out;
}

void DbMaintenance::manuallyAddAuditColumns(SQLite::Database& db) {
  Migrator m(db);
  for (const auto& table : schemaTables()) {
    const std::string name(table.sqlName);
    try {
      for (const char* c : {"create_time", "update_time"}) {
        if (DbRepairs::addAuditColumn(m, name, c)) appLogger().i("✅ 手动向 " + name + " 添加了 " + c + " 列");
      }
      DbRepairs::repairAuditColumn(db, name, "create_time");
      DbRepairs::repairAuditColumn(db, name, "update_time");
    } catch (...) {
      appLogger().e("手动补全 " + name + " 审计字段失败: " + errorText(std::current_exception()));
    }
  }
}

}  // namespace vokra

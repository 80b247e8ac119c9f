#include "app/db/db.h"

#include "app/util/gzip.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <cxxabi.h>
#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <typeinfo>

#include "app/db/dao/local_exceptions_dao.h"
#include "app/db/dao/local_params_dao.h"
#include "app/db/ext/phrase_extensions.h"
#include "app/db/upgrade_steps.h"
#include "app/util/logger.h"
#include "app/services/analytics_util.h"
#include "app/util/app_clock.h"
#include "app/util/app_dirs.h"
#include "app/util/files.h"
#include "app/services/client_error_reporter.h"
#include "app/services/toast_util.h"
#include "engine/async/runtime.h"
#include "engine/binding.h"

namespace vokra {

namespace fs = std::filesystem;

namespace {

// The thread that loaded the app (the test binary's main thread in tests).
const std::thread::id kUiThread = std::this_thread::get_id();

std::shared_ptr<MyDatabase>& sharedSlot() {
  static std::shared_ptr<MyDatabase> s;
  return s;
}

std::optional<std::string>& cachedPath() {
  static std::optional<std::string> p;
  return p;
}

std::optional<std::vector<UpgradeStep>>& stepsOverride() {
  static std::optional<std::vector<UpgradeStep>> s;
  return s;
}

std::function<std::optional<std::string>()>& appVersionSource() {
  static std::function<std::optional<std::string>()> s;
  return s;
}

Logger& log() { return appLogger(); }


std::string errorText(std::exception_ptr e) { return engine::describeError(e); }

bool inTransaction(SQLite::Database& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

std::int64_t nowSeconds() { return AppClock::now().microsecondsSinceEpoch() / 1000000; }

void reportDetached(std::string details, std::string scene) {
  engine::detach(reportClientFailure(std::move(details), "CLIENT_DB_ERROR", std::move(scene)));
}

// Toasts wait until the open has handed control back to the loop.
void queueToast(ToastType type, std::string text) {
  engine::runWhenIdle([type, text] {
    switch (type) {
      case ToastType::info: ToastUtil::info(text); break;
      case ToastType::success: ToastUtil::success(text); break;
      case ToastType::error: ToastUtil::error(text); break;
    }
  });
}

// The nine indexes of the schema, then those the hot queries need.
struct IndexDef {
  const char* name;
  const char* table;
  const char* columns;
};
constexpr IndexDef kPerformanceIndexes[] = {
    {"idx_learning_words_user_stability", "learning_words", "user_id, stability"},
    {"idx_learning_words_user_learning_date", "learning_words", "user_id, last_learning_date"},
    {"idx_learning_words_user_today_new", "learning_words", "user_id, is_today_new_word, last_learning_date"},
    {"idx_learning_words_add_time_stability", "learning_words", "add_time, stability, word_id"},
    {"idx_meaning_items_word_dict", "meaning_items", "word_id, dict_id"},
    {"idx_dict_words_dict_unit_seq", "dict_words", "dict_id, unit, seq"},
    {"idx_learning_dicts_user", "learning_dicts", "user_id"},
    {"idx_sentences_meaning_item", "sentences", "meaning_item_id"},
    {"idx_words_spell", "words", "spell"},
};
constexpr IndexDef kQueryIndexes[] = {
    {"idx_learning_logs_user_time", "learning_logs", "user_id, create_time"},
    {"idx_user_db_logs_user_tbl_record", "user_db_logs", "user_id, tbl_name, record_id"},
    {"idx_word_images_word", "word_images", "word_id"},
    {"idx_cigen_word_links_word", "cigen_word_links", "word_id"},
    {"idx_word_core_images_word", "word_core_images", "word_id"},
};

std::string indexSql(const IndexDef& d) {
  return std::string("CREATE INDEX IF NOT EXISTS ") + d.name + " ON " + d.table + " (" + d.columns + ")";
}

void createQueryIndexes(SQLite::Database& db, bool tolerant) {
  for (const auto& d : kQueryIndexes) {
    try {
      db.exec(indexSql(d));
    } catch (...) {
      if (!tolerant) throw;
      log().w(std::string("创建索引失败: ") + d.name + ": " + errorText(std::current_exception()));
    }
  }
}

// Audit-time repair of one column: NULL, '' or 0 become the audit default. Returns the changed rows.
int repairAuditColumn(SQLite::Database& db, std::string_view table, std::string_view column) {
  const std::string c = db::quoteIdentifier(column);
  SQLite::Statement st(db, "UPDATE " + db::quoteIdentifier(table) + " SET " + c + " = ? WHERE " + c + " IS NULL OR " + c +
                               " = '' OR " + c + " = 0");
  st.bind(1, static_cast<std::int64_t>(MyDatabase::kAuditDefault));
  return st.exec();
}

// The probe tables of the integrity check.
constexpr const char* kProbeTables[] = {"users",         "local_params",      "user_study_daily_stats",
                                        "learning_logs", "similar_words",     "user_cow_dung_logs"};

// The tables of the once-per-file audit backfill.
constexpr const char* kBackfillTables[] = {
    "users", "local_params", "user_study_daily_stats", "learning_logs", "voted_sentences", "voted_word_images",
    "learning_dicts", "dicts", "words", "user_db_logs", "user_db_versions", "dict_words", "word_images",
    "verb_tenses", "synonyms", "similar_words", "cigens", "cigen_word_links", "meaning_items", "sentences",
    "learning_words", "book_marks", "dict_groups", "group_and_dict_links", "user_study_steps", "dakas",
    "user_opers", "user_cow_dung_logs", "user_wrong_words", "sys_db_version", "local_exceptions",
    "word_core_images", "word_phrases",
};

// Error classes that say nothing about the file itself: it may be fine at the next try.
bool isTransientError(std::exception_ptr e) {
  auto code = sqliteErrorCode(e);
  if (!code) return false;
  switch (*code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_INTERRUPT:
    case SQLITE_AUTH:
      return true;
    default:
      return false;
  }
}

std::string stampNow() {
  auto f = DateTime::now().fields();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%03d", f.year, f.month, f.day, f.hour, f.minute,
                f.second, f.millisecond);
  return buf;
}

std::vector<std::string> sideFiles(const std::string& path) { return {path, path + "-wal", path + "-shm"}; }

fs::path newBackupFolder(const std::string& path) {
  const fs::path root = fs::path(path).parent_path() / MyDatabase::kBackupDirName;
  fs::create_directories(root);
  const std::string stamp = stampNow();
  fs::path dir = root / stamp;
  for (int n = 1; fs::exists(dir); ++n) dir = root / (stamp + "-" + std::to_string(n));
  fs::create_directory(dir);
  return dir;
}

void pruneBackups(const std::string& path) {
  const fs::path root = fs::path(path).parent_path() / MyDatabase::kBackupDirName;
  std::vector<fs::path> dirs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    if (e.is_directory()) dirs.push_back(e.path());
  }
  std::sort(dirs.begin(), dirs.end());
  while (dirs.size() > static_cast<std::size_t>(MyDatabase::kKeptBackups)) {
    fs::remove_all(dirs.front(), ec);
    dirs.erase(dirs.begin());
  }
}



}  // namespace

// ---- errors ----------------------------------------------------------------------------------------

std::optional<int> sqliteErrorCode(std::exception_ptr error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const SQLite::Exception& e) {
    return e.getErrorCode() & 0xff;
  } catch (...) {
  }
  return std::nullopt;
}

bool isCorruptionError(std::exception_ptr error) {
  auto code = sqliteErrorCode(error);
  return code && (*code == SQLITE_NOTADB || *code == SQLITE_CORRUPT);
}

std::string errorTypeName(std::exception_ptr error) {
  if (!error) return "null";
  try {
    std::rethrow_exception(error);
  } catch (...) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    if (!t) return "unknown";
    int status = 0;
    char* name = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && name) ? name : t->name();
    std::free(name);
    return out;
  }
}

// ---- migrator -------------------------------------------------------------------------------------

void Migrator::exec(const std::string& sql) const { _db->exec(sql); }

bool Migrator::hasTable(std::string_view table) const {
  SQLite::Statement st(*_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  st.bind(1, std::string(table));
  return st.executeStep();
}

std::vector<std::string> Migrator::columnNames(std::string_view table) const {
  SQLite::Statement st(*_db, "SELECT name FROM pragma_table_info(?)");
  st.bind(1, std::string(table));
  std::vector<std::string> out;
  while (st.executeStep()) out.push_back(st.getColumn(0).getString());
  return out;
}

bool Migrator::hasColumn(std::string_view table, std::string_view column) const {
  auto names = columnNames(table);
  return std::find(names.begin(), names.end(), column) != names.end();
}

void Migrator::createTable(const db::TableInfo& table) const { db::TableCore(*_db, table, {}).createTable(); }

bool Migrator::addColumn(const db::TableInfo& table, std::string_view column) const {
  if (hasColumn(table.sqlName, column)) {
    log().d("列已存在，视为已添加: " + table.sqlName + "." + std::string(column));
    return false;
  }
  // The column's current definition, exactly as the table's CREATE TABLE writes it.
  db::TableInfo single;
  single.sqlName = table.sqlName;
  single.columns = {table.column(column)};
  const std::string create = db::createTableSql(single, table.sqlName);
  const auto open = create.find('(');
  const auto close = create.rfind(')');
  _db->exec("ALTER TABLE " + db::quoteIdentifier(table.sqlName) + " ADD COLUMN " + create.substr(open + 1, close - open - 1));
  return true;
}

void Migrator::dropTable(std::string_view table) const { _db->exec("DROP TABLE IF EXISTS " + db::quoteIdentifier(table)); }

// ---- construction and the shared object -----------------------------------------------------------

MyDatabase::Opener MyDatabase::fileOpener(std::string path) {
  return [path] {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db->exec("PRAGMA journal_mode=WAL;");
    db->exec("PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs) + ";");
    return db;
  };
}

MyDatabase::MyDatabase(Opener opener) : _opener(std::move(opener)) {}

MyDatabase::MyDatabase(SQLite::Database& borrowed) : _db(&borrowed), _borrowed(true) {}

MyDatabase::~MyDatabase() { close(); }

std::shared_ptr<MyDatabase> MyDatabase::instance() {
  auto& s = sharedSlot();
  if (!s) s = constructDb();
  return s;
}

bool MyDatabase::hasInstance() { return static_cast<bool>(sharedSlot()); }

std::shared_ptr<MyDatabase> MyDatabase::constructDb() {
  // The path is resolved at the first statement, not here: creating the object touches nothing.
  return std::make_shared<MyDatabase>([] { return fileOpener(dbFilePath())(); });
}

void MyDatabase::closeDatabase() {
  auto s = std::move(sharedSlot());
  sharedSlot().reset();
  if (s) s->close();
}

std::string MyDatabase::dbFilePath() {
  auto& p = cachedPath();
  if (!p) p = (fs::path(AppDirs::documents()) / kFileName).string();
  return *p;
}

Task<std::string> MyDatabase::getDbFilePath() { co_return dbFilePath(); }

bool MyDatabase::isOpen() const { return _db != nullptr && !_opening && !_openError; }

void MyDatabase::close() {
  if (_closed) return;
  _closed = true;
  _daos.clear();
  _tables.clear();
  if (!_borrowed) _owned.reset();
  _db = nullptr;
}

LocalParamsDao& MyDatabase::localParamsDao() { return dao<LocalParamsDao>(); }
LocalExceptionsDao& MyDatabase::localExceptionsDao() { return dao<LocalExceptionsDao>(); }

SQLite::Database& MyDatabase::openConnection() {
  if (!isOpen()) throw std::logic_error("数据库尚未打开: 先等待 connection()");
  return *_db;
}

// ---- opening --------------------------------------------------------------------------------------

struct OpenWaiter {
  MyDatabase* db;
  bool await_ready() const noexcept { return !db->_opening; }
  void await_suspend(std::coroutine_handle<> h) { db->_openWaiters.push_back([h] { h.resume(); }); }
  void await_resume() const noexcept {}
};

Task<SQLite::Database*> MyDatabase::connection() {
  if (_closed) throw std::logic_error("数据库已关闭");
  if (_openError) std::rethrow_exception(_openError);
  if (_db && !_opening) co_return _db;
  if (_opening) {
    OpenWaiter waiter{this};  // named: see runInBackground
    co_await waiter;
    if (_closed) throw std::logic_error("数据库已关闭");
    if (_openError) std::rethrow_exception(_openError);
    co_return _db;
  }
  co_await openNow();
  co_return _db;
}

Task<void> MyDatabase::openNow() {
  _opening = true;
  std::exception_ptr failure;
  try {
    _owned = _opener();
    _db = _owned.get();
    co_await runLifecycle();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    _openError = failure;
    _owned.reset();
    _db = nullptr;
  }
  _opening = false;
  auto waiters = std::move(_openWaiters);
  _openWaiters.clear();
  for (auto& w : waiters) w();
  if (failure) std::rethrow_exception(failure);
}

Task<void> MyDatabase::runLifecycle() {
  int version = _db->execAndGet("PRAGMA user_version").getInt();
  if (version == 0) {
    co_await migrateAtomically(kSchemaVersion, &_initializeDatabaseSchema);
  } else if (version != kSchemaVersion) {
    co_await upgradeOrRebuild(version);
  }
  beforeOpen();
}

Task<void> MyDatabase::migrateAtomically(int targetVersion, std::function<Task<void>(Migrator&, MyDatabase&)> body) {
  SQLite::Database& db = *_db;
  db.exec("BEGIN IMMEDIATE");
  std::exception_ptr failure;
  try {
    Migrator m(db);
    MyDatabase borrowed(db);  // the body's own statements and nested transactions
    co_await body(m, borrowed);
    db.exec("PRAGMA user_version = " + std::to_string(targetVersion));
    db.exec("COMMIT");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      if (inTransaction(db)) db.exec("ROLLBACK");
    } catch (...) {
    }
    std::rethrow_exception(failure);
  }
}

Task<void> MyDatabase::_initializeDatabaseSchema(Migrator& m, MyDatabase&) {
  for (const auto& e : allSchemaEntities()) m.createTable(*e.info);
  _createPerformanceIndexes(m);
  createQueryIndexes(m.database(), false);
  SQLite::Statement st(m.database(), "INSERT INTO local_params (name, value, update_time) VALUES ('isDarkMode', 'false', ?)");
  st.bind(1, nowSeconds());
  st.exec();
  co_return;
}

void MyDatabase::_createPerformanceIndexes(Migrator& m) {
  for (const auto& d : kPerformanceIndexes) m.exec(indexSql(d));
}

Task<void> MyDatabase::_runUpgradeSteps(Migrator& m, MyDatabase& database, int from) {
  for (const UpgradeStep& step : upgradeSteps()) {
    if (from >= step.below) continue;
    log().d(std::string("执行升级步骤: ") + step.name);
    co_await step.run(m, database);
  }
  // Indexes the hot queries need, for upgraded files as for new ones; a file whose old tables cannot
  // take one keeps going without it.
  createQueryIndexes(m.database(), true);
}

Task<void> MyDatabase::upgradeOrRebuild(int fromVersion) {
  std::exception_ptr failure;
  try {
    co_await migrateAtomically(kSchemaVersion, [fromVersion](Migrator& m, MyDatabase& d) {
      return _runUpgradeSteps(m, d, fromVersion);
    });
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;

  const std::string text = errorText(failure);
  // A busy, locked, full or unreadable file says nothing about the upgrade: the file stays as it was
  // and the next open tries again. Off the UI thread the file is never replaced either.
  if (isTransientError(failure) || !onUiThread() || _borrowed) {
    log().e("❌ 数据库升级失败，保留数据库文件等待下次打开: " + text, failure);
    std::rethrow_exception(failure);
  }

  const std::string type = errorTypeName(failure);
  const std::string brief = _briefError(text);
  const std::string version = appVersionText();
  log().e("❌ 数据库升级失败，将删除所有表并重建: " + text, failure);
  AnalyticsUtil::logEvent("db_upgrade_failed", {{"from_version", std::int64_t{fromVersion}},
                                                {"to_version", std::int64_t{kSchemaVersion}},
                                                {"app_version", version},
                                                {"error_type", type},
                                                {"error", brief}});
  reportDetached("版本 " + std::to_string(fromVersion) + " → " + std::to_string(kSchemaVersion) + "\n错误=" + type +
                     ": " + brief + "\n客户端版本=" + version,
                 "升级失败删库重建");
  queueToast(ToastType::info, "数据库升级失败，正在重建本地数据库...");

  // The learner's file is moved aside, never dropped in place: the new schema goes into a new file.
  const std::string path = _db->getFilename();
  std::optional<std::string> backup;
  std::exception_ptr rebuildFailure;
  try {
    if (!path.empty()) {
      _owned.reset();
      _db = nullptr;
      backup = moveAside(path);
      log().w("已移走升级失败的数据库文件: " + *backup);
      _owned = _opener();
      _db = _owned.get();
    }
    co_await migrateAtomically(kSchemaVersion, [](Migrator& m, MyDatabase& d) -> Task<void> {
      _dropAllTables(m.database());
      return _initializeDatabaseSchema(m, d);
    });
  } catch (...) {
    rebuildFailure = std::current_exception();
  }
  if (!rebuildFailure) {
    queueToast(ToastType::success, "本地数据库重建完成，请重新登录以同步数据");
    co_return;
  }

  const std::string rtext = errorText(rebuildFailure);
  log().e("❌ 重建数据库失败: " + rtext, rebuildFailure);
  reportDetached("错误=" + errorTypeName(rebuildFailure) + ": " + _briefError(rtext) + "\n" +
                     engine::currentStackTrace(),
                 "数据库重建失败");
  queueToast(ToastType::error, "数据库重建失败，请重启应用");
  // Put the learner's file back, as it was before the upgrade.
  if (backup) {
    _owned.reset();
    _db = nullptr;
    std::error_code ec;
    for (const auto& f : sideFiles(path)) {
      fs::remove(f, ec);
      const fs::path moved = fs::path(*backup) / fs::path(f).filename();
      if (fs::exists(moved)) fs::rename(moved, f, ec);
    }
    fs::remove(*backup, ec);
  }
  std::rethrow_exception(rebuildFailure);
}

void MyDatabase::beforeOpen() {
  SQLite::Database& db = *_db;
  try {
    db.exec("PRAGMA journal_mode=WAL;");
    db.exec("PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs) + ";");
  } catch (...) {
    log().w("设置 SQLite PRAGMA 失败: " + errorText(std::current_exception()));
  }
  Migrator m(db);
  _backfillAllAuditColumns(m);
  _ensureUserStudyStepsHasScope(m);
  _fixIllegalLearningWordDifficulty(m);
}

// ---- before-open repairs --------------------------------------------------------------------------

void MyDatabase::_backfillAllAuditColumns(Migrator& m) {
  SQLite::Database& db = m.database();
  try {
    if (!m.hasTable("local_params")) return;
    SQLite::Statement st(db, "SELECT value FROM local_params WHERE name = ?");
    st.bind(1, kAuditMarker);
    if (st.executeStep() && st.getColumn(0).getString() == "true") return;
  } catch (...) {
    return;
  }
  int total = 0;
  for (const char* table : kBackfillTables) {
    try {
      auto cols = m.columnNames(table);
      auto has = [&](const char* c) { return std::find(cols.begin(), cols.end(), c) != cols.end(); };
      if (has("create_time")) total += repairAuditColumn(db, table, "create_time");
      if (has("update_time")) total += repairAuditColumn(db, table, "update_time");
    } catch (...) {
      log().w(std::string("回填 ") + table + " 审计字段失败 (可能正在迁移): " + errorText(std::current_exception()));
    }
  }
  if (total > 0) log().i("✅ 已修复全局 " + std::to_string(total) + " 条审计字段异常值");
  try {
    SQLite::Statement st(db,
                         "INSERT INTO local_params (name, value, update_time) VALUES (?, 'true', ?) "
                         "ON CONFLICT(name) DO UPDATE SET value = excluded.value, update_time = excluded.update_time");
    st.bind(1, kAuditMarker);
    st.bind(2, nowSeconds());
    st.exec();
  } catch (...) {
    log().w("写入审计字段回填标记失败: " + errorText(std::current_exception()));
  }
}

void MyDatabase::_ensureUserStudyStepsHasScope(Migrator& m) {
  try {
    auto cols = m.columnNames("user_study_steps");
    if (cols.empty()) return;
    if (std::find(cols.begin(), cols.end(), "scope") != cols.end()) return;
    log().w("user_study_steps 缺少 scope 列，开始转换为三组学习步骤");
    ScopedTransaction tx(m.database());
    _migrateFromV48ToV49UserStudyStepsThreeGroup(m);
    tx.commit();
    log().i("user_study_steps 已补齐 scope 列");
  } catch (...) {
    log().e("检查/补齐 user_study_steps scope 列异常: " + errorText(std::current_exception()));
  }
}

void MyDatabase::_migrateFromV48ToV49UserStudyStepsThreeGroup(Migrator& m) {
  SQLite::Database& db = m.database();
  ScopedTransaction tx(db);
  if (m.hasColumn("user_study_steps", "scope")) {
    log().d("user_study_steps 已有 scope 列，无需转换");
    tx.commit();
    return;
  }
  db.exec("ALTER TABLE user_study_steps RENAME TO user_study_steps_old");
  m.createTable(UserStudyStep::tableInfo());

  struct OldRow {
    std::string studyStep;
    std::int64_t seq;
    std::optional<std::int64_t> createTime, updateTime;
  };
  std::vector<std::string> users;
  std::map<std::string, std::vector<OldRow>> rowsOf;
  {
    SQLite::Statement st(db,
                         "SELECT user_id, study_step, seq, state, create_time, update_time FROM user_study_steps_old "
                         "WHERE state = 'Active' AND study_step != 'List'");
    while (st.executeStep()) {
      const std::string user = st.getColumn(0).getString();
      if (!rowsOf.count(user)) users.push_back(user);
      auto opt = [&](int i) -> std::optional<std::int64_t> {
        return st.getColumn(i).isNull() ? std::nullopt : std::optional<std::int64_t>(st.getColumn(i).getInt64());
      };
      rowsOf[user].push_back({st.getColumn(1).getString(), st.getColumn(2).getInt64(), opt(4), opt(5)});
    }
  }
  // The old table may not have update_time at all; a missing column reads as NULL above only when it
  // exists, so files from before it was added fail the SELECT and abort the step like any other error.
  const std::int64_t now = DateTime::now().microsecondsSinceEpoch() / 1000000;
  SQLite::Statement ins(db,
                        "INSERT INTO user_study_steps (user_id, scope, \"group\", study_step, seq, state, create_time, "
                        "update_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  auto write = [&](const std::string& user, const char* group, const OldRow& r, std::int64_t seq) {
    ins.reset();
    ins.clearBindings();
    ins.bind(1, user);
    ins.bind(2, "new");
    ins.bind(3, group);
    ins.bind(4, r.studyStep);
    ins.bind(5, seq);
    ins.bind(6, "Active");
    ins.bind(7, r.createTime.value_or(now));
    ins.bind(8, r.updateTime.value_or(now));
    ins.exec();
  };
  for (const auto& user : users) {
    auto rows = rowsOf[user];
    std::stable_sort(rows.begin(), rows.end(), [](const OldRow& a, const OldRow& b) { return a.seq < b.seq; });
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i == 0) {
        write(user, "check", rows[i], 0);
      } else {
        write(user, "correct", rows[i], static_cast<std::int64_t>(i) - 1);
        write(user, "wrong", rows[i], static_cast<std::int64_t>(i) - 1);
      }
    }
  }
  if (m.hasTable("user_review_study_steps")) {
    db.exec(
        "INSERT INTO user_study_steps (user_id, scope, \"group\", study_step, seq, state, create_time, update_time) "
        "SELECT user_id, 'review', \"group\", study_step, seq, state, create_time, update_time FROM "
        "user_review_study_steps");
  }
  db.exec("DROP TABLE user_study_steps_old");
  db.exec("DROP TABLE IF EXISTS user_review_study_steps");
  tx.commit();
}

void MyDatabase::_fixIllegalLearningWordDifficulty(Migrator& m) {
  try {
    m.exec(
        "UPDATE learning_words SET difficulty = 5.0 WHERE stability IN (180.0, 120.0) AND "
        "(difficulty IS NULL OR difficulty < 1.0)");
    m.exec(
        "UPDATE learning_words SET stability = NULL, difficulty = NULL WHERE difficulty IS NOT NULL AND "
        "difficulty < 1.0 AND (stability = 0.0 OR stability IS NULL) AND (reps = 0 OR reps IS NULL)");
  } catch (...) {
    log().w("订正本地 learning_words 非法难度数据失败: " + errorText(std::current_exception()));
  }
}

std::string MyDatabase::_briefError(std::string_view text) {
  // Counted in characters (code points), so a cut never splits one.
  std::size_t chars = 0, i = 0;
  while (i < text.size()) {
    if (chars == 200) return std::string(text.substr(0, i)) + "…";
    const unsigned char c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return std::string(text);
}

// ---- schema ----------------------------------------------------------------------------------------

const std::vector<SchemaEntity>& MyDatabase::allSchemaEntities() {
  static const std::vector<SchemaEntity> entities = [] {
    std::vector<SchemaEntity> out;
#define VOKRA_SCHEMA_ENTITY(NAME, ROW) out.push_back({ROW::tableInfo().sqlName, &ROW::tableInfo()});
    VOKRA_MY_DATABASE_TABLES(VOKRA_SCHEMA_ENTITY)
#undef VOKRA_SCHEMA_ENTITY
    return out;
  }();
  return entities;
}

const std::vector<UpgradeStep>& MyDatabase::upgradeSteps() {
  if (stepsOverride()) return *stepsOverride();
  return defaultUpgradeSteps();
}

void MyDatabase::setUpgradeStepsForTesting(std::optional<std::vector<UpgradeStep>> steps) {
  const char* t = std::getenv("VOKRA_TEST");
  if (!t || std::string_view(t) != "1") throw std::logic_error("upgrade steps can only be replaced in tests");
  stepsOverride() = std::move(steps);
}

void MyDatabase::setAppVersionSource(std::function<std::optional<std::string>()> source) {
  appVersionSource() = std::move(source);
}

std::string MyDatabase::appVersionText() {
  try {
    if (auto& s = appVersionSource()) {
      if (auto v = s()) return *v;
    }
  } catch (...) {
  }
  return "null";
}

bool MyDatabase::onUiThread() { return std::this_thread::get_id() == kUiThread; }

Task<std::vector<WordPhrase>> MyDatabase::getWordPhrasesByWordId(std::string wordId) {
  co_await connection();
  co_return wordPhrasesByWordId(table<WordPhrase>(), wordId);
}

// ---- transactions ----------------------------------------------------------------------------------

Task<MyDatabase::TransactionScope> MyDatabase::beginTransaction() {
  SQLite::Database* db = co_await connection();
  if (inTransaction(*db)) {
    TransactionScope scope{true, "vokra_tx_" + std::to_string(++_savepointCounter)};
    db->exec("SAVEPOINT " + scope.savepoint);
    co_return scope;
  }
  db->exec("BEGIN IMMEDIATE");
  co_return TransactionScope{};
}

void MyDatabase::commitTransaction(const TransactionScope& scope) {
  SQLite::Database& db = openConnection();
  if (scope.nested) {
    db.exec("RELEASE " + scope.savepoint);
  } else {
    db.exec("COMMIT");
  }
}

void MyDatabase::rollbackTransaction(const TransactionScope& scope) noexcept {
  if (!_db) return;
  try {
    if (!inTransaction(*_db)) return;  // SQLite ended it already (a failed COMMIT, a full disk)
    if (scope.nested) {
      _db->exec("ROLLBACK TO " + scope.savepoint);
      _db->exec("RELEASE " + scope.savepoint);
    } else {
      _db->exec("ROLLBACK");
    }
  } catch (...) {
  }
}

ScopedTransaction::ScopedTransaction(SQLite::Database& db) : _db(db) {
  if (inTransaction(db)) {
    static int counter = 0;
    _savepoint = "vokra_sync_tx_" + std::to_string(++counter);
    db.exec("SAVEPOINT " + _savepoint);
  } else {
    db.exec("BEGIN IMMEDIATE");
  }
}

ScopedTransaction::~ScopedTransaction() {
  if (_done) return;
  try {
    if (!inTransaction(_db)) return;
    if (_savepoint.empty()) {
      _db.exec("ROLLBACK");
    } else {
      _db.exec("ROLLBACK TO " + _savepoint);
      _db.exec("RELEASE " + _savepoint);
    }
  } catch (...) {
  }
}

void ScopedTransaction::commit() {
  _db.exec(_savepoint.empty() ? std::string("COMMIT") : "RELEASE " + _savepoint);
  _done = true;
}

// ---- integrity, prepopulated file, wipe ------------------------------------------------------------

void MyDatabase::_dropAllTables(SQLite::Database& db) {
  std::vector<std::string> names;
  {
    SQLite::Statement st(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
    while (st.executeStep()) names.push_back(st.getColumn(0).getString());
  }
  ScopedTransaction tx(db);
  db.exec("PRAGMA foreign_keys = OFF");
  for (const auto& name : names) {
    db.exec("DROP TABLE IF EXISTS " + db::quoteIdentifier(name));
    log().d("🗑️ 删除表: " + name);
  }
  db.exec("PRAGMA foreign_keys = ON");
  tx.commit();
}

void MyDatabase::_manuallyAddAuditColumns(SQLite::Database& db) {
  Migrator m(db);
  for (const auto& e : allSchemaEntities()) {
    try {
      auto cols = m.columnNames(e.name);
      auto has = [&](const char* c) { return std::find(cols.begin(), cols.end(), c) != cols.end(); };
      for (const char* c : {"create_time", "update_time"}) {
        if (has(c)) continue;
        db.exec("ALTER TABLE " + db::quoteIdentifier(e.name) + " ADD COLUMN " + c + " INTEGER NOT NULL DEFAULT " +
                std::to_string(kAuditDefault));
        log().i(std::string("✅ 手动向 ") + e.name + " 添加了 " + c + " 列");
      }
      repairAuditColumn(db, e.name, "create_time");
      repairAuditColumn(db, e.name, "update_time");
    } catch (...) {
      log().e("手动补全 " + e.name + " 审计字段失败: " + errorText(std::current_exception()));
    }
  }
}

std::string MyDatabase::moveAside(const std::string& path) {
  const fs::path dir = newBackupFolder(path);
  std::vector<std::pair<fs::path, fs::path>> moved;
  try {
    for (const auto& f : sideFiles(path)) {
      if (!fs::exists(f)) continue;
      const fs::path to = dir / fs::path(f).filename();
      fs::rename(f, to);
      moved.emplace_back(f, to);
    }
  } catch (...) {
    std::error_code ec;
    for (const auto& [from, to] : moved) fs::rename(to, from, ec);
    fs::remove(dir, ec);
    throw;
  }
  pruneBackups(path);
  return dir.string();
}

std::string MyDatabase::copyAside(const std::string& path) {
  const fs::path dir = newBackupFolder(path);
  try {
    for (const auto& f : sideFiles(path)) {
      if (fs::exists(f)) fs::copy_file(f, dir / fs::path(f).filename());
    }
  } catch (...) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    throw;
  }
  pruneBackups(path);
  return dir.string();
}

std::vector<std::string> MyDatabase::backupFolders() {
  const fs::path root = fs::path(dbFilePath()).parent_path() / kBackupDirName;
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    if (e.is_directory()) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

Task<void> MyDatabase::wipeAllTables(bool keepCopy) {
  if (!onUiThread() || _borrowed) throw std::logic_error("只有界面线程上的共享数据库可以重建");
  // Keeps this object alive while the shared slot lets go of it.
  std::shared_ptr<MyDatabase> keep;
  try {
    log().i("开始重建数据库");
    const bool wasShared = sharedSlot().get() == this;
    if (wasShared) {
      keep = std::move(sharedSlot());
      sharedSlot().reset();
    }
    close();

    const std::string path = dbFilePath();
    std::exception_ptr removeFailure;
    try {
      bool any = false;
      for (const auto& f : sideFiles(path)) any = any || fs::exists(f);
      if (any) {
        if (keepCopy) {
          const std::string dir = moveAside(path);
          log().i("📦 已移走数据库文件: " + path + " → " + dir);
        } else {
          for (const auto& f : sideFiles(path)) fs::remove(f);
          log().i("🗑️ 删除数据库文件: " + path);
        }
      }
    } catch (...) {
      removeFailure = std::current_exception();
    }
    if (removeFailure) {
      log().w("删除数据库文件失败: " + errorText(removeFailure) + "，尝试删除表...");
      if (keepCopy) {
        // Tables are dropped only once a copy of the learner's file exists; without one nothing is wiped.
        try {
          const std::string dir = copyAside(path);
          log().i("📦 已复制数据库文件: " + path + " → " + dir);
        } catch (...) {
          log().w("无法保存数据库副本，不删除任何数据: " + errorText(std::current_exception()));
          throw;
        }
      }
      auto other = constructDb();
      try {
        SQLite::Database* c = co_await other->connection();
        _dropAllTables(*c);
        c->exec("PRAGMA user_version = 0");  // the next open creates the schema anew
      } catch (...) {
        log().w("删除表也失败: " + errorText(std::current_exception()));
      }
      other->close();
    }

    auto fresh = constructDb();
    if (wasShared) sharedSlot() = fresh;
    SQLite::Database* c = co_await fresh->connection();
    c->exec("SELECT 1");
    log().i("数据库重建完成: " + path);
  } catch (...) {
    log().e("❌ 重建数据库失败: " + errorText(std::current_exception()), std::current_exception());
    throw;
  }
}

Task<void> MyDatabase::initPrepopulatedDb(std::optional<std::string> assetFile) {
  try {
    const std::string path = co_await getDbFilePath();
    if (fs::exists(path)) {
      log().d("数据库文件已存在，跳过预置数据库: " + path);
      co_return;
    }
    log().i("未找到数据库文件，部署预置数据库: " + path);
    const std::string asset = assetFile ? *assetFile : engine::Binding::ensureInitialized().assetsDir() + "/db/initial.sqlite.gz";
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

namespace {

// Repairs the audit columns of the probe tables in one transaction, ignoring failures.
Task<void> repairProbeTables(SQLite::Database* db) {
  for (const char* t : kProbeTables) {
    for (const char* c : {"create_time", "update_time"}) {
      try {
        repairAuditColumn(*db, t, c);
      } catch (...) {
      }
    }
  }
  co_return;
}

}  // namespace

Task<void> MyDatabase::ensureDatabaseIntegrity() {
  try {
    auto db = instance();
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
      try {
        SQLite::Database* c = co_await db->connection();
        bool repair = false;
        for (const char* t : kProbeTables) {
          try {
            SQLite::Statement st(*c, std::string("SELECT create_time, update_time FROM ") + db::quoteIdentifier(t) + " LIMIT 1");
            st.executeStep();
          } catch (const std::exception& e) {
            const std::string_view what = e.what();
            if (what.find("no such column: create_time") != std::string_view::npos ||
                what.find("no such column: update_time") != std::string_view::npos) {
              repair = true;
              break;
            }
          }
        }
        if (repair) {
          log().w("检测到审计字段缺失，开始强制修复");
          _manuallyAddAuditColumns(*c);
          co_await db->transaction(&repairProbeTables, c);
        }
      } catch (...) {
        log().w("初始化强制修复失败: " + errorText(std::current_exception()));
      }
      log().d("数据库完整性检查完成");
      co_return;
    }

    const std::string version = appVersionText();
    const std::string why = reason.value_or("users_table_missing");
    // A busy, locked, full or unreadable file is not broken: report it and leave it for the next start.
    if (cause && !isCorruptionError(cause)) {
      log().w("数据库暂时无法读取，保留文件待下次启动重试: " + errorText(cause));
      reportDetached("原因=" + why + "\n客户端版本=" + version, "完整性检查失败(保留数据库)");
      closeDatabase();
      co_return;
    }

    log().w("数据库完整性检查失败，将重建数据库: " + why);
    AnalyticsUtil::logEvent("db_integrity_wipe", {{"app_version", version}, {"reason", why}});
    reportDetached("原因=" + why + "\n客户端版本=" + version, "完整性检查失败删库重建");
    co_await instance()->wipeAllTables(true);
    log().i("数据库完整性检查: 已重建数据库");
  } catch (...) {
    log().e("❌ 数据库完整性检查失败: " + errorText(std::current_exception()), std::current_exception());
  }
}

}  // namespace vokra

/*
 * Turns a live database into a file that can be shipped, and describes it. The order matters:
 * compact has to finish before readSummary and writeGzipExport, because both read the main file
 * straight from its path and see nothing that still sits in the write-ahead log. Two digests come
 * out of this: the summary's covers the raw database file, the export's covers the compressed
 * bytes.
 */
#include "app/state/admin/golden_master/golden_master_export.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "app/db/dao/sys_db_version_dao.h"
#include "app/db/db.h"
#include "app/db/table/table.h"
#include "app/global.h"
#include "app/util/files.h"
#include "app/util/gzip.h"
#include "app/util/digest.h"
#include "engine/async/runtime.h"

namespace vokra::golden_master {

namespace {

// What other gzip tools produce by default, so that the copy can be reproduced and compared.
constexpr GzipSettings kExportGzip{.level = 6, .memoryLevel = 8, .windowBits = 15,
                                   .strategy = GzipSettings::Strategy::standard};

// Searching backwards from position 0 can match only at the start, so this is a prefix test:
// "sqlite_sequence" matches, "my_sqlite_notes" doesn't.
bool isSqliteOwnTable(const std::string& name) { return name.rfind("sqlite_", 0) == 0; }

}  // namespace

Task<void> compact(MyDatabase& db) {
  SQLite::Database* c = co_await db.connection();
  c->exec("VACUUM");
  SQLite::Statement checkpoint(*c, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!checkpoint.executeStep() || checkpoint.getColumn(0).getInt() != 0)
    throw std::runtime_error("数据库检查点未完成，预写日志仍被占用");
}

Task<std::int64_t> commonDictWordCount(MyDatabase& db) {
  SQLite::Database* c = co_await db.connection();
  SQLite::Statement q(*c, R"(SELECT COUNT(*) FROM "dict_words" WHERE "dict_id" = ?)");
  q.bind(1, kCommonDictId);
  // COUNT yields exactly one row even for an empty table, so the step's result needs no check.
  q.executeStep();
  co_return q.getColumn(0).getInt64();
}

Task<std::vector<TableRowCount>> countTables(MyDatabase& db) {
  SQLite::Database* c = co_await db.connection();
  std::vector<std::string> names;
  {
    // The names are collected in a scope of their own, so the catalogue statement is finalized
    // before the counting starts.
    SQLite::Statement q(*c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (q.executeStep()) {
      std::string name = q.getColumn(0).getString();
      if (!isSqliteOwnTable(name)) names.push_back(std::move(name));
    }
  }
  std::vector<TableRowCount> out;
  out.reserve(names.size());
  for (auto& name : names) {
    // Stays -1 when the count throws, so one unreadable table is still listed and the others are
    // still counted.
    std::int64_t rows = -1;
    try {
      // A table name can't be bound as a parameter, hence the quoting.
      SQLite::Statement count(*c, "SELECT COUNT(*) FROM " + db::quoteIdentifier(name));
      count.executeStep();
      rows = count.getColumn(0).getInt64();
    } catch (const std::exception& e) {
      Global::logger().w("获取表 " + name + " 计数失败: " + e.what());
    }
    out.push_back({std::move(name), rows});
  }
  co_return out;
}

Task<DbSummary> readSummary(MyDatabase& db, std::string dbPath) {
  DbSummary s;
  s.schemaVersion = MyDatabase::kSchemaVersion;
  const auto version = co_await db.dao<SysDbVersionDao>().getVersion();
  s.sysDbVersion = version ? version->version : 0;
  s.dbPath = dbPath;
  try {
    // A failed read or hash costs only the digest; the rest of the summary is still filled in.
    s.dbSha256 = co_await engine::runInBackground([dbPath] { return sha256Hex(files::readFile(dbPath)); });
  } catch (const std::exception& e) {
    Global::logger().e(std::string("计算数据库 SHA-256 失败: ") + e.what(), std::current_exception());
    s.dbSha256 = kHashFailed;
  }
  s.tables = co_await countTables(db);
  // Counts of 5, 0 and -1 give 1: neither an empty table nor a failed count passes.
  s.nonEmptyTables = static_cast<int>(
      std::count_if(s.tables.begin(), s.tables.end(), [](const TableRowCount& t) { return t.rows > 0; }));
  co_return s;
}

GzipExport writeGzipExport(const std::string& dbPath) {
  const std::string raw = files::readFile(dbPath);
  GzipExport e;
  e.path = dbPath + ".gz";
  e.rawBytes = raw.size();
  // The raw and the packed bytes are both held in memory here, so the peak grows with the
  // database's size.
  const std::string packed = gzip(raw, kExportGzip);
  files::writeFileAtomically(e.path, packed);
  e.sha256 = sha256Hex(packed);
  e.packedBytes = packed.size();
  return e;
}

std::string megabytes(std::size_t bytes) {
  char text[32];
  // 1572864 bytes give "1.50"; 5000 bytes round down to "0.00".
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / 1024.0 / 1024.0);
  return text;
}

std::string gzipExportLogText(const GzipExport& e) {
  return "✅ Gzip 压缩包已自动生成！\n"
         "  - 压缩包路径: " + e.path + "\n"
         "  - 原始大小: " + megabytes(e.rawBytes) + " MB\n"
         "  - 压缩大小: " + megabytes(e.packedBytes) + " MB\n"
         "  - 压缩包 SHA-256: " + e.sha256;
}

}  // namespace vokra::golden_master

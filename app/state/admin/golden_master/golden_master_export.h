#pragma once
// The file work of the golden master, the prepopulated database new installations start from: the
// compaction that leaves every committed page in the main file, the summary of its tables, and the
// gzip copy beside it. Database statements run on the main loop; reading, hashing, packing and
// writing the file run on a worker.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

namespace golden_master {

inline constexpr const char* kCommonDictId = "0";
inline constexpr const char* kHashFailed = "计算失败";

struct TableRowCount {
  std::string name;
  std::int64_t rows = 0;  // -1 when the count failed
  bool operator==(const TableRowCount&) const = default;
};

struct DbSummary {
  int schemaVersion = 0;
  std::int64_t sysDbVersion = 0;  // 0 without a row
  std::string dbPath;
  std::string dbSha256;  // kHashFailed when the file could not be read
  std::vector<TableRowCount> tables;  // by name
  int nonEmptyTables = 0;
};

struct GzipExport {
  std::string path;  // the database path with ".gz" appended
  std::string sha256;  // of the compressed bytes
  std::size_t rawBytes = 0;
  std::size_t packedBytes = 0;
};

// VACUUM, then a TRUNCATE checkpoint: the main file alone then holds the whole database. Throws when
// the checkpoint reports busy (another connection still reads or writes), since pages left in the
// write-ahead log would be missing from the copy.
Task<void> compact(MyDatabase& db);

// The words book "0" holds.
Task<std::int64_t> commonDictWordCount(MyDatabase& db);

// The tables SQLite's catalogue lists, without SQLite's own, by name, each counted on its own.
Task<std::vector<TableRowCount>> countTables(MyDatabase& db);

// Schema version, system-data version, path, file digest and the table counts.
Task<DbSummary> readSummary(MyDatabase& db, std::string dbPath);

// Blocking. Packs the file at `dbPath` into one gzip member (level 6, memory level 8, window 15, the
// default strategy) and replaces "<dbPath>.gz" durably. Throws on any failure.
GzipExport writeGzipExport(const std::string& dbPath);

// "12.35": bytes as mebibytes with two decimals.
std::string megabytes(std::size_t bytes);
// The five lines of the log entry about a written copy.
std::string gzipExportLogText(const GzipExport& e);

}  // namespace golden_master
}  // namespace vokra

#pragma once
// What every data-access object shares: it hangs on one MyDatabase and reaches its tables through it,
// saves by the save rule or by one insert-or-update statement, records user changes in the change log
// together with the data write, deletes the server's bulk deletes without ever widening them, and
// routes the errors of the operations that ask for it to the database error handling.

#include <cstdint>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/db.h"
#include "app/db/db_log_util.h"
#include "engine/async/task.h"

namespace vokra {

inline constexpr std::string_view kLogInsertOp = "INSERT";
inline constexpr std::string_view kLogUpdateOp = "UPDATE";
inline constexpr std::string_view kLogDeleteOp = "DELETE";
// The condition that selects a row by its text key.
inline constexpr const char* kIdIs = R"("id" = ?)";

// How a change is named in the change log.
struct ChangeIdentity {
  std::string userId;
  std::string syncName;
  std::string recordId;
};

enum class SaveOutcome { inserted, updated, unchanged };

// One filter key that a DAO honours in a bulk delete for the server, and how its value compares.
struct BulkDeleteFilter {
  enum class Kind {
    text,        // the value's text form
    integer,     // a number, or text holding one
    real,        // a number, or text holding one
    boolean,     // true/false, 1/0, or their text
    dateTime,    // milliseconds since the epoch (the JSON form of date-times) or ISO-8601 text
  };
  std::string key;     // the record's key ("wordId")
  std::string column;  // the SQL column ("word_id")
  Kind kind = Kind::text;
};

// The statement a bulk delete runs, or nothing when a filter cannot be applied.
struct BulkDeletePlan {
  std::string whereSql;
  db::Params params;
  std::vector<std::string> refusedKeys;  // keys that cannot be applied (unknown, or a value of the wrong kind)
  bool applicable() const { return refusedKeys.empty(); }
};

class DaoBase {
 public:
  explicit DaoBase(MyDatabase& db) : _db(&db) {}
  virtual ~DaoBase() = default;
  DaoBase(const DaoBase&) = delete;
  DaoBase& operator=(const DaoBase&) = delete;

  MyDatabase& attachedDatabase() const { return *_db; }
  // The class name that warnings quote ("LearningWordsDao").
  virtual std::string daoName() const = 0;

  // Builds the delete of the user's rows narrowed by every filter of `filters` (null or empty: all the
  // user's rows). Exposed for the DAOs' own tests.
  static BulkDeletePlan planBulkDelete(std::string_view userColumn, std::string_view userId,
                                       const nlohmann::json* filters, const std::vector<BulkDeleteFilter>& honoured);

 protected:
  Task<SQLite::Database*> connection() const { return _db->connection(); }
  template <class Row>
  const db::Table<Row>& table() const {
    return _db->table<Row>();
  }

  // "k1" = ? AND "k2" = ? over the table's key, and the row's key values.
  static std::string keyWhere(const db::TableInfo& info);
  template <class Row>
  static db::Params keyParams(const Row& row) {
    auto cells = row.toCells();
    db::Params out;
    for (std::size_t i : Row::tableInfo().primaryKey) out.push_back(db::storageValue(cells[i]));
    return out;
  }

  // The save rule: read by key; insert when absent (logged `insertOp`), leave an equal row alone
  // (nothing written or logged), else overwrite every column (logged "UPDATE"). `same` decides
  // equality (default: the whole row). With `overwriteEqual` an equal stored row is overwritten and
  // logged too. The data write and its change-log entry commit together.
  template <class Row>
  Task<SaveOutcome> saveByRule(Row row, bool log, ChangeIdentity id, std::string_view insertOp = kLogInsertOp,
                               std::function<bool(const Row&, const Row&)> same = {}, bool overwriteEqual = false) {
    SQLite::Database* db = co_await connection();
    const auto& t = table<Row>();
    auto stored = t.selectFirst("WHERE " + keyWhere(Row::tableInfo()), keyParams(row));
    if (stored && !overwriteEqual && (same ? same(*stored, row) : *stored == row)) co_return SaveOutcome::unchanged;
    DbLogUtil::loggedWrite(*db, [&] {
      if (stored) {
        t.replace(row);
      } else {
        t.insert(row);
      }
      if (log) DbLogUtil::logOperation(*db, id.userId, stored ? kLogUpdateOp : insertOp, id.syncName, id.recordId, row);
    });
    co_return stored ? SaveOutcome::updated : SaveOutcome::inserted;
  }

  // One statement that inserts the row or, on a key conflict, overwrites every column (NULLs too);
  // logged as `op` when `log`.
  template <class Row>
  Task<void> insertOrUpdate(Row row, bool log, ChangeIdentity id, std::string_view op) {
    SQLite::Database* db = co_await connection();
    const auto& t = table<Row>();
    DbLogUtil::loggedWrite(*db, [&] {
      t.core().insertValues(row.toColumns(false), db::InsertMode::insertOrUpdate, [&] { return row.toString(); });
      if (log) DbLogUtil::logOperation(*db, id.userId, op, id.syncName, id.recordId, row);
    });
  }

  // Deletes the row by key; logged "DELETE" with `record` (the row, or nothing) when `log`.
  template <class Row>
  Task<int> deleteByKey(Row row, bool log, ChangeIdentity id, bool recordRow = true) {
    SQLite::Database* db = co_await connection();
    const auto& t = table<Row>();
    int n = 0;
    DbLogUtil::loggedWrite(*db, [&] {
      n = t.deleteWhere(keyWhere(Row::tableInfo()), keyParams(row));
      if (log) {
        if (recordRow) {
          DbLogUtil::logOperation(*db, id.userId, kLogDeleteOp, id.syncName, id.recordId, row);
        } else {
          DbLogUtil::logOperation(*db, id.userId, kLogDeleteOp, id.syncName, id.recordId, nullptr);
        }
      }
    });
    co_return n;
  }

  // The server's bulk delete of the user's rows of `info`'s table. A filter that cannot be applied
  // deletes nothing: the warning "⚠️ <dao>不支持过滤字段: <key>" is logged for each such key. Writes no
  // change-log entry and requests no sync. Returns the number of deleted rows.
  Task<int> bulkDeleteForServer(const db::TableInfo& info, std::string userId, std::optional<nlohmann::json> filters,
                                std::vector<BulkDeleteFilter> honoured, std::string userColumn = "user_id");

  // Runs `op`; any error is handed to ErrorHandler.handleDatabaseError with `scene` and this DAO (not
  // awaited) and rethrown.
  template <class T>
  Task<T> routed(std::string scene, Task<T> op) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
      try {
        co_await std::move(op);
        co_return;
      } catch (...) {
        failure = std::current_exception();
      }
      routeError(failure, scene);
      std::rethrow_exception(failure);
    } else {
      try {
        co_return co_await std::move(op);
      } catch (...) {
        failure = std::current_exception();
      }
      routeError(failure, scene);
      std::rethrow_exception(failure);
    }
  }
  // Hands `error` to the database error handling without waiting: on the UI thread once the failing
  // call has unwound (a wipe must not close the connection under it), elsewhere at once.
  void routeError(std::exception_ptr error, const std::string& scene);

 private:
  MyDatabase* _db;
};

}  // namespace vokra

#pragma once
// The one writer of the change log (user_db_logs): every local write of synchronised user data is
// followed by one logOperation call, which appends an entry or merges the change into the record's
// pending entry, and refuses at once a change the server could never accept.
//
// A data write and its entry commit together. Run both inside loggedWrite (a savepoint: part of the
// caller's transaction when there is one, else a transaction of its own), so that a refused or failed
// entry rolls its data row back:
//
//   DbLogUtil::loggedWrite(db, [&] {
//     LearningWordsTable(db).insert(word, db::InsertMode::insertOrUpdate);
//     DbLogUtil::logOperation(db, word.userId, kLogInsert, sync_name::learningWords, recordIdOf(word), word);
//   });
//
// Uploads in flight (for the user-data sync). An UPDATE normally rewrites the record's newest INSERT
// or UPDATE entry in place. That must never happen to an entry the sync has read: the sync deletes the
// entries it read, by id, once they are uploaded or superseded, and would delete the newer value with
// them. So the sync marks what it read:
//
//   auto entries = pendingLogsOf(UserDbLogsTable(db), userId);
//   DbLogUtil::UploadInFlight inFlight(idsOf(entries));   // right after the read
//   ... merge, apply, upload in batches, delete the uploaded and superseded ids ...
//   // inFlight ends after the last delete of those ids has committed, however the run ends
//
// While an entry is marked, an UPDATE of its record appends a new entry instead of rewriting it, so
// the newest value stays in the change log and goes up with the next sync. Entries created while the
// sync runs are not marked and are not among the ids the sync deletes. The marks live in this process
// only: after a crash nothing is in flight and every entry is still in the table.

#include <cstddef>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/db/table/table.h"

namespace SQLite {
class Database;
}

namespace vokra {

// A change the server could never accept, refused before anything is written. The message begins
// "【快速失败】".
class ChangeLogRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The entry could not be stored: "数据库日志记录失败: <error>". Nothing of the entry is left.
class ChangeLogWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a change records: a table row (its JSON form), a JSON map, or nothing (the JSON null).
class ChangeRecord {
 public:
  ChangeRecord(std::nullptr_t) {}
  ChangeRecord(const nlohmann::json& map);
  template <db::TableRow Row>
  ChangeRecord(const Row& row) : _table(&Row::tableInfo()), _cells(row.toCells()) {}

  // The row's table; none for a map or nothing.
  const db::TableInfo* table() const { return _table; }

 private:
  friend class DbLogUtil;
  const db::TableInfo* _table = nullptr;
  std::vector<db::Cell> _cells;
  std::shared_ptr<const nlohmann::json> _map;
};

class DbLogUtil {
 public:
  // Records one change of the user's data under its sync name (app/db/table_registry.h) and record id
  // (app/db/tables/user_sync.h).
  //  - The guest ("guest") writes nothing and never fails.
  //  - Refused with ChangeLogRefusal: an empty user id or record id; a record whose JSON cannot be made
  //    (text that is not UTF-8) or is empty; for "dakas" a record that is not a check-in row or has an
  //    empty user id. An operation other than "INSERT", "UPDATE" or "DELETE" is a programming error
  //    (std::invalid_argument).
  //  - A users row is recorded without its linked-account ids and over-long avatar, a book-word row
  //    without its semantic position; the stored rows keep them.
  //  - "UPDATE" merges into the record's newest entry when that is an "INSERT" or "UPDATE" that no upload
  //    holds: new record, update time now; id, operation, version and create time stay. Any other call
  //    appends an entry with a new id, version 0 and both times now (system clock, UTC).
  //  - A storage failure (or an entry that cannot be read back) is logged and thrown as
  //    ChangeLogWriteError. The call's own statements run in a savepoint, so they leave nothing behind.
  static void logOperation(SQLite::Database& db, std::string_view userId, std::string_view operate,
                           std::string_view tblName, std::string_view recordId, const ChangeRecord& record);

  // logOperation for many changes on one connection, its statements prepared once: for a bulk write
  // inside one transaction. It must not outlive the connection.
  class Batch {
   public:
    explicit Batch(SQLite::Database& db);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    void logOperation(std::string_view userId, std::string_view operate, std::string_view tblName,
                      std::string_view recordId, const ChangeRecord& record);

   private:
    struct Statements;
    SQLite::Database& _db;
    std::unique_ptr<Statements> _statements;
  };

  // Runs `body` (the data write and its logOperation) in one savepoint; anything it throws rolls back
  // every write it made and reaches the caller.
  template <class F>
  static std::invoke_result_t<F&> loggedWrite(SQLite::Database& db, F&& body) {
    db::ScopedSavepoint savepoint(db, "vokra_logged_write");
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      body();
      savepoint.release();
    } else {
      auto result = body();
      savepoint.release();
      return result;
    }
  }

  // Marks change-log entries as held by a running upload (see the top of this file). Marks of
  // overlapping holders add up; each holder removes its own on destruction.
  class UploadInFlight {
   public:
    explicit UploadInFlight(std::vector<std::string> entryIds);
    ~UploadInFlight();
    UploadInFlight(const UploadInFlight&) = delete;
    UploadInFlight& operator=(const UploadInFlight&) = delete;

   private:
    std::vector<std::string> _ids;
  };
  static bool isInFlight(std::string_view entryId);
};

}  // namespace vokra

/*
 * Records row changes as JSON entries in user_db_logs, using prepared statements that a batch
 * keeps from one entry to the next. A call drops guest changes, refuses bad arguments, turns the
 * record into JSON and then writes inside a savepoint. An update is folded into the record's
 * newest entry when that is an insert or update not in flight; other changes get an entry of their
 * own. The in-flight marks are shared by the whole process under one mutex, and UploadInFlight
 * objects set them for as long as they live.
 */
#include "app/db/db_log_util.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <unordered_map>

#include "app/db/db_notices.h"
#include "app/db/ext/dict_extensions.h"
#include "app/db/tables/change_log.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/user_extensions.h"
#include "app/db/tables/user_sync.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/util/logger.h"
#include "app/util/ids.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// Counts holders per entry id instead of keeping a flag: with two overlapping holders the count
// goes 1, 2, 1, and the id stays in flight until the second one ends.
struct InFlightMarks {
  std::mutex mutex;
  std::unordered_map<std::string, int> counts;
};

InFlightMarks& inFlightMarks() {
  static InFlightMarks marks;
  return marks;
}

bool isDeviceOperation(std::string_view operate) {
  return operate == kLogInsert || operate == kLogUpdate || operate == kLogDelete;
}

// Builds the row from a copy of the cells, since the record is const and its cells are still
// needed afterwards.
template <class Row>
Row rowOf(const std::vector<db::Cell>& cells) {
  return Row::fromCells(std::vector<db::Cell>(cells));
}

std::string str(std::string_view s) { return std::string(s); }

}  // namespace

ChangeRecord::ChangeRecord(const nlohmann::json& map) : _map(std::make_shared<const nlohmann::json>(map)) {}

DbLogUtil::UploadInFlight::UploadInFlight(std::vector<std::string> entryIds) : _ids(std::move(entryIds)) {
  auto& marks = inFlightMarks();
  std::lock_guard lock(marks.mutex);
  for (const auto& id : _ids) ++marks.counts[id];
}

DbLogUtil::UploadInFlight::~UploadInFlight() {
  auto& marks = inFlightMarks();
  std::lock_guard lock(marks.mutex);
  for (const auto& id : _ids) {
    auto it = marks.counts.find(id);
    // The last holder erases the id, so isInFlight need only test whether the key is present.
    if (it != marks.counts.end() && --it->second <= 0) marks.counts.erase(it);
  }
}

bool DbLogUtil::isInFlight(std::string_view entryId) {
  auto& marks = inFlightMarks();
  std::lock_guard lock(marks.mutex);
  return marks.counts.contains(std::string(entryId));
}

// Each prepared on its first use.
struct DbLogUtil::Batch::Statements {
  explicit Statements(SQLite::Database& db) : entry(db, "vokra_change_log") {}

  std::unique_ptr<SQLite::Statement> latest, merge, countId, insert;
  db::RepeatedSavepoint entry;  // each entry's writes stand or fall together

  // `sql` gives the statement's text, asked for only when the statement is first prepared.
  template <typename Sql>
  static SQLite::Statement& ready(std::unique_ptr<SQLite::Statement>& slot, SQLite::Database& db, Sql&& sql) {
    if (!slot) {
      // A callable postpones building the text, which for the insert depends on the entry's
      // columns, until the statement has to be prepared.
      if constexpr (std::is_invocable_v<Sql>)
        slot = std::make_unique<SQLite::Statement>(db, sql());
      else
        slot = std::make_unique<SQLite::Statement>(db, sql);
    } else {
      slot->tryReset();  // a statement that failed keeps its error until reset
      // A reset keeps the bound values in SQLite; without this a parameter left unbound would
      // carry over the previous entry's value.
      slot->clearBindings();
    }
    return *slot;
  }
};

DbLogUtil::Batch::Batch(SQLite::Database& db) : _db(db), _statements(std::make_unique<Statements>(db)) {}
// Defined here because the unique_ptr can only delete Statements where that type is complete.
DbLogUtil::Batch::~Batch() = default;

void DbLogUtil::logOperation(SQLite::Database& db, std::string_view userId, std::string_view operate,
                             std::string_view tblName, std::string_view recordId, const ChangeRecord& record) {
  // The temporary batch prepares its statements for this one entry; a caller with many entries
  // reuses them by keeping a Batch.
  Batch(db).logOperation(userId, operate, tblName, recordId, record);
}

void DbLogUtil::Batch::logOperation(std::string_view userId, std::string_view operate, std::string_view tblName,
                                    std::string_view recordId, const ChangeRecord& record) {
  SQLite::Database& db = _db;
  Statements& s = *_statements;
  // Tested before the other checks, so a guest's change returns quietly even with an empty
  // recordId or an unknown operation.
  if (userId == kGuestUserId) return;
  if (userId.empty()) {
    throw ChangeLogRefusal("【快速失败】无法记录数据库日志：userId 为空，表: " + str(tblName) + ", 操作: " + str(operate) +
                           ", recordId: " + str(recordId));
  }
  if (recordId.empty()) {
    throw ChangeLogRefusal("【快速失败】无法记录数据库日志：recordId 为空，表: " + str(tblName) + ", 操作: " + str(operate) +
                           ", userId: " + str(userId));
  }
  if (!isDeviceOperation(operate)) throw std::invalid_argument("不支持的日志操作: " + str(operate));

  // The row type is recognised by the address of its table description, not by the table name
  // passed in.
  const bool isUser = record._table == &User::tableInfo();
  const bool isDictWord = record._table == &DictWord::tableInfo();
  const bool isDaka = record._table == &Daka::tableInfo();

  std::string json;
  try {
    // A JSON map takes precedence over cells, and a record with neither is logged as the text
    // null. User and DictWord rows pass through changeLogCopy only when the table name matches
    // too; otherwise their cells are converted as they are.
    if (record._map) {
      json = record._map->dump();
    } else if (!record._table) {
      json = "null";
    } else if (isUser && tblName == sync_name::users) {
      json = changeLogCopy(rowOf<User>(record._cells)).toJson().dump();
    } else if (isDictWord && tblName == sync_name::dictWords) {
      json = changeLogCopy(rowOf<DictWord>(record._cells)).toJson().dump();
    } else {
      json = db::cellsToJson(*record._table, record._cells).dump();
    }
  } catch (const std::exception& e) {
    // Reached, for example, when dump meets text that is not valid UTF-8. The savepoint has not
    // begun yet, so nothing has been written.
    throw ChangeLogRefusal("【快速失败】无法将记录对象转换为JSON：表: " + str(tblName) + ", 操作: " + str(operate) +
                           ", userId: " + str(userId) + ", recordId: " + str(recordId) + ", 错误: " + e.what());
  }
  if (json.empty()) {
    throw ChangeLogRefusal("【快速失败】无法记录数据库日志：record 转换后为空，表: " + str(tblName) + ", 操作: " +
                           str(operate) + ", userId: " + str(userId) + ", recordId: " + str(recordId));
  }
  if (tblName == sync_name::dakas) {
    if (!isDaka) {
      throw ChangeLogRefusal("【快速失败】dakas 表记录不是有效 Map 对象，无法检查 userId。表: " + str(tblName) +
                             ", 操作: " + str(operate));
    }
    // Checks the user id inside the row, which is separate from the userId argument checked above.
    if (rowOf<Daka>(record._cells).userId.empty()) {
      throw ChangeLogRefusal("【快速失败】dakas 表记录中 userId 为空，无法同步到服务端。record: " + json);
    }
  }

  const DateTime now = DateTime::now().toUtc();
  try {
    auto savepoint = s.entry.begin();
    UserDbLogsTable table(db);
    auto countOfId = [&](const std::string& id) {
      auto& st = Statements::ready(s.countId, db, R"(SELECT COUNT(*) FROM "user_db_logs" WHERE "id" = ?)");
      st.bind(1, id);
      st.executeStep();
      const std::int64_t n = st.getColumn(0).getInt64();
      st.reset();  // no read left open between the writes
      return n;
    };
    // Only updates look for an entry to merge into; inserts and deletes always append.
    if (operate == kLogUpdate) {
      // The record's newest entry, as latestLogOf orders them.
      auto& latest = Statements::ready(s.latest, db,
                                       R"(SELECT "id", "operate" FROM "user_db_logs" WHERE "user_id" = ? AND "tbl_name" = ?)"
                                       R"( AND "record_id" = ? ORDER BY "create_time" DESC, "rowid" DESC LIMIT 1)");
      db::bindParams(latest, {userId, tblName, recordId});
      if (latest.executeStep()) {
        const std::string id = latest.getColumn(0).getString();
        const std::string op = latest.getColumn(1).getString();
        latest.reset();
        // An insert followed by an update stays one insert entry carrying the newer JSON, with its
        // create_time unchanged. After a delete, or while the entry is in flight, the update gets
        // a new entry, so the one being uploaded is not altered.
        if ((op == kLogInsert || op == kLogUpdate) && !isInFlight(id)) {
          auto& merge = Statements::ready(s.merge, db,
                                          R"(UPDATE "user_db_logs" SET "record" = ?, "update_time" = ? WHERE "id" = ?)");
          db::bindParams(merge, {json, db::SqlValue(now), id});
          merge.exec();
          savepoint.release();
          return;
        }
      }
    }
    UserDbLog entry{.id = newUuid(),
                    .operate = str(operate),
                    .recordId = str(recordId),
                    .record = std::move(json),
                    .tblName = str(tblName),
                    .userId = str(userId),
                    .version = 0,
                    .createTime = now,
                    .updateTime = now};
    if (countOfId(entry.id) > 0) {
      DbNotices::current()->toast(DbNotices::Toast::error, "不能重复创建用户db日志");
      throw std::runtime_error("不能重复创建用户db日志: " + entry.id);
    }
    const db::ColumnValues values = entry.toColumns(true);
    if (auto check = db::verifyColumns(values, true); !check.isValid()) check.throwIfInvalid(entry.toString());
    // The text is built from the first entry's columns and then reused, so every entry must fill
    // the same set of columns.
    auto& insert =
        Statements::ready(s.insert, db, [&] { return table.core().insertSql(values, db::InsertMode::insert); });
    db::Params params;
    // Columns without a value add no parameter, which keeps the parameters in step with the
    // placeholders.
    for (const auto& v : values.values())
      if (v) params.push_back(db::storageValue(*v));
    db::bindParams(insert, params);
    insert.exec();
    // Reads the entry back before the release, so a failed check still undoes the insert.
    if (countOfId(entry.id) != 1) {
      throw std::runtime_error("日志写入失败，无法验证日志ID：" + entry.id);
    }
    savepoint.release();
  } catch (const std::exception& e) {
    appLogger().e(std::string("日志插入异常: ") + e.what());
    appLogger().e(std::string("Error in logDbOperation: ") + e.what());
    appLogger().e("错误堆栈: " + engine::currentStackTrace());
    // Failures inside the savepoint block reach the caller as this one type with only their
    // message kept, while the argument checks above throw their own types.
    throw ChangeLogWriteError(std::string("数据库日志记录失败: ") + e.what());
  }
}

}  // namespace vokra

#include "app/services/sync/sync_apply.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "app/db/dao/change_log_daos.h"
#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/meaning_items_dao.h"
#include "app/db/dao/progression_daos.h"
#include "app/db/dao/user_activity_daos.h"
#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/dao/user_study_steps_dao.h"
#include "app/db/dao/user_wrong_words_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/db/server_table_names.h"
#include "app/db/table_registry.h"
#include "app/db/tables/change_log.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/sys_data.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/user_extensions.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/services/embedding/pca_projection_service.h"
#include "app/services/error_handler.h"
#include "app/services/study/study_cache_manager.h"
#include "app/services/sync/apply_checkpoint.h"
#include "app/services/sync/server_row_dates.h"
#include "app/services/sync/sync_status.h"
#include "app/services/sync/sys_record_cells.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "app/util/bounded_json.h"
#include "app/util/date_time.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

using nlohmann::json;

constexpr std::int64_t kApplyProgressEvery = 200;

json constantDefaultOf(const db::ColumnDef& column);

// Local table (camel case of its SQL name) → the record keys its not-null columns with a constant
// default take when a record lacks them, with those defaults; built once, not for every record.
const std::map<std::string, std::vector<std::pair<std::string, json>>, std::less<>>& applyDefaultsByTable() {
  static const auto tables = [] {
    std::map<std::string, std::vector<std::pair<std::string, json>>, std::less<>> out;
    for (const auto& t : schemaTables()) {
      auto& defaults = out[UserDataApply::camelFieldName(t.sqlName)];
      for (const auto& column : t.info->columns) {
        if (column.nullable || column.defaultValue.kind != db::DefaultValue::Kind::constant) continue;
        json value = constantDefaultOf(column);
        if (!value.is_null()) defaults.emplace_back(UserDataApply::camelFieldName(column.sqlName), std::move(value));
      }
    }
    return out;
  }();
  return tables;
}

json constantDefaultOf(const db::ColumnDef& column) {
  const db::DefaultValue& d = column.defaultValue;
  if (d.isText) return d.text ? json(d.text) : json();
  switch (column.type) {
    case db::ColumnType::boolean:
      return d.number != 0;
    case db::ColumnType::real:
      return static_cast<double>(d.number);
    default:
      return d.number;
  }
}

json decodeApplyRecord(const ChangeEntry& row) {
  json record = boundedJson::parse(row.record);
  if (!record.is_object()) throw std::invalid_argument("记录不是 JSON 对象: " + row.record);
  return record;
}

std::string applyIdText(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

// A change's record, read as the row it carries. A flat record whose values each have their column's
// kind goes straight to cells; any other (a stamp or default to fill in, a value of another kind)
// takes the general reader, which repairs what it can and is parsed once.
class UserDataApply::Record {
 public:
  explicit Record(const ChangeEntry& row) : _row(row) {}

  template <class Row>
  Row as() {
    if (!_json)
      if (auto cells = sys_record::plainCells(Row::tableInfo(), _row.record, false))
        return Row::fromCells(std::move(*cells));
    return Row::fromJson(general());
  }

  nlohmann::json& general() {
    if (!_json) {
      _json = decodeApplyRecord(_row);
      sanitizeEntityJson(_row.tblName, *_json);
      fixJsonDates(*_json);
    }
    return *_json;
  }

 private:
  const ChangeEntry& _row;
  std::optional<nlohmann::json> _json;
};

// The apply's whole-row writes: one prepared statement per table, reused across the rows of the one
// transaction, instead of a DAO call with its own savepoint and a read before each write. A refused
// row fails alone (SQLite undoes just that statement).
class UserDataApply::Writer {
 public:
  explicit Writer(MyDatabase& db) : _db(db) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Inserts the row or overwrites every column of the stored row with its key, NULLs too: what the
  // DAOs' save of a whole row leaves.
  template <class Row>
  void save(const Row& row) {
    const auto& core = _db.table<Row>().core();
    auto& slot = _byTable[&core.info()];
    if (!slot) {
      _open.push_back(std::make_unique<db::BatchInserter>(core, db::InsertMode::insertOrUpdate));
      slot = _open.back().get();
    }
    slot->add(row.toColumns(false), [&] { return row.toString(); });
  }

  // A book link: a new pair is written whole; an existing one takes the sender's seq and unit and
  // keeps its semantic position and creation time.
  void saveLink(const DictWord& link) {
    const db::ColumnValues values = link.toColumns(false);
    if (!_link) {
      const auto& core = _db.table<DictWord>().core();
      _link = std::make_unique<SQLite::Statement>(
          core.database(), core.insertSql(values, db::InsertMode::insert) +
                               R"( ON CONFLICT ("dict_id", "word_id") DO UPDATE SET "seq" = excluded."seq", )"
                               R"("unit" = excluded."unit", "update_time" = excluded."update_time")");
    }
    db::Params params;
    params.reserve(values.values().size());
    for (const auto& v : values.values())
      if (v) params.push_back(db::storageValue(*v));
    _link->tryReset();
    _link->clearBindings();
    db::bindParams(*_link, params);
    _link->exec();
  }

  void commit() {
    _link.reset();
    while (!_open.empty()) {
      _open.back()->commit();
      _open.pop_back();
    }
    _byTable.clear();
  }

 private:
  MyDatabase& _db;
  std::vector<std::unique_ptr<db::BatchInserter>> _open;
  std::unordered_map<const db::TableInfo*, db::BatchInserter*> _byTable;
  std::unique_ptr<SQLite::Statement> _link;
};

struct UserDataApply::Gathered {
  std::vector<LearningWord> writtenWords;
  std::vector<std::string> deletedWordIds;
  std::vector<std::string> masteredWordIds;
  std::set<std::string> changedDicts;
  std::optional<User> loggedInUser;  // the last users row written for the logged-in user
  bool projectionChanged = false;
};

UserDataApply::Collaborators UserDataApply::appCollaborators() {
  Collaborators c;
  c.database = [] { return MyDatabase::instance(); };
  c.progress = [](std::int64_t done, std::int64_t total) {
    SyncStatus::instance().progress.set(SyncProgress{.stage = "WRITING LOCAL DATA", .done = done, .total = total});
  };
  c.clearWordOrder = [](const std::string& dictId, MyDatabase& db) { WordBo::clearTspCache(dictId, &db); };
  c.mergeStudyCache = [](const std::string& userId, const std::vector<std::string>& mastered,
                         const std::vector<std::string>& deleted, const std::vector<LearningWord>& written) {
    StudyCacheManager::instance().mergeSyncData(userId, mastered, deleted, written);
  };
  c.replaceLoggedInUser = [](const User& user) {
    if (Global::loggedInUser && Global::loggedInUser->id == user.id) Global::loggedInUser = std::make_shared<User>(user);
  };
  c.reloadProjection = [] { return PcaProjectionService::instance().loadConfig(); };
  c.handleDatabaseError = [](std::exception_ptr error, std::string scene) -> Task<void> {
    auto db = MyDatabase::instance();
    co_await ErrorHandler::handleDatabaseErrorOn(error, engine::currentStackTrace(), std::move(scene), db.get(), db);
  };
  return c;
}

UserDataApply::UserDataApply(Collaborators collaborators) : _c(std::move(collaborators)) {}

std::string UserDataApply::camelFieldName(std::string_view sqlName) {
  std::string out;
  bool upper = false;
  bool first = true;
  for (char ch : sqlName) {
    if (ch == '_') {
      upper = !first;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    upper = false;
    first = false;
  }
  return out;
}

void UserDataApply::sanitizeEntityJson(std::string_view localTable, json& record) {
  if (auto created = record.find("createTime"); created != record.end()) {
    auto updated = record.find("updateTime");
    if (updated == record.end() || updated->is_null()) record["updateTime"] = *created;
  }
  auto putAbsent = [&](const std::string& key, json value) {
    if (!record.contains(key)) record[key] = std::move(value);
  };
  if (localTable == "dicts") {
    putAbsent("isReady", true);
    putAbsent("isShared", false);
    putAbsent("visible", true);
    putAbsent("wordCount", 0);
  } else if (localTable == "dictWords") {
    putAbsent("seq", 1);
  }
  const auto& tables = applyDefaultsByTable();
  auto it = tables.find(localTable);
  if (it == tables.end()) return;
  for (const auto& [key, value] : it->second) putAbsent(key, value);
}

std::optional<std::array<std::string, 4>> UserDataApply::splitStudyStepRecordId(std::string_view id) {
  std::array<std::string, 4> parts;
  for (int i = 3; i > 0; --i) {
    const auto at = id.rfind('-');
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    parts[static_cast<std::size_t>(i)] = std::string(id.substr(at + 1));
    id = id.substr(0, at);
  }
  parts[0] = std::string(id);
  for (const auto& p : parts)
    if (p.empty()) return std::nullopt;
  return parts;
}

Task<UserDataApplyOutcome> UserDataApply::apply(std::vector<ChangeEntryPtr> applySet, std::int64_t serverVersion,
                                                std::string userId) {
  auto& log = Global::logger();
  auto shared = _c.database();
  MyDatabase& db = *shared;
  UserDataApplyOutcome outcome;

  // Rows the order cannot place are answered at once: left in, they would fail the whole sort.
  std::vector<ChangeEntryPtr> rows;
  rows.reserve(applySet.size());
  for (auto& e : applySet) {
    bool known = e->tblName != kIgnoredTable;
    if (known) {
      try {
        getTableSyncPriority(e->tblName);
      } catch (const std::invalid_argument&) {
        known = false;
      }
    }
    if (known) {
      rows.push_back(std::move(e));
    } else {
      log.w("⚠️ 不支持的表: " + e->tblName);
      ++outcome.applied;
    }
  }
  // The entries are this call's alone while the worker orders them.
  rows = co_await engine::runInBackground([rows = std::move(rows)]() mutable {
    sortByExecutionOrder(rows);
    return std::move(rows);
  });

  Gathered gathered;
  const auto total = static_cast<std::int64_t>(rows.size());
  std::unique_ptr<CheckpointAfterApply> checkpoint;
  if (rows.size() > _c.slices.maxRows) checkpoint = co_await CheckpointAfterApply::hold(db);
  // Other work waits from the first slice's end to the commit or the rollback.
  std::optional<MyDatabase::SliceHold> hold(std::in_place, db);
  co_await db.transaction([&]() -> Task<void> {
    const auto mastered = co_await db.dao<DictsDao>().findUserMasteredDict(userId);
    const std::optional<std::string> masteredId = mastered ? std::optional(mastered->id) : std::nullopt;
    co_await db.connection();
    Writer writer(db);
    SliceMeter slice(_c.slices);
    std::int64_t handled = 0;
    for (const auto& row : rows) {
      if (slice.full()) {
        co_await hold->letLoopRun(slice.pause());
        slice.restart();
      }
      if (handled % kApplyProgressEvery == 0 && _c.progress) _c.progress(handled, total);
      std::exception_ptr failure;
      try {
        if (row->operate == kLogBatchDelete) co_await batchDelete(db, *row, userId);
        else co_await replayRow(db, writer, *row, userId, masteredId, gathered);
      } catch (...) {
        failure = std::current_exception();
      }
      ++handled;
      if (failure) {
        ++outcome.skipped;
        log.e("❌ 处理单条同步记录失败 (已跳过): 表=" + row->tblName + ", ID=" + row->recordId +
                  ", 错误=" + engine::describeError(failure),
              failure);
      } else {
        ++outcome.applied;
      }
    }
    // The last slice's rows and the commit are each a slice's worth of work: a frame goes between them.
    if (total > 0) co_await hold->letLoopRun(slice.pause());
    writer.commit();
    const DateTime now = AppClock::now();
    co_await db.dao<UserDbVersionsDao>().saveEntity(
        UserDbVersion{.userId = userId, .version = serverVersion, .createTime = now, .updateTime = now});
    if (_c.validateCoreData) co_await _c.validateCoreData(userId);
  });
  hold.reset();
  if (checkpoint) co_await checkpoint->finish();

  // Committed: now the caches may follow.
  for (const auto& dictId : gathered.changedDicts)
    if (_c.clearWordOrder) _c.clearWordOrder(dictId, db);
  if (_c.mergeStudyCache &&
      (!gathered.writtenWords.empty() || !gathered.deletedWordIds.empty() || !gathered.masteredWordIds.empty()))
    _c.mergeStudyCache(userId, gathered.masteredWordIds, gathered.deletedWordIds, gathered.writtenWords);
  if (gathered.loggedInUser && _c.replaceLoggedInUser) _c.replaceLoggedInUser(*gathered.loggedInUser);
  if (gathered.projectionChanged && _c.reloadProjection) co_await _c.reloadProjection();
  co_return outcome;
}

Task<void> UserDataApply::replayRow(MyDatabase& db, Writer& writer, const ChangeEntry& row, const std::string& userId,
                                    const std::optional<std::string>& masteredDictId, Gathered& out) {
  const std::string& table = row.tblName;
  const std::string& op = row.operate;
  const bool del = op == "DELETE";
  const bool write = op == "INSERT" || op == "UPDATE";

  if (table == "masteredWords") {
    Global::logger().i("忽略已废弃的 masteredWords 同步日志: operate=" + op);
    co_return;
  }
  if (table == "learningLogs" && del) {
    const json record = boundedJson::parseOrDiscarded(row.record);
    if (record.is_object())
      if (auto id = record.find("id"); id != record.end() && !id->is_null()) {
        co_await db.connection();
        db.table<LearningLog>().deleteWhere(R"("id" = ?)", {applyIdText(*id)});
      }
    co_return;
  }
  // A study step's delete names the row by its record id alone.
  if (table == "userStudySteps" && del && boundedJson::parseOrDiscarded(row.record).is_null()) {
    const auto parts = splitStudyStepRecordId(row.recordId);
    if (!parts) throw std::invalid_argument("无法识别的学习步骤记录 ID: " + row.recordId);
    co_await db.dao<UserStudyStepsDao>().deleteUserStudyStep((*parts)[0], (*parts)[1], (*parts)[2], (*parts)[3], false);
    co_return;
  }

  Record record(row);

  if (table == "users" || table == "user") {
    const User incoming = record.as<User>();
    if (!write) co_return;
    const auto stored = co_await db.dao<UsersDao>().getUserById(incoming.id);
    const LearningDayMerge merged = mergeLatestLearningDay(stored, incoming);
    if (merged.keptStoredDay)
      Global::logger().w("⚠️ [Sync-User] 云端快照的最近学习日 " + isoTextOrNull(incoming.lastLearningDate) + " 早于本地 " +
                         isoTextOrNull(stored ? stored->lastLearningDate : std::nullopt) +
                         "，保留本地业务日（整行快照不得回退跨天重置）");
    co_await db.dao<UsersDao>().saveUser(merged.user, false);
    if (Global::loggedInUser && Global::loggedInUser->id == merged.user.id) out.loggedInUser = merged.user;
  } else if (table == "dicts") {
    const Dict d = record.as<Dict>();
    if (write) co_await db.dao<DictsDao>().saveEntity(d, false);
    else if (del) co_await db.dao<DictsDao>().deleteEntity(d);
  } else if (table == "words") {
    const Word w = record.as<Word>();
    if (write) co_await db.dao<WordsDao>().insertEntity(w);
  } else if (table == "learningDicts") {
    const LearningDict d = record.as<LearningDict>();
    if (write) co_await db.dao<LearningDictsDao>().saveEntity(d, false);
    else if (del) co_await db.dao<LearningDictsDao>().deleteEntity(d, false);
  } else if (table == "learningWords") {
    const LearningWord w = record.as<LearningWord>();
    if (write) {
      writer.save(w);
      out.writtenWords.push_back(w);
    } else if (del) {
      co_await db.dao<LearningWordsDao>().deleteEntity(w, false);
      out.deletedWordIds.push_back(w.wordId);
    }
  } else if (table == "userWrongWords") {
    const UserWrongWord w = record.as<UserWrongWord>();
    if (write) writer.save(w);
    else if (del) co_await db.dao<UserWrongWordsDao>().deleteEntity(w, false);
  } else if (table == "dictWords") {
    const DictWord link = record.as<DictWord>();
    if (write) {
      // A renumbering on another device arrives as a write of an existing pair.
      writer.saveLink(link);
      out.changedDicts.insert(link.dictId);
      if (masteredDictId && link.dictId == *masteredDictId) out.masteredWordIds.push_back(link.wordId);
    } else if (del) {
      co_await db.dao<DictWordsDao>().deleteEntity(link, false, false);
      out.changedDicts.insert(link.dictId);
    }
  } else if (table == "dakas") {
    const Daka d = record.as<Daka>();
    if (write) writer.save(d);
    else if (del) co_await db.dao<DakasDao>().deleteDaka(d);
  } else if (table == "userOpers") {
    const UserOper o = record.as<UserOper>();
    if (write) co_await db.dao<UserOpersDao>().saveUserOper(o, false);
  } else if (table == "bookMarks") {
    const BookMark m = record.as<BookMark>();
    if (write) {
      // The name held by another id makes the statement refuse; the DAO hands the name over.
      bool written = true;
      try {
        writer.save(m);
      } catch (const SQLite::Exception&) {
        written = false;
      }
      if (!written) co_await db.dao<BookmarksDao>().saveBookmark(m, false);
    }
    else if (del) co_await db.dao<BookmarksDao>().deleteBookmark(m.id);
  } else if (table == "userStudySteps") {
    const UserStudyStep s = record.as<UserStudyStep>();
    if (write) co_await db.dao<UserStudyStepsDao>().saveUserStudyStep(s, false);
    else if (del) co_await db.dao<UserStudyStepsDao>().deleteUserStudyStep(s.userId, s.scope, s.group, s.studyStep, false);
  } else if (table == "userCowDungLogs") {
    const UserCowDungLog l = record.as<UserCowDungLog>();
    if (write) co_await db.dao<UserCowDungLogsDao>().insertEntity(l, false);
  } else if (table == "userPetStates") {
    const UserPetState s = record.as<UserPetState>();
    if (write) co_await db.dao<UserPetStatesDao>().saveEntity(s, false);
  } else if (table == "meaningItems") {
    const MeaningItem m = record.as<MeaningItem>();
    if (write) co_await db.dao<MeaningItemsDao>().insertEntity(m, false);
    else if (del) co_await db.dao<MeaningItemsDao>().deleteEntity(m.id, false);
  } else if (table == "learningLogs") {
    writer.save(record.as<LearningLog>());
  } else if (table == "userStudyDailyStats") {
    const UserStudyDailyStat s = record.as<UserStudyDailyStat>();
    if (write) {
      writer.save(s);
    } else if (del) {
      // The day alone names the row: the DAO refuses the whole delete for any key it cannot apply.
      co_await db.dao<UserStudyDailyStatsDao>().batchDeleteUserRecords(userId, json{{"date", s.date.toIso8601String()}});
    }
  } else if (table == "pcaProjectionConfigs") {
    const PcaProjectionConfig c = record.as<PcaProjectionConfig>();
    co_await db.connection();
    if (write) {
      db.table<PcaProjectionConfig>().core().insertValues(c.toColumns(false), db::InsertMode::insertOrUpdate,
                                                          [&] { return c.toString(); });
      out.projectionChanged = true;
    } else if (del) {
      db.table<PcaProjectionConfig>().deleteWhere(R"("id" = ?)", {applyIdText(record.general().value("id", json()))});
    }
  } else if (table == "userBadges" || table == "user_badge") {
    const UserBadge b = record.as<UserBadge>();
    if (write) co_await db.dao<UserBadgesDao>().saveEntity(b, false);
  } else {
    record.general();  // a record that is not an object is refused here too
    Global::logger().w("⚠️ 不支持的表: " + table);
  }
}

Task<void> UserDataApply::batchDelete(MyDatabase& db, const ChangeEntry& row, const std::string& userId) {
  auto& log = Global::logger();
  const std::string& table = row.tblName;
  std::optional<json> filters;
  try {
    json decoded = boundedJson::parse(row.record);
    if (decoded.is_object()) filters = std::move(decoded);
    else if (!decoded.is_null()) throw std::invalid_argument("过滤条件不是 JSON 对象: " + row.record);
  } catch (const std::exception& e) {
    log.w(std::string("解析删除记录过滤条件失败: ") + e.what());
    co_return;
  }
  log.i("🗑️ 开始批量删除用户的数据: " + table + ", 用户ID: " + userId + ", 过滤条件: " + (filters ? filters->dump() : "null"));
  std::exception_ptr failure;
  try {
    if (table == "learningDicts") co_await db.dao<LearningDictsDao>().batchDeleteUserRecords(userId, filters);
    else if (table == "learningWords") co_await db.dao<LearningWordsDao>().batchDeleteUserRecords(userId, filters);
    else if (table == "userWrongWords") co_await db.dao<UserWrongWordsDao>().batchDeleteUserRecords(userId, filters);
    else if (table == "dictWords") co_await db.dao<DictWordsDao>().batchDeleteUserRecords(userId, filters);
    else if (table == "dakas") co_await db.dao<DakasDao>().batchDeleteUserRecords(userId, filters);
    else if (table == "userOpers") co_await db.dao<UserOpersDao>().batchDeleteUserRecords(userId, filters);
    else if (table == "bookMarks") co_await db.dao<BookmarksDao>().batchDeleteUserRecords(userId, filters);
    else if (table == "userStudySteps") co_await db.dao<UserStudyStepsDao>().batchDeleteUserRecords(userId, filters);
    else if (table == "userCowDungLogs") co_await db.dao<UserCowDungLogsDao>().batchDeleteUserRecords(userId, filters);
    else if (table == "learningLogs") co_await db.dao<LearningLogsDao>().batchDeleteUserRecords(userId, filters);
    else if (table == "userStudyDailyStats")
      co_await db.dao<UserStudyDailyStatsDao>().batchDeleteUserRecords(userId, filters);
    else if (table == "userPetStates") co_await db.dao<UserPetStatesDao>().batchDeleteUserRecords(userId);
    else if (table == "masteredWords") co_return;
    else {
      log.w("⚠️ 不支持批量删除用户的数据的表: " + table);
      co_return;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    log.e("❌ 批量删除用户的数据失败: " + table + " - " + engine::describeError(failure), failure);
    if (_c.handleDatabaseError) co_await _c.handleDatabaseError(failure, "批量删除用户的数据失败: " + table);
    std::rethrow_exception(failure);
  }
  log.i("✅ 成功批量删除用户的数据: " + table + ", 用户ID: " + userId);
}

}  // namespace vokra

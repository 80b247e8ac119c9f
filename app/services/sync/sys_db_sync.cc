/*
 * Brings the local system tables up to the server's version. syncSysDb compares the two versions,
 * fetches the change logs when they differ or a table is missing, has sortLogs reduce and order
 * them on a worker, and has applySysDbLogs write them in one transaction; the new version is saved
 * only after that. While logs are applied, the books whose words they touch are collected, and
 * afterCommit refreshes what depends on them once the rows are committed. installSysDbSyncStage
 * hooks the whole into the sync driver.
 */
#include "app/services/sync/sys_db_sync.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/api/api.h"
#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/db.h"
#include "app/db/ext/record_ids.h"
#include "app/db/ext/sys_data_extensions.h"
#include "app/db/server_table_names.h"
#include "app/global.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/embedding/pca_projection_service.h"
#include "app/services/sync/server_row_dates.h"
#include "app/services/sync/sync_driver.h"
#include "app/services/sync/apply_checkpoint.h"
#include "app/services/sync/sync_status.h"
#include "app/services/sync/sync_versions.h"
#include "app/services/sync/sys_record_cells.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "app/util/bounded_json.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

using nlohmann::json;

constexpr const char* kFetchingStage = "FETCHING SYSTEM DATA";
constexpr const char* kWritingStage = "WRITING SYSTEM DATA";
// Reports come after the 1st, 51st, 101st log and so on, and after the last: 120 logs give 1, 51,
// 101 and 120.
constexpr std::size_t kProgressEvery = 50;

void publishSysStage(const char* stage, std::int64_t done, std::int64_t total) {
  SyncStatus::instance().progress.set(SyncProgress{.stage = stage, .done = done, .total = total});
}

std::int64_t sysSyncElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

std::string joinTableNames(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

bool isDeleteLog(const SysDbLogDto& log) { return log.operate == "DELETE"; }

// Parents first on creation, children first on removal.
int sysTablePriority(const std::string& table) {
  // A table not listed, such as word_core_image, gets 3: it is written after the listed ones and,
  // as removal reverses the order, cleared before them.
  static const std::unordered_map<std::string, int> priorities = {
      {"dict_group", 1},      {"dict", 1},       {"word", 1},          {"cigen", 1},
      {"group_and_dict_link", 2}, {"dict_word", 2}, {"meaning_item", 2}, {"cigen_word_link", 2},
      {"sentence", 2},        {"word_image", 2}, {"word_phrase", 2}};
  auto it = priorities.find(table);
  return it == priorities.end() ? 3 : it->second;
}

// dict_word record ids are "<dictId>_<wordId>"; any other shape names nothing.
std::optional<std::pair<std::string, std::string>> splitDictWordRecordId(std::string_view id) {
  // "12_34" gives 12 and 34; "12" and "1_2_3" give nothing, since a second underscore leaves the
  // border between the ids open.
  const auto at = id.find('_');
  if (at == std::string_view::npos || id.find('_', at + 1) != std::string_view::npos) return std::nullopt;
  return std::pair{std::string(id.substr(0, at)), std::string(id.substr(at + 1))};
}

json parseSysRecord(const SysDbLogDto& log) {
  json record = boundedJson::parse(log.record);
  if (!record.is_object()) throw std::invalid_argument("记录不是 JSON 对象: " + log.record);
  fixJsonDates(record);
  return record;
}

// The row a record describes, read from its text in one pass where it is plain.
template <class Row>
Row sysRow(const SysDbLogDto& log, bool bytesFromBase64 = false) {
  return Row::fromCells(sys_record::cells(Row::tableInfo(), log.record, bytesFromBase64));
}

// Which row a log names. The link tables name rows by their id pair: an INSERT carries it in its
// record, a DELETE in its record id, and both must meet so that a later log of the pair overrides an
// earlier one.
std::string recordKeyOf(const SysDbLogDto& log) {
  // The separator keeps the pairs ("a", "bc") and ("ab", "c") apart, which plain joining would
  // merge.
  auto pairKey = [](const std::string& a, const std::string& b) { return a + '\x1f' + b; };
  auto fromRecord = [&](const char* first, const char* second) -> std::optional<std::string> {
    const json record = boundedJson::parseOrDiscarded(log.record);
    if (!record.is_object()) return std::nullopt;
    auto a = record.find(first);
    auto b = record.find(second);
    if (a == record.end() || b == record.end() || !a->is_string() || !b->is_string()) return std::nullopt;
    return pairKey(a->get<std::string>(), b->get<std::string>());
  };
  auto fromId = [&](std::optional<std::pair<std::string, std::string>> ids) -> std::optional<std::string> {
    if (!ids) return std::nullopt;
    return pairKey(ids->first, ids->second);
  };
  std::optional<std::string> key;
  const bool del = isDeleteLog(log);
  if (log.tblName == "dict_word") {
    // An INSERT with dictId "5" and wordId "9" and a DELETE of record "5_9" both get the key made
    // of 5 and 9.
    key = del ? fromId(splitDictWordRecordId(log.recordId)) : fromRecord("dictId", "wordId");
  } else if (log.tblName == "group_and_dict_link") {
    key = del ? fromId(splitGroupDictLinkRecordId(log.recordId)) : fromRecord("groupId", "dictId");
  } else if (log.tblName == "cigen_word_link") {
    key = del ? fromId(splitCigenWordLinkRecordId(log.recordId)) : fromRecord("cigenId", "wordId");
  }
  // A log whose pair cannot be read stands alone.
  if (!key) return (del ? "d:" : "u:") + log.recordId;
  return *key;
}

// One reused insert-or-update statement per table (and set of written columns) for the whole apply.
// Each is a savepoint inside the apply's transaction; they are released newest first.
class SysUpserts {
 public:
  explicit SysUpserts(MyDatabase& db) : _db(db) {}
  // A vector does not promise to destroy its elements newest first, which nested savepoints need,
  // so they are popped by hand. After commit() there is nothing left to pop.
  ~SysUpserts() {
    while (!_open.empty()) _open.pop_back();
  }
  SysUpserts(const SysUpserts&) = delete;
  SysUpserts& operator=(const SysUpserts&) = delete;

  template <class Row>
  void row(const Row& r) {
    inserter(_db.table<Row>().core()).add(r.toColumns(false), [&] { return r.toString(); });
  }
  template <class Companion>
  void partial(const Companion& c) {
    using Row = typename Companion::RowType;
    // Only the columns set in the companion are written; an existing row keeps its other values.
    inserter(_db.table<Row>().core()).add(c.toColumns(), [&] { return c.toString(); });
  }
  // Must run before the transaction ends. The map is cleared because its pointers refer to
  // inserters just destroyed; a later row would open new ones.
  void commit() {
    while (!_open.empty()) {
      _open.back()->commit();
      _open.pop_back();
    }
    _byTable.clear();
  }

 private:
  db::BatchInserter& inserter(const db::TableCore& core) {
    // A new key yields a null slot, filled on first use. The raw pointer stays valid while _open
    // grows, since the vector moves the unique_ptrs and not the inserters.
    auto& slot = _byTable[&core.info()];
    if (!slot) {
      _open.push_back(std::make_unique<db::BatchInserter>(core, db::InsertMode::insertOrUpdate));
      slot = _open.back().get();
    }
    return *slot;
  }

  MyDatabase& _db;
  std::vector<std::unique_ptr<db::BatchInserter>> _open;
  std::unordered_map<const db::TableInfo*, db::BatchInserter*> _byTable;
};

template <class Row>
int deleteSysRowById(MyDatabase& db, const std::string& id) {
  return db.table<Row>().deleteWhere("\"id\" = ?", {id});
}

}  // namespace

// The two download counters stay unset here; installSysDbSyncStage fills them in, and syncSysDb
// tests each before calling it. The others are functions, so that each instance is looked up when
// needed and not when this is built.
SysDbSync::Collaborators SysDbSync::appCollaborators() {
  Collaborators c;
  c.database = [] { return MyDatabase::instance(); };
  c.endpoints = [] { return SyncEndpoints(*Api::client()); };
  c.embeddingCache = [] { return &LocalEmbeddingCache::instance(); };
  c.reloadProjection = [] { return PcaProjectionService::instance().loadConfig(); };
  c.clearWordOrder = [](const std::string& dictId, MyDatabase& db) { WordBo::clearTspCache(dictId, &db); };
  c.rebuildDerivedDict = [](std::string derived, std::string base) {
    return WordBo::instance().generateShuffledDictLocally(std::move(derived), std::move(base));
  };
  return c;
}

SysDbSync::SysDbSync(Collaborators collaborators) : _c(std::move(collaborators)) {}

Task<std::vector<std::string>> SysDbSync::findMissingSystemTables() {
  auto db = _c.database();
  SQLite::Database* connection = co_await db->connection();
  // The qualifier is needed: without it the name would find this member and not the free function.
  co_return vokra::findMissingSystemTables(*connection);
}

// Ends in one of three ways: no value when the data is current or was applied, a text when the
// server refuses a request, and an exception for other failures, such as a successful answer
// without data.
Task<std::optional<std::string>> SysDbSync::syncSysDb() {
  auto& log = Global::logger();
  const auto started = std::chrono::steady_clock::now();
  // Carries the exception out of the handler, so that it is logged with the elapsed time and then
  // thrown on to the caller unchanged.
  std::exception_ptr failure;
  try {
    auto db = _c.database();
    const std::int64_t local = localSysDbVersion(*co_await db->connection());
    const SyncEndpoints api = _c.endpoints();

    const auto versionAnswer = co_await api.getSysDbVersion();
    if (!versionAnswer.success) {
      const std::string text = "获取系统数据版本失败: " + versionAnswer.msg.value_or("");
      log.e("❌ " + text);
      co_return text;
    }
    if (!versionAnswer.data) throw std::runtime_error("服务端未返回系统数据版本");
    const std::int64_t remote = *versionAnswer.data;
    log.i("📊 系统数据同步检查 - 本地: " + std::to_string(local) + ", 远程: " + std::to_string(remote));

    std::vector<std::string> missing;
    // Compared for equality, not order: with 120 here and 80 on the server the logs are fetched as
    // well. At equal versions a missing table is still a reason to fetch, except at version 0,
    // where the tables are not checked.
    if (remote == local) {
      if (local >= 1) missing = co_await findMissingSystemTables();
      if (missing.empty()) {
        log.i("✅ 系统数据已是最新 - 版本: " + std::to_string(local));
        co_return std::nullopt;
      }
      log.w("⚠️ 系统数据版本为 " + std::to_string(local) + " 但本地缺少这些系统表: " + joinTableNames(missing, ", ") +
            "，向服务端按需补拉");
    }
    const std::string missingTables = joinTableNames(missing, ",");
    log.i("📥 开始拉取系统数据增量 - 本地: " + std::to_string(local) + ", 远程: " + std::to_string(remote) +
          ", 补表: " + missingTables);
    publishSysStage(kFetchingStage, 0, 0);

    auto logsAnswer = co_await api.getNewSysDbLogs(local, missingTables);
    if (!logsAnswer.success) {
      const std::string text = "获取系统数据日志失败: " + logsAnswer.msg.value_or("");
      log.e("❌ " + text);
      co_return text;
    }
    if (!logsAnswer.data) throw std::runtime_error("服务端未返回系统数据日志");
    std::vector<SysDbLogDto> logs = std::move(*logsAnswer.data);
    // Taken before the logs are reduced, so it counts what was received; the apply reports against
    // the possibly smaller number left by sortLogs.
    const auto n = static_cast<std::int64_t>(logs.size());
    log.i("📦 收到 " + std::to_string(n) + " 条系统数据变更");
    if (n > 0) {
      if (_c.addDownloadCount) _c.addDownloadCount(n);
      SyncDetails details;
      const auto& names = remoteTableNameToLocal();
      for (const auto& l : logs) {
        auto it = names.find(l.tblName);
        // Tables without a local name, or marked as ignored, stay out of the details although they
        // count in n.
        if (it == names.end() || it->second == kIgnoredTable) continue;
        addSyncCount(details, it->second, l.operate);
      }
      if (_c.addDownloadDetails && !details.empty()) _c.addDownloadDetails(details);
    }

    std::optional<std::int64_t> highest;
    for (const auto& l : logs)
      if (!highest || l.version > *highest) highest = l.version;
    // With local 100, remote 105 and changes up to 103, 103 is stored and a warning logged; with
    // no changes it stays 100. A remote of 80 is stored as 80.
    const std::int64_t stored = sync_versions::afterDownload(local, remote, highest);
    if (stored != remote)
      log.w("⚠️ 系统数据版本 " + std::to_string(remote) + " 超出收到的变更，只记到 " + std::to_string(stored) +
            "，下次从这里继续拉取");

    // Done on a worker because the key of a written link record has to be read out of its JSON.
    logs = co_await engine::runInBackground([logs = std::move(logs)]() mutable { return sortLogs(std::move(logs)); });
    publishSysStage(kWritingStage, 0, n);
    co_await applySysDbLogs(std::move(logs),
                            [](std::int64_t done, std::int64_t total) { publishSysStage(kWritingStage, done, total); });

    // Saved after the apply has committed. If the run ends in between, the old version remains and
    // the next run fetches the same logs again.
    saveSysDbVersion(*co_await db->connection(), stored, AppClock::now());
    log.i("✅ 系统数据同步完成 - 耗时: " + std::to_string(sysSyncElapsedMs(started)) + "ms, 变更数: " + std::to_string(n) +
          ", 版本: " + std::to_string(local) + " → " + std::to_string(stored));
    co_return std::nullopt;
  } catch (...) {
    failure = std::current_exception();
  }
  log.e("❌ 系统数据同步失败: " + engine::describeError(failure) + " - 耗时: " + std::to_string(sysSyncElapsedMs(started)) +
            "ms",
        failure);
  std::rethrow_exception(failure);
}

// First keeps the last log for each key, then orders the rest for running. A DELETE of link 5_9 at
// index 0 and an INSERT of the same pair at index 1 leave only the INSERT.
std::vector<SysDbLogDto> SysDbSync::sortLogs(std::vector<SysDbLogDto> logs) {
  // Only the server's last word on a record counts: a link taken out and put back in one batch must
  // stay, which running every DELETE after every INSERT would undo.
  std::unordered_map<std::string, std::size_t> last;
  std::vector<std::string> keys;
  keys.reserve(logs.size());
  for (std::size_t i = 0; i < logs.size(); ++i) {
    keys.push_back(logs[i].tblName + '\x1e' + recordKeyOf(logs[i]));
    last[keys.back()] = i;
  }
  std::vector<SysDbLogDto> kept;
  kept.reserve(last.size());
  for (std::size_t i = 0; i < logs.size(); ++i)
    if (last[keys[i]] == i) kept.push_back(std::move(logs[i]));

  // The stable sort keeps the server's order among equals. INSERT dict_word, DELETE dict, INSERT
  // dict, DELETE dict_word comes out as INSERT dict, INSERT dict_word, DELETE dict_word, DELETE
  // dict.
  std::stable_sort(kept.begin(), kept.end(), [](const SysDbLogDto& a, const SysDbLogDto& b) {
    const bool da = isDeleteLog(a);
    const bool db = isDeleteLog(b);
    if (da != db) return db;  // every DELETE after every other operation
    const int pa = sysTablePriority(a.tblName);
    const int pb = sysTablePriority(b.tblName);
    return da ? pa > pb : pa < pb;
  });
  return kept;
}

// Runs each log on its own table inside one transaction, pausing between slices, and starts the
// follow-up work only after the commit. The logs must come ordered by sortLogs, as they are run in
// the given order.
Task<void> SysDbSync::applySysDbLogs(std::vector<SysDbLogDto> logs,
                                     std::function<void(std::int64_t done, std::int64_t total)> progress) {
  // shared is held to the end so that the reference db stays valid across the waits.
  auto shared = _c.database();
  MyDatabase& db = *shared;
  co_await db.connection();
  LocalEmbeddingCache* cache = _c.embeddingCache ? _c.embeddingCache() : nullptr;
  if (cache && !cache->isInitialised()) cache = nullptr;
  BookChanges books;
  bool projectionChanged = false;
  auto& log = Global::logger();

  std::unique_ptr<CheckpointAfterApply> checkpoint;
  // Only for more logs than one slice may hold; finish() runs after the commit.
  if (logs.size() > _c.slices.maxRows) checkpoint = co_await CheckpointAfterApply::hold(db);
  // Other work waits from the first slice's end to the commit or the rollback.
  std::optional<MyDatabase::SliceHold> hold(std::in_place, db);
  co_await db.transaction([&]() -> Task<void> {
    // Made inside the transaction, so that its savepoints are nested in it and are gone before it
    // commits or rolls back.
    SysUpserts upserts(db);
    SliceMeter slice(_c.slices);
    const auto total = static_cast<std::int64_t>(logs.size());
    for (std::size_t i = 0; i < logs.size(); ++i) {
      if (slice.full()) {
        co_await hold->letLoopRun(slice.pause());
        slice.restart();
      }
      const SysDbLogDto& l = logs[i];
      const std::string& table = l.tblName;
      const bool del = isDeleteLog(l);
      // One try per log: a log that fails is written to the error log and the next one runs.
      try {
        if (table == "dict_group") {
          if (del) deleteSysRowById<DictGroup>(db, l.recordId);
          else upserts.row(sysRow<DictGroup>(l));
        } else if (table == "group_and_dict_link") {
          // An id that does not split into a pair names no row and deletes nothing.
          if (del) {
            if (auto ids = splitGroupDictLinkRecordId(l.recordId))
              db.table<GroupAndDictLink>().deleteWhere("\"group_id\" = ? AND \"dict_id\" = ?", {ids->first, ids->second});
          } else {
            upserts.row(sysRow<GroupAndDictLink>(l));
          }
        } else if (table == "dict") {
          if (del) {
            deleteSysRowById<Dict>(db, l.recordId);
          } else {
            json row = parseSysRecord(l);
            // Absent and null flags both get the default before fromJson sees them: {"visible":
            // null} is read as visible true.
            for (const auto& [key, fallback] : {std::pair{"editable", false}, {"deletable", false}, {"visible", true}}) {
              auto it = row.find(key);
              if (it == row.end() || it->is_null()) row[key] = fallback;
            }
            co_await db.dao<DictsDao>().saveEntity(Dict::fromJson(row), false);
          }
        } else if (table == "dict_word") {
          if (del) {
            if (auto ids = splitDictWordRecordId(l.recordId)) {
              // changed leads to clearing the word order and rebuilding derived books, recount to
              // a fresh word count; each set names a book once however many words it loses.
              books.changed.insert(ids->first);
              books.recount.insert(ids->first);
              co_await db.dao<DictWordsDao>().deleteDictWordWithCleanup(ids->first, ids->second, false, false, false);
            }
          } else {
            // The server's seq and unit win; the local semantic position stays.
            const DictWord row = sysRow<DictWord>(l);
            books.changed.insert(row.dictId);
            upserts.partial(DictWordsCompanion{.dictId = row.dictId,
                                               .wordId = row.wordId,
                                               .seq = row.seq,
                                               .unit = row.unit,
                                               .createTime = row.createTime,
                                               .updateTime = row.updateTime});
          }
        } else if (table == "word") {
          if (del) {
            deleteSysRowById<Word>(db, l.recordId);
            if (cache) cache->updateWord(l.recordId, {});
          } else {
            const Word word = sysRow<Word>(l, true);  // the embedding comes as Base64 text
            upserts.row(word);
            log.d("📝 同步更新单词: " + word.spell + ", UpdateTime: " + word.updateTime.toIso8601String());
            if (cache) {
              if (word.embedding1bit) cache->updateWord(word.id, *word.embedding1bit);
              else cache->updateWord(word.id, {});
            }
          }
        } else if (table == "meaning_item") {
          if (del) deleteSysRowById<MeaningItem>(db, l.recordId);
          else upserts.row(sysRow<MeaningItem>(l));
        } else if (table == "cigen") {
          if (del) deleteSysRowById<Cigen>(db, l.recordId);
          else upserts.row(sysRow<Cigen>(l));
        } else if (table == "cigen_word_link") {
          if (del) {
            if (auto ids = splitCigenWordLinkRecordId(l.recordId))
              db.table<CigenWordLink>().deleteWhere("\"cigen_id\" = ? AND \"word_id\" = ?", {ids->first, ids->second});
          } else {
            upserts.row(sysRow<CigenWordLink>(l));
          }
        } else if (table == "sentence") {
          if (del) deleteSysRowById<Sentence>(db, l.recordId);
          else upserts.row(sysRow<Sentence>(l));
        } else if (table == "word_image") {
          if (del) {
            const int n = deleteSysRowById<WordImage>(db, l.recordId);
            log.i("🗑️ [同步删除配图] 收到 DELETE word_image 日志, recordId=" + l.recordId + ", 实际删除了 " +
                  std::to_string(n) + " 行");
          } else {
            upserts.row(sysRow<WordImage>(l));
          }
        } else if (table == "pca_projection_config") {
          if (del) deleteSysRowById<PcaProjectionConfig>(db, l.recordId);
          else upserts.row(sysRow<PcaProjectionConfig>(l));
          // Remembered here and acted on after the commit; a DELETE alone does not ask for a
          // reload.
          projectionChanged = projectionChanged || !del;
        } else if (table == "word_core_image") {
          if (del) {
            deleteSysRowById<WordCoreImage>(db, l.recordId);
            log.i("🗑️ [同步删除核心意象] 收到 DELETE word_core_image 日志, recordId=" + l.recordId);
          } else {
            const WordCoreImage row = sysRow<WordCoreImage>(l);
            upserts.row(row);
            log.d("🖼️ [同步核心意象] 成功更新: " + row.word);
          }
        } else if (table == "word_phrase") {
          if (del) deleteSysRowById<WordPhrase>(db, l.recordId);
          else upserts.row(sysRow<WordPhrase>(l));
        } else {
          if (!del) parseSysRecord(l);  // a record that cannot be read fails as in every other table
          log.w("未知的系统数据表: " + table);
        }
      } catch (...) {
        log.e("应用系统数据日志失败 - 表: " + table + ", ID: " + l.recordId, std::current_exception());
      }
      if (progress && (i % kProgressEvery == 0 || i + 1 == logs.size()))
        progress(static_cast<std::int64_t>(i + 1), total);
    }
    // Closes the savepoints inside the transaction; an exception that skips this line leaves them
    // to the destructor.
    upserts.commit();
  });
  // Released before the follow-up work, so that other database work need not wait for the
  // checkpoint and the rebuilds.
  hold.reset();
  if (checkpoint) co_await checkpoint->finish();

  co_await afterCommit(db, books);
  // Read after the commit: the projection service may read the row on a connection of its own.
  if (projectionChanged && _c.reloadProjection) co_await _c.reloadProjection();
}

// Goes through the books in three passes, so that every word order is cleared and every count
// renewed before the first derived book is rebuilt.
Task<void> SysDbSync::afterCommit(MyDatabase& db, const BookChanges& books) {
  if (books.changed.empty()) co_return;
  for (const auto& id : books.changed)
    if (_c.clearWordOrder) _c.clearWordOrder(id, db);
  for (const auto& id : books.recount) co_await db.dao<DictsDao>().updateWordCount(id, false);
  for (const auto& base : books.changed) {
    co_await db.connection();
    // A book that no other is derived from gives an empty list and no rebuild.
    const auto derived = db.table<Dict>().select("WHERE \"base_dict_id\" = ?", {base});
    for (const auto& d : derived) {
      Global::logger().i("检测到词库 [" + base + "] 有增删改，自动重构衍生软词书: " + d.id);
      if (_c.rebuildDerivedDict) co_await _c.rebuildDerivedDict(d.id, base);
    }
  }
}

void installSysDbSyncStage(SyncDriver& driver) {
  driver.setSystemStage([](SyncDriver& d) -> Task<void> {
    auto c = SysDbSync::appCollaborators();
    // These hold d by reference; they live in sync, which ends with this coroutine, so the driver
    // must outlive the stage.
    c.addDownloadCount = [&d](std::int64_t n) { d.addDownloadCount(n); };
    c.addDownloadDetails = [&d](const SyncDetails& details) { d.addDownloadDetails(details); };
    SysDbSync sync(std::move(c));
    // A refused request was logged; the run goes on and still ends as a success.
    co_await sync.syncSysDb();
  });
}

}  // namespace vokra

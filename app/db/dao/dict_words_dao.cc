/*
 * Reads and changes which words belong to a word book, and keeps what depends on that in step:
 * order numbers, change log, the book's word count and the cache behind TspCacheHook. Logged
 * changes are filed under the book's owner, and row and entry are written inside one
 * DbLogUtil::loggedWrite. The cache is cleared only after the write has gone through. Checks and
 * repairs of the order run inside the write of the method that calls them.
 */
#include "app/db/dao/dict_words_dao.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/tsp_cache_hook.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/ext/dict_extensions.h"
#include "app/db/tables/user_sync.h"
#include "app/db/tables/words.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

constexpr const char* kDictWordPairWhere = "\"dict_id\" = ? AND \"word_id\" = ?";

// Word lists can be long; a statement binds at most this many of them.
constexpr std::size_t kIdsPerStatement = 500;

}  // namespace

// Reads the book directly instead of awaiting a DAO, so it can be called inside a loggedWrite
// callback. A missing book throws, because a change without an owner cannot be filed in the log.
std::string DictWordsDao::ownerOf(const std::string& dictId) const {
  auto book = attachedDatabase().dicts().selectFirst("WHERE \"id\" = ?", {dictId});
  if (!book) throw std::runtime_error("词书不存在，无法记录变更: dictId=" + dictId);
  return book->ownerId;
}

ChangeIdentity DictWordsDao::identityOf(const DictWord& row, const std::string& owner) const {
  return {owner, std::string(sync_name::dictWords), recordIdOf(row)};
}

// ---- reads

Task<std::optional<DictWord>> DictWordsDao::getById(std::string dictId, std::string wordId) {
  co_await connection();
  co_return dictWords().selectFirst(std::string("WHERE ") + kDictWordPairWhere, {dictId, wordId});
}

Task<std::int64_t> DictWordsDao::getDictWordCount(std::string dictId) {
  co_await connection();
  co_return dictWords().count("\"dict_id\" = ?", {dictId});
}

// Asks for a first row instead of a count, since one match settles the answer.
Task<bool> DictWordsDao::hasDictWords(std::string dictId) {
  co_await connection();
  co_return dictWords().selectFirst("WHERE \"dict_id\" = ?", {dictId}).has_value();
}

// A word that sits in several of the books counts once: books holding {a, b} and {b, c} give 3.
// The empty list is answered before any SQL is built.
Task<std::int64_t> DictWordsDao::getUniqueWordCountInDicts(std::vector<std::string> dictIds) {
  if (dictIds.empty()) co_return 0;
  SQLite::Database* db = co_await connection();
  SQLite::Statement st(*db, "SELECT COUNT(DISTINCT \"word_id\") FROM \"dict_words\" WHERE \"dict_id\" IN (" +
                                db::placeholders(dictIds.size()) + ")");
  db::bindParams(st, db::paramsOf(dictIds));
  st.executeStep();
  co_return st.getColumn(0).getInt64();
}

// Books without words are missing from the result, and without an ORDER BY the order of the ids is
// not that of dictIds.
Task<std::vector<std::string>> DictWordsDao::findDictsWithWords(std::vector<std::string> dictIds) {
  if (dictIds.empty()) co_return std::vector<std::string>{};
  SQLite::Database* db = co_await connection();
  SQLite::Statement st(*db, "SELECT DISTINCT \"dict_id\" FROM \"dict_words\" WHERE \"dict_id\" IN (" +
                                db::placeholders(dictIds.size()) + ")");
  db::bindParams(st, db::paramsOf(dictIds));
  std::vector<std::string> out;
  while (st.executeStep()) out.push_back(st.getColumn(0).getString());
  co_return out;
}

Task<std::set<std::string>> DictWordsDao::getWordIdsInDict(std::string dictId, std::vector<std::string> wordIds) {
  std::set<std::string> out;
  if (wordIds.empty()) co_return out;
  SQLite::Database* db = co_await connection();
  // 1200 ids run as statements of 500, 500 and 200. The set merges the results, so an id repeated
  // across chunks appears once.
  for (std::size_t from = 0; from < wordIds.size(); from += kIdsPerStatement) {
    const std::size_t n = std::min(kIdsPerStatement, wordIds.size() - from);
    SQLite::Statement st(*db, "SELECT \"word_id\" FROM \"dict_words\" WHERE \"dict_id\" = ? AND \"word_id\" IN (" +
                                  db::placeholders(n) + ")");
    // The book id goes first because its placeholder stands before the list.
    db::Params params{dictId};
    params.insert(params.end(), wordIds.begin() + from, wordIds.begin() + from + n);
    db::bindParams(st, params);
    while (st.executeStep()) out.insert(st.getColumn(0).getString());
  }
  co_return out;
}

Task<std::vector<std::string>> DictWordsDao::getSemanticSortedWordIds(std::string dictId) {
  co_await connection();
  co_return readSemanticOrder(dictWords(), dictId);
}

// ---- writes

Task<void> DictWordsDao::insertEntity(DictWord row, bool log, bool invalidateTspCache) {
  SQLite::Database* db = co_await connection();
  const auto& t = dictWords();
  const bool added = DbLogUtil::loggedWrite(*db, [&] {
    // An existing pair is left as it is, including its seq; the false returned here also keeps the
    // cache from being cleared.
    if (t.count(kDictWordPairWhere, {row.dictId, row.wordId}) > 0) return false;
    // A logged insert ignores the seq it was given and takes the book's next position, while an
    // unlogged one stores the row's own seq. The position is read inside the write, before the row
    // is inserted.
    if (log) {
      row.seq = nextBookPosition(t, row.dictId);
      appLogger().d("词书添加单词: wordId=" + row.wordId + ", 新seq=" + std::to_string(row.seq));
    }
    t.insert(row);
    if (log) {
      // ownerOf may throw here, inside the write, so the row is not committed without its log
      // entry.
      const ChangeIdentity id = identityOf(row, ownerOf(row.dictId));
      DbLogUtil::logOperation(*db, id.userId, kLogInsertOp, id.syncName, id.recordId, row);
      _validateDictWordsOrder(row.dictId);
    }
    return true;
  });
  if (added && invalidateTspCache) TspCacheHook::clear(row.dictId, attachedDatabase());
}

Task<void> DictWordsDao::insertEntities(std::vector<DictWord> rows, bool log) {
  if (rows.empty()) co_return;
  SQLite::Database* db = co_await connection();
  std::vector<std::string> books;
  // Collects each book once, in order of first appearance, so that owner lookup and cache clearing
  // run per book and not per row.
  for (const auto& r : rows) {
    if (std::find(books.begin(), books.end(), r.dictId) == books.end()) books.push_back(r.dictId);
  }
  DbLogUtil::loggedWrite(*db, [&] {
    // Rows keep the seq they came with, and a stored pair is replaced. With log on, each row is
    // recorded as an INSERT, replaced ones too.
    dictWords().insertAll(rows, db::InsertMode::insertOrReplace);
    if (!log) return;
    std::map<std::string, std::string> owners;
    for (const auto& book : books) owners[book] = ownerOf(book);
    DbLogUtil::Batch batch(*db);  // its statements prepared once for all rows
    for (const auto& r : rows) {
      const ChangeIdentity id = identityOf(r, owners[r.dictId]);
      batch.logOperation(id.userId, kLogInsertOp, id.syncName, id.recordId, r);
    }
  });
  for (const auto& book : books) TspCacheHook::clear(book, attachedDatabase());
  appLogger().d("✅ 词书单词关联插入完成, 总数: " + std::to_string(rows.size()));
}

Task<void> DictWordsDao::deleteEntity(DictWord row, bool log, bool invalidateTspCache) {
  co_await connection();
  // The owner is resolved before anything is deleted, so a missing book makes a logged delete
  // throw with the row still in place. Without logging the book is not looked up, and the empty
  // identity goes unused.
  const ChangeIdentity id = log ? identityOf(row, ownerOf(row.dictId)) : ChangeIdentity{};
  // Copied because row is moved into deleteByKey, while the cache call afterwards still needs the
  // id.
  const std::string dictId = row.dictId;
  co_await deleteByKey(std::move(row), log, id);
  if (invalidateTspCache) TspCacheHook::clear(dictId, attachedDatabase());
}

Task<void> DictWordsDao::deleteDictWordWithCleanup(std::string dictId, std::string wordId, bool log,
                                                   bool invalidateTspCache, bool updateWordCount) {
  auto stored = co_await getById(dictId, wordId);
  if (!stored) {
    appLogger().w("词书中无该单词: dictId=" + dictId + ", wordId=" + wordId);
    co_return;
  }
  // Taken before the stored row is moved away; the closing log line still reports it. Passing on
  // the stored row also means the DELETE entry carries its full contents.
  const std::int64_t seq = stored->seq;
  co_await deleteEntity(std::move(*stored), log, invalidateTspCache);
  // Must follow the delete, so that the refreshed count no longer includes the word.
  if (updateWordCount) co_await attachedDatabase().dao<DictsDao>().updateWordCount(dictId, log);
  appLogger().d("已删除词典单词并完成清理: dictId=" + dictId + ", wordId=" + wordId + ", seqNo=" + std::to_string(seq));
}

Task<void> DictWordsDao::clearDictWord(std::string dictId) {
  auto book = co_await attachedDatabase().dao<DictsDao>().findById(dictId);
  if (!book) {
    appLogger().w("词书不存在: dictId=" + dictId);
    co_return;
  }
  SQLite::Database* db = co_await connection();
  DbLogUtil::loggedWrite(*db, [&] {
    // The rows are read before the delete because each DELETE entry needs its row's contents, and
    // they are logged in book order, with rowid settling equal seq values.
    const auto rows = dictWords().select("WHERE \"dict_id\" = ? ORDER BY \"seq\", rowid", {dictId});
    dictWords().deleteWhere("\"dict_id\" = ?", {dictId});
    for (const auto& r : rows) {
      const ChangeIdentity id = identityOf(r, book->ownerId);
      DbLogUtil::logOperation(*db, id.userId, kLogDeleteOp, id.syncName, id.recordId, r);
    }
  });
  co_await attachedDatabase().dao<DictsDao>().updateWordCount(dictId, true);
  TspCacheHook::clear(dictId, attachedDatabase());
}

Task<int> DictWordsDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  std::optional<std::string> dictId;
  if (filters && filters->is_object() && filters->contains("dictId")) {
    const auto& value = (*filters)["dictId"];
    // A dictId that is present but not text, null included, throws here and never reaches the
    // plan, which would have compared its JSON text.
    if (!value.is_string()) throw std::invalid_argument("dictId 过滤值必须是文本: " + value.dump());
    dictId = value.get<std::string>();
    auto book = co_await attachedDatabase().dao<DictsDao>().findById(*dictId);
    // A missing book and another user's book are treated alike: a warning, and 0 deleted rows.
    if (!book || book->ownerId != userId) {
      appLogger().w("⚠️ 词典不属于用户: dictId=" + *dictId + ", userId=" + userId +
                    ", ownerId=" + (book ? book->ownerId : std::string("null")));
      co_return 0;
    }
  }
  co_await connection();
  // Only rows of books the user owns: the owner column is the book's, the filter columns the row's.
  const BulkDeletePlan plan = planBulkDelete("owner_id", userId, filters ? &*filters : nullptr,
                                             {{"dictId", "dict_id", BulkDeleteFilter::Kind::text}});
  if (!plan.applicable()) {
    for (const auto& key : plan.refusedKeys) appLogger().w("⚠️ " + daoName() + "不支持过滤字段: " + key);
    co_return 0;
  }
  // SQLite's DELETE takes no join, so the subquery finds the rows through the join and hands back
  // their rowids. With dictId "d1" for user u1 the condition is "owner_id" = ? AND "dict_id" = ?,
  // bound to u1 and d1.
  const int deleted = dictWords().deleteWhere(
      "rowid IN (SELECT \"dict_words\".rowid FROM \"dict_words\" JOIN \"dicts\" ON \"dicts\".\"id\" = "
      "\"dict_words\".\"dict_id\" WHERE " + plan.whereSql + ")",
      plan.params);
  // The count and cache of a book named in the filter are refreshed even when no row was deleted.
  if (dictId) {
    co_await attachedDatabase().dao<DictsDao>().updateWordCount(*dictId, true);
    TspCacheHook::clear(*dictId, attachedDatabase());
  }
  co_return deleted;
}

Task<void> DictWordsDao::fixDictOrder(std::string dictId, bool log) {
  SQLite::Database* db = co_await connection();
  DbLogUtil::loggedWrite(*db, [&] { _reorderDictWords(dictId, log); });
}

Task<void> DictWordsDao::updateSemanticSeqs(std::string dictId, std::vector<std::string> wordIds) {
  co_await connection();
  // The semantic order is written apart from seq handling: no change-log entry is made here and no
  // order check runs.
  writeSemanticOrder(dictWords(), dictId, wordIds);
}

Task<void> DictWordsDao::clearSemanticSeq(std::string dictId) {
  co_await connection();
  clearSemanticOrder(dictWords(), dictId);
}

// ---- order check and repair (run inside the caller's write)

void DictWordsDao::_validateDictWordsOrder(const std::string& dictId, bool autoFix) {
  const auto& t = dictWords();
  const std::int64_t total = t.count("\"dict_id\" = ?", {dictId});
  if (total == 0) return;
  // Only a seq of 0 or less is illegal; gaps and repeated numbers pass this check.
  auto illegal = t.selectFirst("WHERE \"dict_id\" = ? AND \"seq\" <= 0 ORDER BY \"seq\", rowid", {dictId});
  if (!illegal) {
    appLogger().d("词书顺序号验证成功: 总数=" + std::to_string(total));
    return;
  }
  appLogger().e("⛔ 词书(" + dictId + ")序号非法: 单词ID: " + illegal->wordId + ", seq: " + std::to_string(illegal->seq));
  if (!autoFix) return;
  appLogger().i("🔧 检测到词书存在非法序号，将重排修复(dictId=" + dictId + ")...");
  // The repair is unlogged, and it ends by calling this check with autoFix off, so the two cannot
  // call each other without end.
  _reorderDictWords(dictId, false);
}

void DictWordsDao::_reorderDictWords(const std::string& dictId, bool log) {
  const auto& t = dictWords();
  std::optional<std::string> owner;
  repairBookOrder(t, dictId, [&](const DictWord& renumbered) {
    if (!log) return;
    // The owner is fetched at the first renumbered row and kept for the rest, so a run that
    // renumbers nothing needs no book lookup.
    if (!owner) owner = ownerOf(dictId);
    const ChangeIdentity id = identityOf(renumbered, *owner);
    DbLogUtil::logOperation(t.database(), id.userId, kLogUpdateOp, id.syncName, id.recordId, renumbered);
  });
  _validateDictWordsOrder(dictId, false);
}

}  // namespace vokra

// A book's own meanings of its words, and many words imported into a book at once.

#include <SQLiteCpp/SQLiteCpp.h>

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/meaning_items_dao.h"
#include "app/db/dao/tsp_cache_hook.h"
#include "app/db/db.h"
#include "app/db/ext/stored_now.h"
#include "app/db/tables/user_sync.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_queries.h"
#include "app/services/word/word_results.h"
#include "app/util/date_time.h"
#include "app/util/ids.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "engine/async/task.h"

namespace vokra {

using namespace word_results;

namespace {

// The pieces of a meanings text cut at every ";" and "；", trimmed, empty pieces left out.
std::vector<std::string> meaningPieces(const std::string& meanings) {
  static const std::string kWide = "；";
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    if (auto t = text::trim(piece); !t.empty()) out.push_back(std::move(t));
    piece.clear();
  };
  for (std::size_t i = 0; i < meanings.size();) {
    if (meanings[i] == ';') {
      flush();
      ++i;
    } else if (meanings.compare(i, kWide.size(), kWide) == 0) {
      flush();
      i += kWide.size();
    } else {
      piece += meanings[i++];
    }
  }
  flush();
  return out;
}

// Deletes the book's own meanings of the word, each with its change-log entry under `userId`.
Task<void> deleteBookMeanings(MyDatabase& db, const std::string& dictId, const std::string& wordId,
                              const std::optional<std::string>& userId) {
  SQLite::Database* c = co_await db.connection();
  const auto rows = db.meaningItems().select("WHERE \"word_id\" = ? AND \"dict_id\" = ?", {wordId, dictId});
  DbLogUtil::loggedWrite(*c, [&] {
    if (userId) {
      for (const MeaningItem& m : rows) DbLogUtil::logOperation(*c, *userId, kLogDeleteOp, sync_name::meaningItems, m.id, m);
    }
    db.meaningItems().deleteWhere("\"word_id\" = ? AND \"dict_id\" = ?", {wordId, dictId});
  });
}

// The book's own meanings of the imported words replaced by the rows' meanings, as
// _replaceCustomMeanings does word by word: the stored ones read in one query, and every row and
// change-log entry written through statements prepared once.
Task<void> replaceImportedMeanings(MyDatabase& db, const std::string& dictId,
                                   const std::vector<const DictWordImportItem*>& rows, const DateTime& now,
                                   const std::string& owner) {
  SQLite::Database* c = co_await db.connection();
  // Only the rows' own words: a slice of a large import would otherwise read the whole book each time.
  std::vector<std::string> wordIds;
  wordIds.reserve(rows.size());
  for (const DictWordImportItem* row : rows) wordIds.push_back(row->wordId);
  std::unordered_map<std::string, std::vector<MeaningItem>> stored;
  for (MeaningItem& m : word_queries::selectIn(db.meaningItems(), "word_id", wordIds, "\"dict_id\" = ?", {dictId}))
    stored[m.wordId].push_back(std::move(m));
  std::vector<MeaningItem> fresh;
  for (const DictWordImportItem* row : rows)
    for (auto& m : WordBo::buildCustomMeaningItems(dictId, {MeaningUpdateItem{row->ciXing, row->meaning}}, now, owner,
                                                   row->wordId))
      fresh.push_back(std::move(m));
  DbLogUtil::loggedWrite(*c, [&] {
    DbLogUtil::Batch log(*c);
    for (const DictWordImportItem* row : rows) {
      const auto it = stored.find(row->wordId);
      if (it == stored.end()) continue;
      for (const MeaningItem& m : it->second) log.logOperation(owner, kLogDeleteOp, sync_name::meaningItems, m.id, m);
      db.meaningItems().deleteWhere("\"word_id\" = ? AND \"dict_id\" = ?", {row->wordId, dictId});
      stored.erase(it);
    }
    db.meaningItems().insertAll(fresh, db::InsertMode::insertOrUpdate);
    // A book without an owner logs no meaning it gains, as a single insert does not.
    if (owner.empty()) return;
    for (const MeaningItem& m : fresh) log.logOperation(owner, kLogInsertOp, sync_name::meaningItems, recordIdOf(m), m);
  });
}

}  // namespace

std::vector<MeaningItem> WordBo::buildCustomMeaningItems(const std::string& dictId,
                                                         const std::vector<MeaningUpdateItem>& items,
                                                         const DateTime& now, const std::string& ownerId,
                                                         const std::string& wordId) {
  std::vector<MeaningItem> out;
  std::set<std::string> seen;
  std::int64_t popularity = 1;
  for (const auto& item : items) {
    if (item.meanings.empty()) continue;
    for (auto& piece : meaningPieces(item.meanings)) {
      if (!seen.insert(item.ciXing + "|" + piece).second) continue;
      out.push_back(MeaningItem{.id = newUuid(), .wordId = wordId, .dictId = dictId, .ciXing = item.ciXing,
                                .meaning = std::move(piece), .popularity = popularity++,
                                .popularityPercent = std::nullopt, .createTime = now, .ownerId = ownerId,
                                .updateTime = now});
    }
  }
  return out;
}

Task<void> WordBo::_replaceCustomMeanings(std::string dictId, std::vector<MeaningUpdateItem> items, DateTime now,
                                          std::string userId, std::string wordId) {
  auto db = _sources.database();
  co_await deleteBookMeanings(*db, dictId, wordId, userId);
  for (auto& m : buildCustomMeaningItems(dictId, items, now, userId, wordId)) {
    co_await db->dao<MeaningItemsDao>().insertEntity(std::move(m), true);
  }
}

Task<Result<void>> WordBo::updateMeaningForCustomDict(std::string dictId, std::string wordId,
                                                      std::vector<MeaningUpdateItem> items) {
  const auto userId = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
  if (!userId) co_return failed("用户未登录");
  std::exception_ptr failure;
  try {
    auto db = _sources.database();
    co_await db->transaction([&]() -> Task<void> {
      co_await _replaceCustomMeanings(dictId, items, storedNow(), *userId, wordId);
    });
    requestSyncSoon();
    co_return done("更新成功");
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("更新释义失败", failure));
  co_return failed(withError("更新失败", failure));
}

Task<Result<void>> WordBo::deleteMeaningForCustomDict(std::string dictId, std::string wordId) {
  std::exception_ptr failure;
  try {
    const auto userId = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
    // The rows and their change-log entries go together or not at all.
    co_await deleteBookMeanings(*_sources.database(), dictId, wordId, userId);
    requestSyncSoon();
    co_return done("已恢复默认释义");
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("删除定制释义失败", failure));
  co_return failed(withError("操作失败", failure));
}

Task<Result<DictImportStats>> WordBo::addWordsToCustomDict(std::string dictId, std::vector<DictWordImportItem> items,
                                                           bool updateMeanings) {
  if (items.empty()) co_return doneWith<DictImportStats>("没有需要导入的单词", DictImportStats::none());
  std::exception_ptr failure;
  try {
    auto db = _sources.database();
    const auto book = co_await db->dao<DictsDao>().findById(dictId);
    if (!book) co_return failedWith<DictImportStats>("词表不存在");
    const std::string owner = book->ownerId;
    const DateTime now = storedNow();
    // A word named twice (a spreadsheet repeating a row) is taken once, as first named.
    std::vector<DictWordImportItem> rows;
    std::unordered_set<std::string> named;
    for (auto& item : items) {
      if (named.insert(item.wordId).second) rows.push_back(std::move(item));
    }

    const DictImportStats stats = co_await db->transaction([&]() -> Task<DictImportStats> {
      SQLite::Database* c = co_await db->connection();
      // Each statement prepared once for all rows: per row it would cost more than the write.
      std::vector<Word> created;
      for (const auto& row : rows) {
        if (!row.spell) continue;
        const std::string spell = text::trim(*row.spell);
        if (spell.empty() || db->words().selectFirst("WHERE \"id\" = ?", {row.wordId})) continue;
        created.push_back(Word{.id = row.wordId, .popularity = 5, .spell = spell, .createTime = now, .updateTime = now,
                               .ownerId = owner});
      }
      if (!created.empty()) {
        DbLogUtil::loggedWrite(*c, [&] {
          db->words().insertAll(created);
          DbLogUtil::Batch log(*c);
          for (const Word& word : created) log.logOperation(owner, kLogInsertOp, sync_name::words, recordIdOf(word), word);
        });
      }

      // The book's rows of these words and its last position, not the whole book: an import in slices
      // asks once per slice.
      std::vector<std::string> ids;
      ids.reserve(rows.size());
      for (const auto& row : rows) ids.push_back(row.wordId);
      std::unordered_set<std::string> present;
      db::forEachChunk(ids, db::kIdsPerStatement, [&](const std::vector<std::string>& chunk) {
        SQLite::Statement st(*c, R"(SELECT "word_id" FROM "dict_words" WHERE "dict_id" = ? AND "word_id" IN ()" +
                                     db::placeholders(chunk.size()) + ")");
        db::Params params{dictId};
        for (const auto& id : chunk) params.emplace_back(id);
        db::bindParams(st, params);
        while (st.executeStep()) present.insert(st.getColumn(0).getString());
      });
      std::int64_t seq = 0;
      {
        SQLite::Statement st(*c, R"(SELECT MAX("seq") FROM "dict_words" WHERE "dict_id" = ?)");
        st.bind(1, dictId);
        if (st.executeStep() && !st.getColumn(0).isNull()) seq = std::max<std::int64_t>(0, st.getColumn(0).getInt64());
      }
      DictImportStats out;
      std::vector<DictWord> links;
      std::vector<const DictWordImportItem*> meanings;
      for (const auto& row : rows) {
        const bool isNew = !present.count(row.wordId);
        if (isNew) {
          links.push_back(DictWord{.dictId = dictId, .wordId = row.wordId, .seq = ++seq, .unit = row.unit,
                                   .createTime = now, .updateTime = now});
        }
        if (!row.meaning.empty() && (isNew || updateMeanings)) {
          meanings.push_back(&row);
          if (!isNew) ++out.updatedCount;
        }
      }
      if (!links.empty()) co_await db->dao<DictWordsDao>().insertEntities(links, true);
      out.addedCount = static_cast<std::int64_t>(links.size());
      if (!meanings.empty()) co_await replaceImportedMeanings(*db, dictId, meanings, now, owner);
      co_await db->dao<DictsDao>().updateWordCount(dictId, true);
      co_return out;
    });
    // The links' insert cleared the book's stored order already: each clear goes over the whole book.
    if (stats.addedCount == 0) TspCacheHook::clear(dictId, *db);
    requestSync();
    co_return doneWith<DictImportStats>("导入完成", stats);
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("批量导入单词失败", failure));
  co_return failedWith<DictImportStats>(withError("导入失败", failure));
}

}  // namespace vokra

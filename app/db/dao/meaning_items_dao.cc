/*
 * Reads and writes meanings, and decides for each single write whether it enters the change log.
 * The log identity comes from the owner of the meaning's book, looked up through ownerOf, so a
 * requested log entry is dropped when no owner is found. Batch inserts bypass that lookup.
 */
#include "app/db/dao/meaning_items_dao.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/db/tables/meanings.h"
#include "app/db/tables/user_sync.h"
#include "app/db/tables/words.h"

namespace vokra {

std::optional<std::string> MeaningItemsDao::ownerOf(const MeaningItem& meaning) const {
  if (!meaning.dictId) return std::nullopt;
  auto book = attachedDatabase().dicts().selectFirst("WHERE \"id\" = ?", {*meaning.dictId});
  if (!book || book->ownerId.empty()) return std::nullopt;
  return book->ownerId;
}

Task<std::optional<MeaningItem>> MeaningItemsDao::getById(std::string id) {
  return selectRow<MeaningItem>("WHERE \"id\" = ?", {id});
}

Task<std::vector<MeaningItem>> MeaningItemsDao::getMeaningsByWordId(std::string wordId) {
  return selectRows<MeaningItem>("WHERE \"word_id\" = ? ORDER BY \"popularity\", rowid", {wordId});
}

Task<void> MeaningItemsDao::insertEntity(MeaningItem meaning, bool log) {
  // ownerOf is synchronous and cannot await the connection itself, so it is awaited before the
  // lookup.
  co_await connection();
  const auto owner = log ? ownerOf(meaning) : std::nullopt;
  const ChangeIdentity id =
      owner ? ChangeIdentity{*owner, std::string(sync_name::meaningItems), recordIdOf(meaning)} : ChangeIdentity{};
  co_await insertOrUpdate(std::move(meaning), owner.has_value(), id, kLogInsertOp);
}

Task<void> MeaningItemsDao::deleteEntity(std::string id, bool log) {
  SQLite::Database* db = co_await connection();
  // The row is read before it is deleted, since both its book's owner and the logged content come
  // from it; an unknown id therefore logs nothing.
  const auto stored = meaningItems().selectFirst("WHERE \"id\" = ?", {id});
  const auto owner = log && stored ? ownerOf(*stored) : std::nullopt;
  DbLogUtil::loggedWrite(*db, [&] {
    meaningItems().deleteWhere("\"id\" = ?", {id});
    if (owner) DbLogUtil::logOperation(*db, *owner, kLogDeleteOp, sync_name::meaningItems, id, *stored);
  });
}

Task<void> MeaningItemsDao::insertEntities(std::vector<MeaningItem> meanings) {
  return insertBatch(std::move(meanings), "✅ 释义项插入完成");
}

}  // namespace vokra

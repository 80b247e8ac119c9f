#pragma once
// Meanings of words per book (table meaning_items). A meaning of a book with an owner belongs to that
// owner: its single writes are logged under the owner; bulk content is never logged.

#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/content_dao.h"

namespace vokra {

struct MeaningItem;

class MeaningItemsDao : public ContentDao {
 public:
  using ContentDao::ContentDao;
  std::string daoName() const override { return "MeaningItemsDao"; }
  const db::Table<MeaningItem>& meaningItems() const { return table<MeaningItem>(); }

  Task<std::optional<MeaningItem>> getById(std::string id);
  // Every meaning of the word, in all books, by popularity ascending.
  Task<std::vector<MeaningItem>> getMeaningsByWordId(std::string wordId);
  // Upsert; with `log`, "INSERT" under the owner of the meaning's book (nothing without one).
  Task<void> insertEntity(MeaningItem meaning, bool log);
  // With `log`, the deleted row is logged "DELETE" under the owner of its book.
  Task<void> deleteEntity(std::string id, bool log);
  Task<void> insertEntities(std::vector<MeaningItem> meanings);

 private:
  // The owner of the meaning's book; none when it has no book, or the book is missing or has no owner.
  std::optional<std::string> ownerOf(const MeaningItem& meaning) const;
};

}  // namespace vokra

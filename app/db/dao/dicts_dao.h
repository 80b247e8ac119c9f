#pragma once
// Word books (table dicts): system books, shared books, a learner's own books and the two reserved
// books every learner owns once ("生词本", "已掌握"). Finds them, refuses to go on when a learner has
// two of a reserved book, keeps a book's stored word count equal to its rows in dict_words, and adds
// words to the new-words book. Changes are logged under the book's owner.

#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct Dict;

class DictsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "DictsDao"; }
  const db::Table<Dict>& dicts() const { return table<Dict>(); }

  Task<std::optional<Dict>> findById(std::string id);
  // In database order; an empty list reads nothing.
  Task<std::vector<Dict>> findByIds(std::vector<std::string> ids);
  // The learner's "生词本" / "已掌握"; fails when the learner has two or more.
  Task<std::optional<Dict>> findUserRawDict(std::string userId);
  Task<std::optional<Dict>> findUserMasteredDict(std::string userId);

  // Inserts the book, or overwrites the stored row even when it is equal; logged "INSERT" or "UPDATE".
  Task<void> saveEntity(Dict dict, bool log);
  // Deletes the book row only: its dict_words rows stay. Never logged.
  Task<void> deleteEntity(Dict dict);
  // One batch of insert-or-replace. Never logged.
  Task<void> saveAll(std::vector<Dict> dicts);
  // Recounts the book's rows; writes (and logs "UPDATE") only the count and the update time, and only
  // when the count differs. A missing book is a warning.
  Task<void> updateWordCount(std::string dictId, bool log);
  // Appends the words not yet in the learner's "生词本" (each once, in the given order, numbered after
  // the book's last word), logged, and recounts the book. Returns how many were added. Fails when the
  // learner has no "生词本".
  Task<int> addWordsToRawWordDict(std::string userId, std::vector<std::string> wordIds);

 private:
  Task<std::optional<Dict>> findUserReservedDict(std::string userId, std::string name);
  Task<void> saveNow(Dict dict, bool log);
  Task<void> deleteNow(Dict dict);
  Task<void> updateWordCountNow(std::string dictId, bool log);
  Task<int> addWordsNow(std::string userId, std::vector<std::string> wordIds);
};

}  // namespace vokra

#pragma once
// Which words belong to which word book (table dict_words): the book's own order `seq` (1-based, over
// the whole book; gaps and repeats allowed, 0 or below is illegal and repaired), the counts, and the
// stored semantic order, which is valid only while every row of the book has one. Every membership
// change makes the semantic order stale (TspCacheHook) unless the caller asks otherwise. Changes are
// logged under the book's owner, never the logged-in user; the semantic order never leaves the device.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct DictWord;

class DictWordsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "DictWordsDao"; }
  const db::Table<DictWord>& dictWords() const { return table<DictWord>(); }

  // ---- reads
  Task<std::optional<DictWord>> getById(std::string dictId, std::string wordId);
  Task<std::int64_t> getDictWordCount(std::string dictId);
  Task<bool> hasDictWords(std::string dictId);
  // Distinct words over the books' rows; 0 at once for no books.
  Task<std::int64_t> getUniqueWordCountInDicts(std::vector<std::string> dictIds);
  // Those of the books that have a row, each once; empty at once for no books.
  Task<std::vector<std::string>> findDictsWithWords(std::vector<std::string> dictIds);
  // Those of the words that are in the book; empty at once for no words.
  Task<std::set<std::string>> getWordIdsInDict(std::string dictId, std::vector<std::string> wordIds);
  // The words that have a semantic position, by that position.
  Task<std::vector<std::string>> getSemanticSortedWordIds(std::string dictId);

  // ---- writes
  // Adds the pair when absent (a present pair stays as stored). With `log` the row is numbered after
  // the book's last word, logged "INSERT", and the book's order is checked and repaired. All or nothing.
  Task<void> insertEntity(DictWord row, bool log, bool invalidateTspCache = true);
  // Insert-or-replace of all rows as given, in one batch; each row logged "INSERT" with `log`. Assigns
  // no numbers and does not recount.
  Task<void> insertEntities(std::vector<DictWord> rows, bool log);
  // Deletes the pair (logged "DELETE" with `log`); the book keeps its other numbers and its count.
  Task<void> deleteEntity(DictWord row, bool log, bool invalidateTspCache = true);
  // Deletes the pair if present, then recounts the book; a missing pair is a warning.
  Task<void> deleteDictWordWithCleanup(std::string dictId, std::string wordId, bool log,
                                       bool invalidateTspCache = true, bool updateWordCount = true);
  // Deletes every row of the book, each logged "DELETE", and recounts it.
  Task<void> clearDictWord(std::string dictId);
  // The app server's bulk delete: rows of books the user owns, narrowed by "dictId". A book of another
  // owner, or a filter that cannot be applied, deletes nothing. Not logged. Returns the rows deleted.
  Task<int> batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters);
  // Renumbers the book 1..n in its order; each renumbered row logged "UPDATE" with `log`.
  Task<void> fixDictOrder(std::string dictId, bool log);
  // The word at list position k gets semantic position k + 1, in one transaction.
  Task<void> updateSemanticSeqs(std::string dictId, std::vector<std::string> wordIds);
  Task<void> clearSemanticSeq(std::string dictId);

 private:
  // The owner that the change log names for the book's rows; fails when the book does not exist.
  std::string ownerOf(const std::string& dictId) const;
  ChangeIdentity identityOf(const DictWord& row, const std::string& owner) const;
  // Reports an illegal number (0 or below); with `autoFix` renumbers the book without change log.
  void _validateDictWordsOrder(const std::string& dictId, bool autoFix = true);
  void _reorderDictWords(const std::string& dictId, bool log);
};

}  // namespace vokra

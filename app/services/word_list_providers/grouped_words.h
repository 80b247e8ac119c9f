#pragma once
// What the two browse-only grouped lists share ("形近词" and "同根词"): every page request rebuilds the
// whole grouped list, so the group number of each row describes the last request; the words rows are
// read in one query and their meanings in one batch, word by word when the batch fails, and a word
// without either is left out. Nothing here masters, un-masters or deletes a word.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/tables/meanings.h"
#include "app/db/tables/words.h"
#include "app/services/word_list_providers/words_provider.h"

namespace vokra {

class GroupedWordsProvider : public WordsProvider {
 public:
  using WordsProvider::WordsProvider;

  // The row's group from its word id, else the group at its position.
  int groupOfWord(const WordWrapper& row, int absoluteIndex) const override;
  // 0 before the first and past the last row.
  int groupIndexOf(int absoluteIndex) const override;
  // The list's browse-only toast, false.
  Task<bool> masterWord(WordRow row) override;
  Task<bool> unmasterWord(WordRow row) override;
  // False, without a word to the learner (the opener shows no delete action).
  Task<bool> deleteWord(WordRow row) override;

  // Of the last page request: the group of every listed row in row order, and of every listed word.
  const std::vector<int>& rowGroups() const { return _rowGroups; }
  const std::map<std::string, int>& groupOfWordId() const { return _groupOfWordId; }

 protected:
  virtual const char* browseOnlyToast() const = 0;

  // `ids` and `groups` are parallel: the listed rows in order.
  void setGroups(const std::vector<std::string>& ids, std::vector<int> groups);
  void clearGroups();

  // The words rows of the ids, by id; ids without a row are absent.
  Task<std::map<std::string, Word>> readWords(std::vector<std::string> ids);
  // The same with only the columns a listed word shows (wordVoOf): a row's embedding, times and owner
  // stay unread and default. For lists whose rows keep no words row of their own.
  Task<std::map<std::string, Word>> readShownWords(std::vector<std::string> ids);
  // The meanings of the ids in one batch; when the batch fails, `failureLog` and the error are logged
  // and each id is asked alone, an id whose own lookup fails being left out.
  Task<std::map<std::string, std::vector<MeaningItem>>> loadMeaningsTolerantly(std::vector<std::string> ids,
                                                                              std::string userId,
                                                                              std::string failureLog);
  // The list's word: the words row's fields and its meanings.
  static WordVo wordVoOf(const Word& word, const std::vector<MeaningItem>& meanings);

 private:
  std::vector<int> _rowGroups;
  std::map<std::string, int> _groupOfWordId;
};

namespace grouped_words {

// The rows from `from` up to `from + count`, cut at the end; every row when the page asks for all.
PagedResults<WordRow> page(const std::vector<WordRow>& rows, int from, int count);

}  // namespace grouped_words

}  // namespace vokra

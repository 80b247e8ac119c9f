#pragma once
// The edits of a list the learner may change (a book of their own, "生词本", "已掌握"): the add-word
// dialog, the import pages and the meaning dialog reach the list only through it. Each operation
// resolves the receiving book, calls the word domain and, on failure, toasts the domain's message or
// its fixed fallback and answers false or (0, 0).

#include <optional>
#include <string>
#include <vector>

#include "app/services/word/custom_word_types.h"
#include "engine/async/task.h"

namespace vokra {

class WordModifier {
 public:
  virtual ~WordModifier() = default;
  // Puts an existing word into the book; false when it was not added (the reason was shown).
  virtual Task<bool> addWord(std::string wordId) = 0;
  // Creates unknown words, links the missing ones, gives new ones the item's meaning (with
  // `updateMeanings` the words already in the book too); an empty meaning never touches meanings.
  virtual Task<DictImportStats> addWords(std::vector<DictWordImportItem> items, bool updateMeanings = false) = 0;
  // Replaces the word's own meanings in the book.
  virtual Task<bool> updateMeanings(std::string wordId, std::vector<MeaningUpdateItem> items) = 0;
  // Removes the word's own meanings, so that its default ones show again.
  virtual Task<bool> deleteMeaning(std::string wordId) = 0;
  // The book that edits go to; none when there is none.
  virtual Task<std::optional<std::string>> resolveTargetDictId() = 0;
};

}  // namespace vokra

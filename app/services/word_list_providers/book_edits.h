#pragma once
// The edits both editable lists make to a book (the book list and "已掌握"): the word domain does
// the work; a failure toasts the domain's message or the edit's fallback. Without a book every edit
// quietly answers false or (0, 0).

#include <optional>
#include <string>
#include <vector>

#include "app/services/word/custom_word_types.h"
#include "engine/async/task.h"

namespace vokra {

class WordBo;

namespace book_edits {

Task<bool> addWord(WordBo& bo, std::optional<std::string> dictId, std::string wordId);
Task<DictImportStats> addWords(WordBo& bo, std::optional<std::string> dictId, std::vector<DictWordImportItem> items,
                               bool updateMeanings);
Task<bool> updateMeanings(WordBo& bo, std::optional<std::string> dictId, std::string wordId,
                          std::vector<MeaningUpdateItem> items);
Task<bool> deleteMeaning(WordBo& bo, std::optional<std::string> dictId, std::string wordId);

}  // namespace book_edits

}  // namespace vokra

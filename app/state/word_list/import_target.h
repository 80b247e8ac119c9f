#pragma once
// The book an import checks its words against: the list's own book when the list is a book; none for
// the other editable lists (the mastered list), whose source refuses a word it holds already.

#include <functional>
#include <optional>
#include <string>

#include "app/services/word_list_providers/dict_words.h"
#include "engine/async/task.h"

namespace vokra {

inline std::optional<std::string> importTargetDictId(const WordModifier& modifier) {
  if (const auto* book = dynamic_cast<const DictWordsProvider*>(&modifier)) return book->targetDictId();
  return std::nullopt;
}

// Runs `work` in one transaction of the app's database with the sync held until it ends. The write-ahead
// log of its thousands of rows goes into the database file afterwards on a connection of a worker's,
// instead of at the commit on the main loop, where that write and its disk sync hold the loop.
Task<void> inOneImportTransaction(std::function<Task<void>()> work);

}  // namespace vokra

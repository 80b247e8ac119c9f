#pragma once
// The book an import checks its words against: the list's own book when the list is a book; none for
// the other editable lists (the mastered list), whose source refuses a word it holds already.

#include <optional>
#include <string>

#include "app/services/word_list_providers/dict_words.h"

namespace vokra {

inline std::optional<std::string> importTargetDictId(const WordModifier& modifier) {
  if (const auto* book = dynamic_cast<const DictWordsProvider*>(&modifier)) return book->targetDictId();
  return std::nullopt;
}

}  // namespace vokra

#pragma once
// The values that carry a meaning edit and an import into a learner's book, and what the wrong-word
// lists count.

#include <cstdint>
#include <optional>
#include <string>

namespace vokra {

// One part of speech with its meanings, separated by ";" or "；".
struct MeaningUpdateItem {
  std::string ciXing;
  std::string meanings;
};

// One row of an import list. `wordId` names an existing word, or the new id of a word to create from
// `spell`; `meaning` is separated like MeaningUpdateItem::meanings and may be empty.
struct DictWordImportItem {
  std::string wordId;
  std::optional<std::string> spell;
  std::int64_t unit = 0;
  std::string meaning;
  std::string ciXing;
};

struct DictImportStats {
  std::int64_t addedCount = 0;    // words newly linked to the book
  std::int64_t updatedCount = 0;  // words of the book whose meanings were replaced
  static DictImportStats none() { return {}; }
  bool operator==(const DictImportStats&) const = default;
};

struct WrongWordsCounts {
  std::int64_t history = 0;
  std::int64_t today = 0;
};

}  // namespace vokra

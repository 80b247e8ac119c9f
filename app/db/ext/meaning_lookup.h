#pragma once
// Finding the meanings of a word, with the common dictionary "0" as the last fallback.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/tables/meanings.h"

namespace SQLite {
class Database;
}

namespace vokra {

// The common dictionary: the general meanings of every word.
inline constexpr std::string_view kCommonDictId = "0";

struct MeaningScope {
  std::vector<std::string> dictIds;                        // the dictionaries the caller names
  std::optional<std::vector<std::string>> learnerDictIds;  // the learner's learning dictionaries; none without a learner
  int displayLimit = 0;                                    // the learner's meaning display limit; 0 = all
};

// Tries, in this order: the named dictionaries; the same with their base dictionaries; the learner's
// learning dictionaries with their base dictionaries; the common dictionary (cut after displayLimit).
// The first step that finds a meaning wins; meanings come in ascending popularity. Without a learner
// and without named dictionaries: the common meanings, else every meaning of the word.
// Empty when nothing is found; the word domain turns that into its missing-common-meaning error.
std::vector<MeaningItem> lookupMeanings(SQLite::Database& db, std::string_view wordId, const MeaningScope& scope);

// Two meanings are the same when word, part of speech, text and dictionary agree (two NULL
// dictionaries count as equal).
bool isSameMeaning(const MeaningItem& a, const MeaningItem& b);

}  // namespace vokra

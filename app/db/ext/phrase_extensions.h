#pragma once
// Reading the phrases of a word.

#include <string_view>
#include <vector>

#include "app/db/tables/phrases.h"

namespace vokra {

// Every phrase of the word, in ascending display index; empty when there is none.
std::vector<WordPhrase> wordPhrasesByWordId(const WordPhrasesTable& table, std::string_view wordId);

}  // namespace vokra

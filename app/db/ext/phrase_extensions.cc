/*
 * Reads a word's phrases; the rowid puts equal display indexes in a repeatable order.
 */
#include "app/db/ext/phrase_extensions.h"

namespace vokra {

std::vector<WordPhrase> wordPhrasesByWordId(const WordPhrasesTable& table, std::string_view wordId) {
  return table.select("WHERE \"word_id\" = ? ORDER BY \"display_index\", rowid", {wordId});
}

}  // namespace vokra

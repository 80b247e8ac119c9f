/*
 * Defines the word_phrases table from the header's column list, keyed by id.
 */
#include "app/db/tables/phrases.h"

#include "app/db/table/define.h"

namespace vokra {

VOKRA_DB_DEFINE_TABLE(WordPhrase, WordPhrasesCompanion, VOKRA_WORD_PHRASES_COLUMNS, yes,
                      .sqlName = "word_phrases", .primaryKey = {"id"})

}  // namespace vokra

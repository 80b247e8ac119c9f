/*
 * Defines the words, dicts and dict_words tables; a word occurs at most once in a book because
 * dict_words is keyed by book and word.
 */
#include "app/db/tables/words.h"

#include "app/db/table/define.h"

namespace vokra {

// The key is `id`; `spell` is merely indexed for lookups.
VOKRA_DB_DEFINE_TABLE(Word, WordsCompanion, VOKRA_WORDS_COLUMNS, yes,
                      .sqlName = "words", .primaryKey = {"id"},
                      .indexes = {{"idx_words_spell", {"spell"}}})
VOKRA_DB_DEFINE_TABLE(Dict, DictsCompanion, VOKRA_DICTS_COLUMNS, yes,
                      .sqlName = "dicts", .primaryKey = {"id"})
VOKRA_DB_DEFINE_TABLE(DictWord, DictWordsCompanion, VOKRA_DICT_WORDS_COLUMNS, yes,
                      .sqlName = "dict_words", .primaryKey = {"dict_id", "word_id"},
                      .indexes = {{"idx_dict_words_dict_unit_seq", {"dict_id", "unit", "seq"}}})

}  // namespace vokra

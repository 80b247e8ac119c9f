/*
 * Defines three word-relation tables. Look-alikes and synonyms are keyed by the pair they link, so
 * a pair is stored at most once, while a verb form has its own `id`.
 */
#include "app/db/tables/word_relations.h"

#include "app/db/table/define.h"

namespace vokra {

VOKRA_DB_DEFINE_TABLE(SimilarWord, SimilarWordsCompanion, VOKRA_SIMILAR_WORDS_COLUMNS, no,
                      .sqlName = "similar_words", .primaryKey = {"word_id", "similar_word_id"})
VOKRA_DB_DEFINE_TABLE(Synonym, SynonymsCompanion, VOKRA_SYNONYMS_COLUMNS, no,
                      .sqlName = "synonyms", .primaryKey = {"meaning_item_id", "word_id"})
VOKRA_DB_DEFINE_TABLE(VerbTense, VerbTensesCompanion, VOKRA_VERB_TENSES_COLUMNS, no,
                      .sqlName = "verb_tenses", .primaryKey = {"id"})

}  // namespace vokra

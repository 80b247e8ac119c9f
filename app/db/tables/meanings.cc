/*
 * Defines the tables of meanings and example sentences from the header's column lists.
 */
#include "app/db/tables/meanings.h"

#include "app/db/table/define.h"

namespace vokra {

// The index starts with word_id, so it serves lookups by word or by word and dictionary, not by
// dictionary alone.
VOKRA_DB_DEFINE_TABLE(MeaningItem, MeaningItemsCompanion, VOKRA_MEANING_ITEMS_COLUMNS, yes,
                      .sqlName = "meaning_items", .primaryKey = {"id"},
                      .indexes = {{"idx_meaning_items_word_dict", {"word_id", "dict_id"}}})
VOKRA_DB_DEFINE_TABLE(Sentence, SentencesCompanion, VOKRA_SENTENCES_COLUMNS, yes,
                      .sqlName = "sentences", .primaryKey = {"id"},
                      .indexes = {{"idx_sentences_meaning_item", {"meaning_item_id"}}})

}  // namespace vokra

/*
 * Defines the roots and their links to words; the link key starts with cigen_id, so the separate
 * index on word_id serves lookups that start from a word.
 */
#include "app/db/tables/cigens.h"

#include "app/db/table/define.h"

namespace vokra {

VOKRA_DB_DEFINE_TABLE(Cigen, CigensCompanion, VOKRA_CIGENS_COLUMNS, yes,
                      .sqlName = "cigens", .primaryKey = {"id"})
VOKRA_DB_DEFINE_TABLE(CigenWordLink, CigenWordLinksCompanion, VOKRA_CIGEN_WORD_LINKS_COLUMNS, yes,
                      .sqlName = "cigen_word_links", .primaryKey = {"cigen_id", "word_id"},
                      .indexes = {{"idx_cigen_word_links_word", {"word_id"}, db::IndexDef::Use::query}})

}  // namespace vokra

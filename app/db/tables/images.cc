/*
 * Defines both picture tables with an id of their own as key and an index on word_id, so lookups
 * by word are served but neither table limits a word to one row.
 */
#include "app/db/tables/images.h"

#include "app/db/table/define.h"

namespace vokra {

VOKRA_DB_DEFINE_TABLE(WordImage, WordImagesCompanion, VOKRA_WORD_IMAGES_COLUMNS, yes,
                      .sqlName = "word_images", .primaryKey = {"id"},
                      .indexes = {{"idx_word_images_word", {"word_id"}, db::IndexDef::Use::query}})
VOKRA_DB_DEFINE_TABLE(WordCoreImage, WordCoreImagesCompanion, VOKRA_WORD_CORE_IMAGES_COLUMNS, yes,
                      .sqlName = "word_core_images", .primaryKey = {"id"},
                      .indexes = {{"idx_word_core_images_word", {"word_id"}, db::IndexDef::Use::query}})

}  // namespace vokra

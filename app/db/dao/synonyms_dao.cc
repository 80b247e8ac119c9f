/*
 * Moves the rows into the inherited batch insert with its completion message.
 */
#include "app/db/dao/synonyms_dao.h"

#include "app/db/tables/word_relations.h"

namespace vokra {

Task<void> SynonymsDao::insertEntities(std::vector<Synonym> rows) { return insertBatch(std::move(rows), "✅ 同义词插入完成"); }

}  // namespace vokra

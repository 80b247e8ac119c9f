/*
 * Moves the rows into the inherited batch insert, along with its completion message.
 */
#include "app/db/dao/similar_words_dao.h"

#include "app/db/tables/word_relations.h"

namespace vokra {

Task<void> SimilarWordsDao::insertEntities(std::vector<SimilarWord> rows) { return insertBatch(std::move(rows), "✅ 形近词插入完成"); }

}  // namespace vokra

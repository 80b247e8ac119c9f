/*
 * Looks links up from either end, by word or by root, and hands writes to the shared content
 * helpers.
 */
#include "app/db/dao/cigen_word_links_dao.h"

#include "app/db/tables/cigens.h"

namespace vokra {

Task<std::vector<CigenWordLink>> CigenWordLinksDao::getLinksByWordId(std::string wordId) {
  return selectRows<CigenWordLink>("WHERE \"word_id\" = ?", {wordId});
}

Task<std::vector<CigenWordLink>> CigenWordLinksDao::getLinksByCigenId(std::string cigenId) {
  return selectRows<CigenWordLink>("WHERE \"cigen_id\" = ?", {cigenId});
}

Task<void> CigenWordLinksDao::saveEntity(CigenWordLink row) { return upsert(std::move(row)); }

// The batch replaces stored links with the same key, and an empty list returns without the log
// line.
Task<void> CigenWordLinksDao::insertEntities(std::vector<CigenWordLink> rows) {
  return insertBatch(std::move(rows), "✅ 词根单词关联批量插入完成");
}

}  // namespace vokra

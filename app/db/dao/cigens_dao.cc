/*
 * Hands single and bulk writes to the shared content helpers; a stored row with the same key is
 * overwritten.
 */
#include "app/db/dao/cigens_dao.h"

#include "app/db/tables/cigens.h"

namespace vokra {

Task<void> CigensDao::saveEntity(Cigen row) { return upsert(std::move(row)); }

Task<void> CigensDao::insertEntities(std::vector<Cigen> rows) { return insertBatch(std::move(rows), "✅ 词根批量插入完成"); }

}  // namespace vokra

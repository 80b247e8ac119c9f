/*
 * Reads the version through a helper on the raw connection and saves it by upsert, so it can be
 * saved repeatedly.
 */
#include "app/db/dao/sys_db_version_dao.h"

#include "app/db/ext/sys_data_extensions.h"
#include "app/db/tables/sys_data.h"

namespace vokra {

Task<std::optional<SysDbVersionData>> SysDbVersionDao::getVersion() {
  SQLite::Database* db = co_await connection();
  co_return readSysDbVersion(*db);
}

Task<void> SysDbVersionDao::saveVersion(SysDbVersionData row) { return upsert(std::move(row)); }

}  // namespace vokra

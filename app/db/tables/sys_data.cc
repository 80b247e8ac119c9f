/*
 * Defines the content version and projection tables from the header's column lists.
 */
#include "app/db/tables/sys_data.h"

#include "app/db/table/define.h"

namespace vokra {

// The key on id makes a second "singleton" row conflict with the first.
VOKRA_DB_DEFINE_TABLE(SysDbVersionData, SysDbVersionCompanion, VOKRA_SYS_DB_VERSION_COLUMNS, no,
                      .sqlName = "sys_db_version", .primaryKey = {"id"})
VOKRA_DB_DEFINE_TABLE(PcaProjectionConfig, PcaProjectionConfigsCompanion, VOKRA_PCA_PROJECTION_CONFIGS_COLUMNS, yes,
                      .sqlName = "pca_projection_configs", .primaryKey = {"id"})

}  // namespace vokra

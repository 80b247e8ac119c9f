/*
 * Declares the row, companion and table types for the content version and the projection settings,
 * each from one column list shared with the .cc file.
 */
#pragma once
// The version of the published content on this device, and the embedding projection.

#include "app/db/table/declare.h"

namespace vokra {

// An insert that omits id gets "singleton", so such inserts all aim at the same row. version and
// create_time must be supplied; last_sync_time may be NULL, which readers have to handle.
#define VOKRA_SYS_DB_VERSION_COLUMNS(C)                                     \
  C(id,           "id",             text,     notNull,  constant("singleton")) \
  C(version,      "version",        integer,  notNull,  none)               \
  C(lastSyncTime, "last_sync_time", dateTime, nullable, none)               \
  C(createTime,   "create_time",    dateTime, notNull,  none)               \
  C(updateTime,   "update_time",    dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(SysDbVersionData, SysDbVersionCompanion, SysDbVersionTable, VOKRA_SYS_DB_VERSION_COLUMNS, no)

#define VOKRA_PCA_PROJECTION_CONFIGS_COLUMNS(C)                             \
  C(id,         "id",          text,     notNull, none)                     \
  C(configJson, "config_json", text,     notNull, none)                     \
  C(updateTime, "update_time", dateTime, notNull, none)
VOKRA_DB_DECLARE_TABLE(PcaProjectionConfig, PcaProjectionConfigsCompanion, PcaProjectionConfigsTable,
                       VOKRA_PCA_PROJECTION_CONFIGS_COLUMNS, yes)

}  // namespace vokra

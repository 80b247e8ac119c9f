#pragma once
// Device-local bookkeeping, never synchronised: named parameters and the errors recorded here.

#include "app/db/table/declare.h"

namespace vokra {

#define VOKRA_LOCAL_PARAMS_COLUMNS(C)                                       \
  C(name,        "name",        text,     notNull,  none)                   \
  C(value,       "value",       text,     notNull,  none)                   \
  C(description, "description", text,     nullable, none)                   \
  C(createTime,  "create_time", dateTime, notNull,  now)                    \
  C(updateTime,  "update_time", dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(LocalParam, LocalParamsCompanion, LocalParamsTable, VOKRA_LOCAL_PARAMS_COLUMNS, no)

#define VOKRA_LOCAL_EXCEPTIONS_COLUMNS(C)                                   \
  C(id,         "id",          text,     notNull,  none)                    \
  C(errorType,  "error_type",  text,     notNull,  none)                    \
  C(message,    "message",     text,     notNull,  none)                    \
  C(stackTrace, "stack_trace", text,     nullable, none)                    \
  C(context,    "context",     text,     nullable, none)                    \
  C(userId,     "user_id",     text,     nullable, none)                    \
  C(createTime, "create_time", dateTime, notNull,  now)                     \
  C(updateTime, "update_time", dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(LocalException, LocalExceptionsCompanion, LocalExceptionsTable, VOKRA_LOCAL_EXCEPTIONS_COLUMNS,
                       no)

// The partial row that inserts a parameter: name and value, and the optional description and times
// (the app gives the update time, and the description only for the sync history). The create time is
// left to the column default.
LocalParamsCompanion localParamInsert(std::string name, std::string value,
                                      db::Value<std::string> description = {}, db::Value<DateTime> createTime = {},
                                      db::Value<DateTime> updateTime = {});

}  // namespace vokra

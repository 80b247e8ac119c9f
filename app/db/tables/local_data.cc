/*
 * Defines the two device-local tables and builds the partial row that inserts a named parameter.
 */
#include "app/db/tables/local_data.h"

#include "app/db/table/define.h"

namespace vokra {

// The name is the key, so a parameter has one row and one value.
VOKRA_DB_DEFINE_TABLE(LocalParam, LocalParamsCompanion, VOKRA_LOCAL_PARAMS_COLUMNS, no,
                      .sqlName = "local_params", .primaryKey = {"name"})

VOKRA_DB_DEFINE_TABLE(LocalException, LocalExceptionsCompanion, VOKRA_LOCAL_EXCEPTIONS_COLUMNS, no,
                      .sqlName = "local_exceptions", .primaryKey = {"id"})

LocalParamsCompanion localParamInsert(std::string name, std::string value, db::Value<std::string> description,
                                      db::Value<DateTime> createTime, db::Value<DateTime> updateTime) {
  // An optional argument left out stays unset in the row: the description then ends up NULL and
  // both times take the column default, now.
  return LocalParamsCompanion{.name = std::move(name),
                              .value = std::move(value),
                              .description = std::move(description),
                              .createTime = std::move(createTime),
                              .updateTime = std::move(updateTime)};
}

}  // namespace vokra

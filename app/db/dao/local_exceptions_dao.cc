/*
 * Appends one error row to the device's local table once the connection is ready.
 */
#include "app/db/dao/local_exceptions_dao.h"

#include "app/db/tables/local_data.h"

namespace vokra {

Task<void> LocalExceptionsDao::insertException(LocalException row) {
  co_await connection();
  table<LocalException>().insert(row);
}

}  // namespace vokra

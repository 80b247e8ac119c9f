/*
 * Defines the users table, keyed by `id`, from the column list in users.h.
 */
#include "app/db/tables/users.h"

#include "app/db/table/define.h"

namespace vokra {

VOKRA_DB_DEFINE_TABLE(User, UsersCompanion, VOKRA_USERS_COLUMNS, yes, .sqlName = "users", .primaryKey = {"id"})

}  // namespace vokra

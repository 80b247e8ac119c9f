/*
 * Grants admin standing only when a user row exists and its optional flag is true.
 */
#include "app/state/admin/admin_gate.h"

#include "app/db/tables/users.h"
#include "app/global.h"

namespace vokra {

bool AdminGate::isAdminUser(const User* user) { return user && user->isAdmin.value_or(false); }

bool AdminGate::loggedInUserIsAdmin() { return isAdminUser(Global::getLoggedInUser().get()); }

}  // namespace vokra

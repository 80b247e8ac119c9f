#pragma once
// Puts the services behind the database's notices: toasts, client error reports, analytics and the
// database error handling. Called once at start-up, before the first database work.

namespace vokra {

void installDbWiring();

}  // namespace vokra

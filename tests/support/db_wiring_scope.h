#pragma once
// The app's services behind the database's notices for the life of the object, installed as the
// start-up installs them; afterwards the database is silent again.

#include "app/db/db_notices.h"
#include "app/startup/db_wiring.h"

namespace vokra::test {

class ScopedDbWiring {
 public:
  ScopedDbWiring() { installDbWiring(); }
  ~ScopedDbWiring() { DbNotices::install(nullptr); }
  ScopedDbWiring(const ScopedDbWiring&) = delete;
  ScopedDbWiring& operator=(const ScopedDbWiring&) = delete;
};

}  // namespace vokra::test

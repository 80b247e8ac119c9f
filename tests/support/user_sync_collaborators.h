#pragma once
// The user-data sync wired as the app wires it, to the database and the shared REST client, with no
// stored lists and database errors passed over: what a test needs to run the sync over a real file.

#include <optional>
#include <string>
#include <vector>

#include "app/api/api.h"
#include "app/api/endpoints/sync_endpoints.h"
#include "app/db/db.h"
#include "app/services/sync/sync_upload.h"
#include "app/services/sync/user_db_sync.h"

namespace vokra::test {

inline UserDbSync::Collaborators appUserSyncCollaborators() {
  UserDbSync::Collaborators c;
  c.database = [] { return MyDatabase::instance(); };
  c.endpoints = [] { return SyncEndpoints(*Api::client()); };
  c.phases = makeAppUserDataSyncPhases();
  c.readStringList = [](const std::string&) { return std::optional<std::vector<std::string>>(); };
  c.writeStringList = [](std::string, std::vector<std::string>) -> Task<void> { co_return; };
  c.handleDatabaseError = [](std::exception_ptr, std::string) -> Task<void> { co_return; };
  return c;
}

}  // namespace vokra::test

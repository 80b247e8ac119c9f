#pragma once
// The failures of a sync run that the scheduler treats apart from the rest. A SyncCoreException is
// one the learner must see (the core-data dialog); a version conflict of an upload is retried once
// by the user-data sync and otherwise ends the run like any other error.

#include <stdexcept>

namespace vokra {

class SyncCoreException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A core dictionary of the user is missing on this device.
class CoreDataMissingException : public SyncCoreException {
 public:
  using SyncCoreException::SyncCoreException;
};

// The upload would create a core or system dictionary on the server.
class SyncDataSecurityException : public SyncCoreException {
 public:
  using SyncCoreException::SyncCoreException;
};

// The server's data version moved since the run read it. Deliberately not a SyncCoreException.
class DbVersionNotMatchException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vokra

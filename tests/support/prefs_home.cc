/*
 * Switches the preference store and the database to another data directory. The store is closed
 * before XDG_DATA_HOME changes, and the database forgets its path so that the next use works it
 * out again.
 */
#include "tests/support/prefs_home.h"

#include <cstdlib>

#include "app/db/db.h"
#include "app/services/prefs.h"
#include "tests/support/loop.h"

namespace vokra::test {

PrefsHome::PrefsHome() {
  runUntilComplete(Prefs::closeForTesting());
  const char* old = std::getenv("XDG_DATA_HOME");
  _oldDataHome = old ? old : "";
  setenv("XDG_DATA_HOME", _data.path().c_str(), 1);
  MyDatabase::closeDatabase();  // the database lives in the data directory too
  MyDatabase::forgetFilePath();
  runUntilComplete(Prefs::init());
}

PrefsHome::~PrefsHome() {
  runUntilComplete(Prefs::closeForTesting());
  setenv("XDG_DATA_HOME", _oldDataHome.c_str(), 1);
  MyDatabase::closeDatabase();
  MyDatabase::forgetFilePath();
}

// The data directory and the database stay untouched.
void PrefsHome::restart() {
  runUntilComplete(Prefs::closeForTesting());
  runUntilComplete(Prefs::init());
}

}  // namespace vokra::test

#pragma once
// A fresh data directory for the preference store: the store is closed, XDG_DATA_HOME points at a
// temporary directory and the store is opened over it; everything is put back on destruction.

#include <string>

#include "tests/support/test_env.h"

namespace vokra::test {

class PrefsHome {
 public:
  PrefsHome();
  ~PrefsHome();
  PrefsHome(const PrefsHome&) = delete;
  PrefsHome& operator=(const PrefsHome&) = delete;

  // Closes and opens the store again over the same file, as a restarted process would.
  static void restart();

 private:
  TempDir _data;
  std::string _oldDataHome;
};

}  // namespace vokra::test

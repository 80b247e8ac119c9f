#pragma once
// A fixture for tests of the app's database file: a fresh documents directory, the shared database
// closed around each test, the services behind the database's notices as at start-up, and a fake
// server that takes client error reports.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/db_wiring_scope.h"
#include "tests/support/fake_app_server.h"

namespace vokra::test {

class DbFileTest : public testing::Test {
 public:
  // The first column of the first row as text, "NULL" for none.
  static std::string scalar(SQLite::Database& db, const std::string& sql);
  std::string scalar(const std::string& sql);  // on the shared database
  // The prepopulated database asset as the build made it.
  static std::string assetPath();

 protected:
  void SetUp() override;
  void TearDown() override;

  static std::string path();
  // Whether the database file has no pending write-ahead log (none, or an empty one).
  static bool walCheckpointed();
  // A file created by the app, then changed by hand and closed again.
  void prepareFile(const std::string& sql);
  // Waits for `n` reports; returns their detail texts ("场景=<scene>\n<details>").
  std::vector<std::string> reports(size_t n);
  // Whether a CLIENT_DB_ERROR report of this scene was claimed (sent or on its way) today.
  static bool reported(const std::string& scene);

  ScopedDbWiring wiring;
  FakeAppServer server;
  FakeServerSession session{server};
};

}  // namespace vokra::test

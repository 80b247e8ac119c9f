/*
 * Gives each database test a fresh file and helpers to prepare, query and inspect it. The app's
 * shared instance is closed before the file is removed or opened directly, so that no connection
 * outlives the file it was opened on.
 */
#include "tests/support/db_file_test.h"

#include <filesystem>

#include "app/db/db.h"
#include "app/services/client_error_reporter.h"
#include "tests/support/loop.h"

namespace vokra::test {

void DbFileTest::SetUp() {
  MyDatabase::closeDatabase();
  // A fresh documents directory: what an earlier case of this process left there is gone.
  MyDatabase::forgetFilePath();
  std::filesystem::remove_all(std::filesystem::path(MyDatabase::dbFilePath()).parent_path());
  // Without this, a scene reported by an earlier case would have used up its slot and send nothing
  // here.
  resetClientReportQuotaForTesting();
  server.on("POST", "/reportSysError.do", FakeReply::result(nullptr));
}

void DbFileTest::TearDown() { MyDatabase::closeDatabase(); }

std::string DbFileTest::path() { return MyDatabase::dbFilePath(); }

bool DbFileTest::walCheckpointed() {
  const std::string wal = path() + "-wal";
  return !std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0;
}

std::string DbFileTest::assetPath() { return std::string(VOKRA_BUNDLE_DIR) + "/assets/db/initial.sqlite.gz"; }

void DbFileTest::prepareFile(const std::string& sql) {
  // Asking for the connection makes the app create its file, which the raw handle, opened without
  // OPEN_CREATE, needs to find.
  runUntilComplete(MyDatabase::instance()->connection());
  MyDatabase::closeDatabase();
  SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
  raw.exec(sql);
}

std::string DbFileTest::scalar(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement st(db, sql);
  if (!st.executeStep() || st.getColumn(0).isNull()) return "NULL";
  return st.getColumn(0).getString();
}

std::string DbFileTest::scalar(const std::string& sql) {
  return scalar(*runUntilComplete(MyDatabase::instance()->connection()), sql);
}

std::vector<std::string> DbFileTest::reports(size_t n) {
  // After 5 seconds the wait ends anyway, so the list can be shorter than `n`.
  iterateUntil([&] { return server.requestsTo("/reportSysError.do").size() >= n; }, std::chrono::seconds(5));
  std::vector<std::string> out;
  for (const auto& r : server.requestsTo("/reportSysError.do")) out.push_back(r.formValue("details").value_or(""));
  return out;
}

// A refused claim means the slot was taken. Asking takes a free slot itself, so ask once per
// scene.
bool DbFileTest::reported(const std::string& scene) { return !claimClientReportSlot("CLIENT_DB_ERROR", scene); }

}  // namespace vokra::test

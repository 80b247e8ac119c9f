// A process killed with SIGKILL during a dictionary import leaves a database that opens, passes the
// integrity check and holds either none or all of that import.
//
// The importer is this test binary started again with VOKRA_DICT_IMPORT_CHILD set: it submits the
// import, says so on stdout once the first write step has reported progress, and imports on until it
// is killed.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/db/db.h"
#include "tests/support/db_file_test.h"
#include "tests/support/dict_import_client.h"
#include "tests/support/dict_res_sample.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDbVariable = "VOKRA_DICT_IMPORT_CHILD";
constexpr const char* kFileVariable = "VOKRA_DICT_IMPORT_CHILD_FILE";
// Set: the child ends itself normally in the middle of the import instead of waiting to be killed.
constexpr const char* kExitVariable = "VOKRA_DICT_IMPORT_CHILD_EXIT";
constexpr int kWords = 4000;

[[noreturn]] void runChild(const std::string& db, const std::string& file) {
  alarm(60 * test::kSanitizerSlowdown);  // never outlive a parent that failed to kill us
  const bool exitMidway = std::getenv(kExitVariable) != nullptr;
  bool done = false;
  bool told = false;
  test::listenToImport(db, file, [&](const DictImportMessage& m) {
    if (!told && m.type == DictImportMessage::Type::progress && m.progress > 0 && m.progress < 1) {
      told = true;
      std::fputs("importing\n", stdout);
      std::fflush(stdout);
      if (exitMidway) std::exit(0);  // static destructors run while the worker still writes
    }
    if (m.ends()) {
      std::fputs(("ended " + m.message + "\n").c_str(), stdout);
      std::fflush(stdout);
    }
  }, &done);
  for (;;) test::iterateFor(1s);
}

[[maybe_unused]] const bool kIsChild = [] {
  const char* db = std::getenv(kDbVariable);
  const char* file = std::getenv(kFileVariable);
  if (db && file) runChild(db, file);
  return false;
}();

using test::DbFileTest;

// The learner's database, which the import writes into.
std::string newDatabase(const test::TempDir& dir) {
  const std::string db = dir.file("db.sqlite");
  MyDatabase own(MyDatabase::fileOpener(db));
  test::runUntilComplete(own.connection());
  own.close();
  return db;
}

TEST(DictImportDurability, AKillDuringAnImportLeavesASoundDatabaseWithAllOrNoneOfIt) {
  test::TempDir dir;
  const std::string db = newDatabase(dir);
  const std::string resource =
      test::envelopeText(test::sampleDictRes({.words = kWords, .meaningsPerWord = 3, .sentencesPerWord = 5}));
  const std::string file = dir.file("download.tmp");
  test::writeFile(file, resource);

  test::ChildProcess child({fs::read_symlink("/proc/self/exe").string()}, {{kDbVariable, db}, {kFileVariable, file}});
  ASSERT_TRUE(child.waitForOutput("importing\n", 60s * test::kSanitizerSlowdown)) << child.out() << child.err();
  kill(child.pid(), SIGKILL);
  EXPECT_EQ(child.wait(5s).value_or(-1), 128 + SIGKILL);

  {
    SQLite::Database raw(db, SQLite::OPEN_READWRITE);
    EXPECT_EQ(DbFileTest::scalar(raw, "PRAGMA integrity_check"), "ok");
    // All of the import or none of it: the kill usually lands before the commit.
    const bool landed = DbFileTest::scalar(raw, "SELECT count(*) FROM dicts") == "1";
    if (child.out().find("ended") != std::string::npos) EXPECT_TRUE(landed);
    EXPECT_EQ(DbFileTest::scalar(raw, "SELECT count(*) FROM words"), landed ? std::to_string(kWords) : "0");
    EXPECT_EQ(DbFileTest::scalar(raw, "SELECT count(*) FROM sentences"), landed ? std::to_string(kWords * 5) : "0");
    EXPECT_EQ(DbFileTest::scalar(raw, "SELECT count(*) FROM meaning_items"), landed ? std::to_string(kWords * 3) : "0");
  }
  // The app opens the file again, and the next import lands whole.
  {
    MyDatabase again(MyDatabase::fileOpener(db));
    EXPECT_NO_THROW(test::runUntilComplete(again.connection()));
  }
  test::writeFile(file, resource);
  EXPECT_EQ(test::importReplies(db, file).back().type, DictImportMessage::Type::done);
  SQLite::Database raw(db, SQLite::OPEN_READONLY);
  EXPECT_EQ(DbFileTest::scalar(raw, "SELECT count(*) FROM words"), std::to_string(kWords));
  EXPECT_EQ(DbFileTest::scalar(raw, "PRAGMA integrity_check"), "ok");
}

TEST(DictImportDurability, TheProcessEndingDuringAnImportEndsCleanlyAndLeavesNoPartOfIt) {
  test::TempDir dir;
  const std::string db = newDatabase(dir);
  const std::string file = dir.file("download.tmp");
  test::writeFile(file, test::envelopeText(test::sampleDictRes({.words = 1500, .meaningsPerWord = 3, .sentencesPerWord = 5})));
  test::ChildProcess child({fs::read_symlink("/proc/self/exe").string()},
                           {{kDbVariable, db}, {kFileVariable, file}, {kExitVariable, "1"}});
  EXPECT_EQ(child.wait(60s * test::kSanitizerSlowdown).value_or(-1), 0) << child.out() << child.err();
  SQLite::Database raw(db, SQLite::OPEN_READONLY);
  EXPECT_EQ(DbFileTest::scalar(raw, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(DbFileTest::scalar(raw, "SELECT count(*) FROM words"), "0");
}

}  // namespace

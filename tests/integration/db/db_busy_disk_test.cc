// The database file on a busy disk, one start at a time: a file another program holds (the loop keeps
// running while the open waits, and the open goes on once the holder lets go), a write-ahead log whose
// shared memory cannot grow, a file that may be read but not written, the leftovers of a killed deploy,
// and the rebuild after a failed integrity check, which gets the sample book back.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/db/backups.h"
#include "app/db/db.h"
#include "app/db/maintenance.h"
#include "app/services/error_handler.h"
#include "app/startup/db_wiring.h"
#include "app/util/app_dirs.h"
#include "app/util/gzip.h"
#include "engine/async/runtime.h"
#include "tests/support/db_file_test.h"
#include "tests/support/faulty_vfs.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::runUntilComplete;

// The expected texts come from the same lookup as the program's own messages, so a change of
// wording keeps these tests green and a wrong error kind still fails them.
std::string toldText(DbErrorKind kind) { return ErrorHandler::getDatabaseErrorMessage(kind); }

class DbBusyDisk : public test::DbFileTest {
 protected:
  // One start of the program: a new process's notices, the file prepared before the UI, the check after
  // the first frame.
  void start() {
    // Closing first makes the following calls work on a new object, as a new process would. The
    // deploy has to come before the check, because opening a missing file creates an empty schema
    // and leaves no room for the asset.
    MyDatabase::closeDatabase();
    installDbWiring();
    runUntilComplete(MyDatabase::initPrepopulatedDb(assetPath()));
    // The longer limit leaves time for an open that has to wait for the file or for a rebuild.
    runUntilComplete(MyDatabase::ensureDatabaseIntegrity(), 20s);
  }
  std::vector<std::string> errorToasts() { return session.toasts().texts(ToastType::error); }
  // Deploys the asset and then adds the row 'mine' = 'kept'. That row is the marker by which the
  // tests tell the learner's file from a rebuilt one. extraSql runs in the same script right after
  // the row, so it must consist of complete statements.
  void prepareLearnerFile(const std::string& extraSql = "") {
    runUntilComplete(MyDatabase::initPrepopulatedDb(assetPath()));
    prepareFile("INSERT INTO local_params (name, value, update_time) VALUES ('mine', 'kept', 1);" + extraSql);
  }
};

// The longest time the main loop went without running a 10 ms timer, while `until` was awaited.
struct LoopWatch {
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longestGap{};
  // The callback holds `this`, so a LoopWatch must stay where it was built. The timer is declared
  // last: the two fields it uses are set before it starts and outlive it on destruction.
  engine::Timer timer = engine::Timer::periodic(10ms, [this] {
    const auto now = std::chrono::steady_clock::now();
    // A gap is the whole distance between two ticks, so a free loop gives about 10 ms. A stall is
    // counted by the first tick after it, which means the loop has to run again before longestGap
    // is read.
    longestGap = std::max(longestGap, now - last);
    last = now;
  });
};

TEST_F(DbBusyDisk, AFileAnotherProgramHoldsIsWaitedForWithoutStoppingTheLoopAndOpenedOnceItIsFree) {
  struct Case {
    const char* name;
    const char* journal;
  };
  // The two journals lock differently. Under a write-ahead log BEGIN EXCLUSIVE keeps other writers
  // out but lets readers in, while under a rollback journal it stops readers too, so the open
  // meets the lock at different points.
  for (const Case& c : {Case{"write-ahead log", ""}, Case{"rollback journal", "PRAGMA journal_mode=DELETE;"}}) {
    SCOPED_TRACE(c.name);
    MyDatabase::closeDatabase();
    // The second round needs an empty folder and an empty toast list, or the first round's toast
    // would end its wait at once and spoil the count of one.
    fs::remove_all(AppDirs::documents());
    session.toasts().shown.clear();
    prepareLearnerFile(c.journal);
    // The shell runs its arguments in order, so "locked" is printed after the lock is taken and
    // seeing it proves that the lock is held. The sleep of 60 s is longer than the waits below
    // together, so the lock cannot run out by itself.
    test::ChildProcess holder({"sqlite3", path(), "BEGIN EXCLUSIVE;", ".shell echo locked", ".shell sleep 60", "COMMIT;"});
    ASSERT_TRUE(holder.waitForOutput("locked", 5s)) << holder.err();

    installDbWiring();
    runUntilComplete(MyDatabase::initPrepopulatedDb(assetPath()));
    bool checked = false;
    // Started without being awaited, because the test has to look at the state while the check is
    // pending. The callback also fires on failure, so `checked` means ended; that it ended well is
    // shown by isOpen() further down.
    engine::startTask(MyDatabase::ensureDatabaseIntegrity(), [&](std::exception_ptr) { checked = true; });
    LoopWatch watch;
    test::iterateUntil([&] { return !errorToasts().empty(); }, 5s);
    EXPECT_EQ(errorToasts(), std::vector<std::string>{toldText(DbErrorKind::locked)});
    EXPECT_FALSE(checked) << "the check waits for the file while the holder keeps it";

    holder.terminate();  // the lock goes with the holder
    test::iterateUntil([&] { return checked; }, 10s);
    // One second lies far above the 10 ms tick and well below the 5000 ms busy timeout of a
    // connection, so an open that sat out that timeout on the loop's thread would be caught.
    EXPECT_LT(watch.longestGap, 1s) << "the loop ran on while the open waited";

    ASSERT_TRUE(MyDatabase::hasInstance());
    ASSERT_TRUE(MyDatabase::instance()->isOpen()) << "the same start goes on with the file";
    auto* db = runUntilComplete(MyDatabase::instance()->connection());
    // A write shows that the connection is fully usable after the wait. It is read back through a
    // separate read-only connection after the close, so the value comes from the file.
    db->exec("INSERT INTO local_params (name, value, update_time) VALUES ('answer', 'stored', 2)");
    EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'mine'"), "kept");
    MyDatabase::closeDatabase();
    SQLite::Database reread(path(), SQLite::OPEN_READONLY);
    EXPECT_EQ(scalar(reread, "SELECT value FROM local_params WHERE name = 'answer'"), "stored");
    EXPECT_TRUE(MyDatabase::backupFolders().empty());
    EXPECT_FALSE(session.logged(LogLevel::warning, "数据库暂时无法读取")) << "not left for the next start";
    EXPECT_EQ(errorToasts().size(), 1u) << "told once";
  }
}

TEST_F(DbBusyDisk, ClosingTheDatabaseWhileItsOpenWaitsForAHolderEndsTheWait) {
  prepareLearnerFile();
  test::ChildProcess holder({"sqlite3", path(), "BEGIN EXCLUSIVE;", ".shell echo locked", ".shell sleep 60", "COMMIT;"});
  ASSERT_TRUE(holder.waitForOutput("locked", 5s)) << holder.err();
  installDbWiring();
  auto db = MyDatabase::instance();
  bool ended = false;
  std::exception_ptr failure;
  // The object is passed as a parameter because a coroutine copies its parameters into its frame,
  // whereas captures would live in the temporary lambda, which is gone after this statement. The
  // shared pointer also keeps the object alive past closeDatabase().
  engine::startTask([](std::shared_ptr<MyDatabase> d) -> Task<void> { co_await d->connection(); }(db),
                    [&](std::exception_ptr e) {
                      failure = e;
                      ended = true;
                    });
  // The toast shows that the open has met the lock, so the close below hits a waiting open and not
  // one that has yet to begin.
  test::iterateUntil([&] { return !errorToasts().empty(); }, 5s);
  // The holder still sleeps on its lock here, so it is the close that ends the wait and not a file
  // that became free.
  MyDatabase::closeDatabase();
  test::iterateUntil([&] { return ended; }, 5s);
  EXPECT_TRUE(failure) << "a closed object opens nothing";
  EXPECT_FALSE(db->isOpen());
  EXPECT_TRUE(test::settleWithin(5s)) << "no worker is left waiting";
}

TEST_F(DbBusyDisk, ALogWhoseSharedMemoryCannotGrowIsToldAsAFullDiskAndTheFileStays) {
  prepareLearnerFile();
  // Without its side files the next open has to build the shared memory from nothing, which is
  // where the fault strikes. The learner's row must already be in the main file at this point, as
  // the last check depends on it.
  for (const auto* suffix : {"-wal", "-shm"}) fs::remove(path() + suffix);
  {
    // The fault lasts as long as this object, so the block ends it before the second start.
    test::FaultyVfs disk(test::FaultyVfs::Fault::fullSharedMemory);
    start();
    // Zero hits would mean that the open never reached the fault and that the test proves nothing.
    EXPECT_GT(disk.hits(), 0);
    EXPECT_EQ(errorToasts(), std::vector<std::string>{toldText(DbErrorKind::diskFull)});
  }
  EXPECT_TRUE(MyDatabase::backupFolders().empty()) << "a full disk is no reason to replace the file";
  start();  // room again
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'mine'"), "kept");
}

TEST_F(DbBusyDisk, AFileThatCanBeReadButNotWrittenIsToldAndStillRead) {
  prepareLearnerFile();
  // Unlike the full disk above, this fault stays in force to the end of the test, so the row below
  // is read while writing is still refused.
  test::FaultyVfs disk(test::FaultyVfs::Fault::readOnlyDatabaseFile);
  start();
  EXPECT_GT(disk.hits(), 0);
  EXPECT_EQ(errorToasts(), std::vector<std::string>{toldText(DbErrorKind::readOnly)});
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'mine'"), "kept");
  EXPECT_TRUE(MyDatabase::backupFolders().empty());
}

TEST_F(DbBusyDisk, AStartRemovesOnlyTheTemporariesAKilledDeployLeft) {
  const fs::path dir = AppDirs::documents();
  // "dir123" is six letters and digits, so by its name this entry would count as a temporary;
  // being a folder is what spares it.
  fs::create_directories(dir / "db.sqlite.tmp-dir123");
  struct Leftover {
    const char* name;
    bool removed;
  };
  // A name matches when one of the two known prefixes is followed by exactly six letters or digits
  // and nothing more: "a1B2c3" fits, "abc" is too short, "ab_def" has an underscore and
  // "abcdef.bak" goes on after the six.
  const Leftover leftovers[] = {
      {"db.sqlite.tmp-a1B2c3", true},            // the prepopulated file, cut short by a kill
      {"db.sqlite.deploy-pending.tmp-Zz9Yy8", true},
      {"db.sqlite.tmp-abc", false},              // not the temporaries' length
      {"db.sqlite.tmp-abcdef.bak", false},
      {"db.sqlite.tmp-ab_def", false},
      {"notes.sqlite.tmp-abcdef", false},        // another file's
      {"db.sqlite-wal.tmp-abcdef", false},
  };
  // The leftovers share one content and size, so the name is what decides.
  for (const auto& l : leftovers) test::writeFile((dir / l.name).string(), std::string(540 * 1024, 'x'));
  start();
  for (const auto& l : leftovers) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(fs::exists(dir / l.name), !l.removed);
  }
  EXPECT_TRUE(fs::is_directory(dir / "db.sqlite.tmp-dir123")) << "a folder is never ours";
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words"), "100");
}

TEST_F(DbBusyDisk, AFileTheIntegrityCheckReplacesComesBackWithTheSampleBook) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
  };
  const Case cases[] = {
      {"schema pages overwritten",
       [](const std::string& file) {
         std::string bytes = test::readFile(file);
         // Bytes 0 to 99 are SQLite's file header and stay intact; 100 + 3996 = 4096, so the rest
         // of the first 4096 bytes is overwritten. The file still looks like a database, and the
         // damage shows when the schema is read. In the second case SQLite finds nothing wrong,
         // and the missing table has to be noticed by the app's own check.
         bytes.replace(100, 3996, std::string(3996, '\x5a'));
         test::writeFile(file, bytes);
       }},
      {"core table gone", [](const std::string& file) { SQLite::Database(file, SQLite::OPEN_READWRITE).exec("DROP TABLE users"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MyDatabase::closeDatabase();
    fs::remove_all(AppDirs::documents());
    session.toasts().shown.clear();
    prepareLearnerFile();
    c.spoil(path());
    start();
    // Comparing the whole list also shows that the rebuild is the one error told, without a second
    // toast for the failed open.
    EXPECT_EQ(errorToasts(), std::vector<std::string>{toldText(DbErrorKind::rebuilt)});
    EXPECT_EQ(scalar("SELECT count(*) FROM dict_words") + "/" + scalar("SELECT name FROM dicts"), "100/入门核心100词");
    EXPECT_EQ(scalar("SELECT count(*) FROM local_params WHERE name = 'mine'"), "0") << "the old file went aside";
    EXPECT_EQ(MyDatabase::backupFolders().size(), 1u);
  }
}

}  // namespace
}  // namespace vokra

// The database file on a hostile machine, one start at a time as the learner's machine would run it:
// damaged files in a row, backup folders named by a clock that was ahead, a file held by another
// process, a full disk at the first start, a write failure while deploying, silent damage.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "app/db/backups.h"
#include "app/db/db.h"
#include "app/db/db_notices.h"
#include "app/db/maintenance.h"
#include "app/services/error_handler.h"
#include "app/util/app_dirs.h"
#include "app/util/gzip.h"
#include "tests/support/db_file_test.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::runUntilComplete;

// The seed fixes the whole sequence, so equal arguments give the same bytes on every run and a
// failure can be repeated. Each draw is cut to its low byte.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// The prepopulated file with the rest of its first page (the schema) overwritten: SQLite refuses it.
std::string damagedDatabase(unsigned seed) {
  std::string bytes = gunzip(test::readFile(test::DbFileTest::assetPath()));
  // The first 100 bytes are SQLite's file header and stay as they were; the overwrite covers bytes
  // 100 to 4095 (100 + 3996 = 4096). The file therefore still looks like a database from its
  // header and fails only when the schema is read.
  bytes.replace(100, 3996, randomBytes(3996, seed));
  return bytes;
}

std::string message(DbErrorKind kind) { return ErrorHandler::getDatabaseErrorMessage(kind); }

// A test may call start() several times. The toasts of the session and the files under the
// documents directory outlast a call, so their counts add up over the starts of one test.
class DbSafety : public test::DbFileTest {
 protected:
  // One start of the program: a new process's notices, the file prepared before the UI, the checks
  // after the first frame.
  void start() {
    // The former connection goes first, as at the end of a process. The wiring is then installed
    // anew, which lets a kind of error that an earlier start told of be told again.
    MyDatabase::closeDatabase();
    installDbWiring();
    runUntilComplete(MyDatabase::initPrepopulatedDb(assetPath()));
    runUntilComplete(MyDatabase::ensureDatabaseIntegrity(), 20s);
    runUntilComplete(MyDatabase::maintenance().quickCheck(), 20s);
  }
  std::vector<std::string> errorToasts() { return session.toasts().texts(ToastType::error); }
  // The files beside the database belong to its former content. They are removed before the new
  // bytes are written, since SQLite could otherwise apply a leftover journal or WAL to a file it
  // does not belong to.
  void writeDatabase(const std::string& bytes) {
    MyDatabase::closeDatabase();
    fs::create_directories(AppDirs::documents());
    for (const auto& f : DbBackups::sideFiles(path())) fs::remove(f);
    test::writeFile(path(), bytes);
  }
  // Two facts in one string, the word count and the name of the book, so a single comparison shows
  // that both tables were filled.
  std::string catalogueWords() {
    return scalar("SELECT count(*) FROM dict_words") + "/" + scalar("SELECT name FROM dicts");
  }
};

TEST_F(DbSafety, FiveDamagedDatabasesInARowKeepTheFirstAndTheTwoNewestCopies) {
  std::vector<std::string> moved;
  for (unsigned i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Each seed gives different bytes, so the comparison after the loop can tell which of the five
    // files a folder holds.
    moved.push_back(damagedDatabase(i));
    writeDatabase(moved.back());
    start();
    EXPECT_EQ(scalar("PRAGMA user_version"), "63");
    // Toasts of earlier starts are still in the list: the first pass expects 1, the fifth 5.
    EXPECT_EQ(errorToasts().size(), i + 1) << "each start tells of its rebuild";
  }
  EXPECT_EQ(errorToasts().back(), message(DbErrorKind::rebuilt));
  const auto folders = MyDatabase::backupFolders();
  ASSERT_EQ(folders.size(), 3u);
  // Pairs of folder position and number of the damaged file: the folders hold files 0, 3 and 4, so
  // copies 1 and 2 were pruned.
  for (auto [folder, index] : {std::pair{0, 0}, {1, 3}, {2, 4}}) {
    SCOPED_TRACE(index);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a mismatch.
    EXPECT_TRUE(test::readFile(folders[folder] + "/db.sqlite") == moved[index]) << "byte-identical to what was moved";
  }
}

// The start does not wait for the deploy: what opens the database or checks it meanwhile waits instead.
TEST_F(DbSafety, AnOpenWhileTheDeployRunsGetsTheDeployedFile) {
  MyDatabase::closeDatabase();
  // Unlike start(), nothing here waits for the deploy, and the connection is asked for right after
  // it.
  MyDatabase::maintenance().startPrepopulatedDb(assetPath());
  auto* c = runUntilComplete(MyDatabase::instance()->connection());
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM dict_words"), "100") << "not an empty schema made before the file came";
  EXPECT_EQ(catalogueWords(), "100/入门核心100词");
}

TEST_F(DbSafety, AFileReplacedByADeployStillRunningAtTheCheckIsToldOnce) {
  writeDatabase(randomBytes(8192, 7));  // no SQLite header
  installDbWiring();
  MyDatabase::maintenance().startPrepopulatedDb(assetPath());
  runUntilComplete(MyDatabase::ensureDatabaseIntegrity(), 20s);
  // The whole list is compared, so a second toast from the overlapping check, or one of another
  // kind, fails the test.
  EXPECT_EQ(errorToasts(), (std::vector<std::string>{message(DbErrorKind::rebuilt)}));
  EXPECT_EQ(catalogueWords(), "100/入门核心100词");
}

TEST_F(DbSafety, AClockThatWasAheadCannotMakeTheNewCopyLookOld) {
  const fs::path root = fs::path(AppDirs::documents()) / DbBackups::kBackupDirName;
  // Three copies are the number that is kept, so the next one forces a removal. Their dates lie in
  // 2099, later than the clock of the run.
  for (const char* name : {"20991231-235959-001", "20991231-235959-002", "20991231-235959-003"}) {
    fs::create_directories(root / name);
    test::writeFile((root / name / "db.sqlite").string(), name);
  }
  fs::create_directories(root / "not-a-copy");  // other folders are not ours to prune

  const std::string damaged = damagedDatabase(7);
  writeDatabase(damaged);
  start();

  // Four copies came together: the oldest and the two newest stay, so "-002" is the one removed.
  const auto folders = MyDatabase::backupFolders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(fs::path(folders[0]).filename(), "20991231-235959-001") << "the oldest copy stays";
  EXPECT_EQ(fs::path(folders[1]).filename(), "20991231-235959-003");
  EXPECT_TRUE(fs::path(folders[2]).filename().string().starts_with("backup-1-"));
  EXPECT_TRUE(test::readFile(folders[2] + "/db.sqlite") == damaged) << "the new copy survives";
  EXPECT_TRUE(fs::exists(root / "not-a-copy"));

  // The next copy is numbered after it, whatever the clock says.
  writeDatabase(damagedDatabase(8));
  // The same rule again: "-001" stays as the oldest, and "-003" now makes room for the second new
  // copy.
  start();
  const auto after = MyDatabase::backupFolders();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(fs::path(after[0]).filename(), "20991231-235959-001");
  EXPECT_EQ(after[1], folders[2]);
  EXPECT_TRUE(fs::path(after[2]).filename().string().starts_with("backup-2-"));
}

TEST_F(DbSafety, ARollbackJournalFileHeldExclusivelyForThreeSecondsIsWaitedForAndOpened) {
  // The row shows later that the file was kept and not replaced. The DELETE journal mode matters
  // for the lock: in WAL mode an exclusive transaction would still let readers in.
  prepareFile("INSERT INTO local_params (name, value, update_time) VALUES ('mine', 'kept', 1); PRAGMA journal_mode=DELETE;");
  // The shell runs its arguments in order, so "locked" is printed only once the lock is held. The
  // commit after the sleep releases it.
  test::ChildProcess holder({"sqlite3", path(), "BEGIN EXCLUSIVE;", ".shell echo locked", ".shell sleep 3", "COMMIT;"});
  ASSERT_TRUE(holder.waitForOutput("locked", 5s)) << holder.err();

  const auto begin = std::chrono::steady_clock::now();
  start();
  // The bound is 2 s and not 3 because the clock starts after "locked" was read, when part of the
  // sleep may be over.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 2s) << "the start waited for the holder";
  EXPECT_EQ(holder.wait(5s), 0);

  EXPECT_TRUE(MyDatabase::instance()->isOpen());
  EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'mine'"), "kept");
  EXPECT_EQ(errorToasts(), std::vector<std::string>{message(DbErrorKind::locked)}) << "told while it waited";
  EXPECT_FALSE(reported("完整性检查失败(保留数据库)"));
  EXPECT_TRUE(MyDatabase::backupFolders().empty());
}

// A small file system mounted over the documents directory for one test.
class SmallFileSystem {
 public:
  // The mount hides what the directory held until it is undone. A failed mount does not throw; it
  // leaves mounted() false and the test skips itself.
  explicit SmallFileSystem(const std::string& dir) : _dir(dir) {
    fs::create_directories(dir);
    _mounted = run("mount -t tmpfs -o size=400k tmpfs '" + dir + "'");
  }
  ~SmallFileSystem() {
    // An open file would make the plain umount fail as busy. The lazy umount is the fallback that
    // detaches the directory even then.
    MyDatabase::closeDatabase();  // lets go of the files
    if (_mounted) run("umount '" + _dir + "' || umount -l '" + _dir + "'");
  }
  bool mounted() const { return _mounted; }
  // A remount changes size or access and keeps the files, so one test can go on with the same disk
  // in another state.
  bool remount(const std::string& options) { return run("mount -o remount," + options + " '" + _dir + "'"); }

 private:
  static bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }
  std::string _dir;
  bool _mounted = false;
};

TEST_F(DbSafety, AFirstStartOnAFullDiskLeavesNoFileAndTheNextStartDeploysTheCatalogue) {
  SmallFileSystem disk(AppDirs::documents());
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a 400 KiB tmpfs here (needs root); the injected write failure "
                                       "below covers the same path";
  start();
  EXPECT_FALSE(fs::exists(path())) << "a failed first start must not leave a file that passes for a database";
  EXPECT_EQ(errorToasts(), std::vector<std::string>{message(DbErrorKind::diskFull)});
  EXPECT_TRUE(reported("完整性检查失败(保留数据库)"));

  ASSERT_TRUE(disk.remount("size=64m"));
  start();
  EXPECT_EQ(catalogueWords(), "100/入门核心100词");
  EXPECT_FALSE(fs::exists(path() + ".deploy-pending"));
}

TEST_F(DbSafety, AReadOnlyDiskIsToldOnce) {
  SmallFileSystem disk(AppDirs::documents());
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  ASSERT_TRUE(disk.remount("size=64m"));
  start();
  // The file must be closed first: a file system with a file open for writing refuses a read-only
  // remount.
  MyDatabase::closeDatabase();
  ASSERT_TRUE(disk.remount("ro"));
  start();
  runUntilComplete(MyDatabase::ensureDatabaseIntegrity());  // a second try in the same start
  EXPECT_EQ(errorToasts(), std::vector<std::string>{message(DbErrorKind::readOnly)});
  EXPECT_TRUE(fs::exists(path()));
}

TEST_F(DbSafety, AWriteFailureWhileDeployingLeavesNoFileToStandInTheWayOfTheNextStart) {
  // Writes past 64 KiB fail (EFBIG) while the catalogue is written; the open after it has room.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without privileges. With SIGXFSZ ignored, a write past the limit returns an error where the
  // default action would end the test process.
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  runUntilComplete(MyDatabase::initPrepopulatedDb(assetPath()));
  // The limit holds for the whole process, so it is lifted before the check below creates its own
  // database.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(session.logged(LogLevel::error, "❌ 部署预置数据库过程出错"));
  EXPECT_FALSE(fs::exists(path()));
  runUntilComplete(MyDatabase::ensureDatabaseIntegrity());
  EXPECT_EQ(scalar("SELECT count(*) FROM dicts"), "0") << "this start goes on with an empty schema";

  // The file left by the first start is a valid but empty database, and the deploy still replaces
  // it. The last part of the next test shows the opposite case, where learner's rows forbid that.
  start();
  EXPECT_EQ(catalogueWords(), "100/入门核心100词");
  EXPECT_FALSE(fs::exists(path() + ".deploy-pending"));
}

TEST_F(DbSafety, LeftoversOfAFailedStartCountAsNoFileButTheLearnersDataIsNeverReplaced) {
  struct Case {
    const char* name;
    std::string bytes;
    bool keptAside;
  };
  std::string headerOnly = gunzip(test::readFile(assetPath())).substr(0, 100);
  for (const Case& c : {Case{"zero length", "", false}, Case{"header only", headerOnly, false},
                        Case{"no SQLite header", std::string(8192, 'x'), true}}) {
    SCOPED_TRACE(c.name);
    MyDatabase::closeDatabase();
    // Clears the copies of the case before, which would otherwise count in the folder check below.
    fs::remove_all(AppDirs::documents());
    writeDatabase(c.bytes);
    start();
    EXPECT_EQ(catalogueWords(), "100/入门核心100词");
    const auto folders = MyDatabase::backupFolders();
    ASSERT_EQ(folders.size(), c.keptAside ? 1u : 0u);
    if (c.keptAside) EXPECT_TRUE(test::readFile(folders[0] + "/db.sqlite") == c.bytes);
  }

  // A deploy that failed earlier never replaces a file that has the learner's rows since.
  MyDatabase::closeDatabase();
  fs::remove_all(AppDirs::documents());
  prepareFile("INSERT INTO local_exceptions (id, error_type, message, create_time, update_time) "
              "VALUES ('e1', 't', 'mine', 1, 1);");
  // Sets the mark of an unfinished deploy by hand, beside a file that already holds a learner's
  // row.
  test::writeFile(path() + ".deploy-pending", "");
  start();
  EXPECT_EQ(scalar("SELECT message FROM local_exceptions"), "mine");
  EXPECT_EQ(scalar("SELECT count(*) FROM dicts"), "0");
  EXPECT_FALSE(fs::exists(path() + ".deploy-pending"));
}

TEST_F(DbSafety, AFailedDatabaseOperationTellsTheLearnerOncePerKind) {
  start();
  // Hands a made-up exception straight to the handler, so no real full or read-only disk is
  // needed.
  auto fail = [&](const char* text, int code) {
    auto error = std::make_exception_ptr(SQLite::Exception(text, code));
    runUntilComplete(DbNotices::current()->handleDatabaseError(error, "", "saveEntity(Dict)", nullptr, nullptr));
  };
  fail("database or disk is full", SQLITE_FULL);
  fail("database or disk is full", SQLITE_FULL);
  fail("attempt to write a readonly database", SQLITE_READONLY);
  fail("UNIQUE constraint failed: dicts.id", SQLITE_CONSTRAINT);  // not the database's fault: nothing told
  fail("no such table: dicts", SQLITE_ERROR);                      // rebuilt by the error handling
  // Five failures give three toasts, in the order in which each kind first came up.
  EXPECT_EQ(errorToasts(), (std::vector<std::string>{message(DbErrorKind::diskFull), message(DbErrorKind::readOnly),
                                                     message(DbErrorKind::rebuilt)}));
  // The rebuild leaves an empty schema: the book that start() had deployed is gone.
  EXPECT_EQ(scalar("SELECT count(*) FROM dicts"), "0");
}

TEST_F(DbSafety, SilentDamageIsReportedAndToldOnceAndTheFileStays) {
  start();
  MyDatabase::closeDatabase();
  std::string bytes = test::readFile(path());
  // With more than 32768 bytes the middle lies past 16384, so the 8192 damaged bytes stay clear of
  // the first page and end inside the file.
  ASSERT_GT(bytes.size(), 4 * 8192u);
  // The length does not change and the header and schema stay whole, so the file still opens and
  // only a check of its content finds the damage.
  bytes.replace(bytes.size() / 2, 8192, randomBytes(8192, 42));
  test::writeFile(path(), bytes);

  start();
  runUntilComplete(MyDatabase::maintenance().quickCheck());  // a second finding in the same start is not told again
  EXPECT_EQ(errorToasts(), std::vector<std::string>{message(DbErrorKind::corrupt)});
  auto sent = reports(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with("场景=快速检查发现数据库损坏\n原因=quick_check:")) << sent[0];
  EXPECT_TRUE(fs::exists(path()));
  EXPECT_TRUE(MyDatabase::backupFolders().empty());
  EXPECT_EQ(scalar("SELECT name FROM dicts"), "入门核心100词") << "what is readable stays readable";
}

}  // namespace
}  // namespace vokra

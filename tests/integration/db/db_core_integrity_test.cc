// Start-up preparation of the database file on real files: the prepopulated asset built by the tool,
// the integrity check's repair in place, its replacement of a broken file (always kept aside), and the
// wipe. A file another program holds is tests/integration/db/db_busy_disk_test.cc.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/db/backups.h"
#include "app/db/db.h"
#include "app/db/db_notices.h"
#include "app/db/ext/catalogue.h"
#include "app/services/analytics_util.h"
#include "app/services/error_handler.h"
#include "app/util/app_dirs.h"
#include "app/services/client_error_reporter.h"
#include "app/util/gzip.h"
#include "tests/support/db_file_test.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::runUntilComplete;

std::string gunzipFile(const std::string& path) { return gunzip(test::readFile(path)); }

class DbIntegrity : public test::DbFileTest {};

TEST_F(DbIntegrity, AFirstStartUnpacksTheAssetWhoseBookIsReadyToStudy) {
  runUntilComplete(MyDatabase::initPrepopulatedDb(assetPath()));
  ASSERT_TRUE(fs::exists(path()));
  // The bytes have to be compared before the connection below is opened, since opening runs
  // repairs and may change the file.
  EXPECT_EQ(test::readFile(path()), gunzipFile(assetPath()));

  auto* c = runUntilComplete(MyDatabase::instance()->connection());
  EXPECT_EQ(scalar(*c, "PRAGMA user_version"), "63");
  EXPECT_EQ(scalar(*c, "SELECT value FROM local_params WHERE name = 'isDarkMode'"), "false");
  // One published book, ready and visible, its count matching its words, in the catalogue.
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM dicts WHERE owner_id = '15118' AND is_ready = 1 AND visible = 1 AND "
                       "deletable = 0 AND editable = 0 AND word_count = (SELECT count(*) FROM dict_words)"),
            "1");
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM dict_words"), "100");
  // With 100 rows, 100 distinct numbers from 1 to 100 leave neither a gap nor a duplicate.
  EXPECT_EQ(scalar(*c, "SELECT count(DISTINCT seq) || '/' || min(seq) || '/' || max(seq) FROM dict_words"), "100/1/100");
  // Every word has a common meaning with an example sentence.
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM words w WHERE NOT EXISTS (SELECT 1 FROM meaning_items m JOIN sentences s"
                       " ON s.meaning_item_id = m.id WHERE m.word_id = w.id AND m.dict_id = '0')"),
            "0");
  auto catalogue = loadCatalogue(*c);
  ASSERT_EQ(catalogue.size(), 1u);
  ASSERT_EQ(catalogue[0].dicts.size(), 1u);
  EXPECT_EQ(catalogue[0].dicts[0].name, "入门核心100词");

  // The asset's schema is exactly what the app creates.
  auto schemaOf = [](SQLite::Database& db) {
    std::string out;
    SQLite::Statement st(db, "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_master ORDER BY name");
    while (st.executeStep()) out += st.getColumn(0).getString() + "\n";
    return out;
  };
  {
    // The folder is declared before the database, so the database is destroyed first and its file
    // is closed when the folder goes. An object with its own opener leaves the shared instance
    // untouched.
    test::TempDir dir;
    MyDatabase fresh(MyDatabase::fileOpener(dir.file("fresh.sqlite")));
    EXPECT_EQ(schemaOf(*c), schemaOf(*runUntilComplete(fresh.connection())));
  }

  // A second start leaves the file alone.
  c->exec("INSERT INTO local_params (name, value, update_time) VALUES ('mine', 'kept', 1)");
  // Closed before the second start, so the preparation meets a file at rest, as it would in a new
  // process.
  MyDatabase::closeDatabase();
  runUntilComplete(MyDatabase::initPrepopulatedDb(assetPath()));
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'mine'"), "kept");
}

TEST_F(DbIntegrity, WithoutTheAssetTheFirstOpenCreatesTheEmptySchema) {
  runUntilComplete(MyDatabase::initPrepopulatedDb(AppDirs::temporary() + "/no-such-asset.sqlite.gz"));
  EXPECT_TRUE(session.logged(LogLevel::debug, "未找到预置数据库资源("));
  EXPECT_FALSE(fs::exists(path()));
  // This query is what opens the database and creates the file, so the check that no file exists
  // has to stand before it.
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'isDarkMode'"), "false");
  EXPECT_EQ(scalar("SELECT count(*) FROM dicts"), "0");
}

TEST_F(DbIntegrity, AnAssetThatCannotBeUnpackedWritesNoFile) {
  test::TempDir dir;
  test::writeFile(dir.file("bad.gz"), "not gzip at all");
  // The call returns normally: a failed deploy is logged and does not stop the start.
  runUntilComplete(MyDatabase::initPrepopulatedDb(dir.file("bad.gz")));
  EXPECT_TRUE(session.logged(LogLevel::error, "❌ 部署预置数据库过程出错"));
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_FALSE(fs::exists(path() + ".part"));
}

TEST_F(DbIntegrity, AFileWithoutTheUsersTableIsMovedAsideAndReplacedWithOneReport) {
  prepareFile("DROP TABLE users; INSERT INTO local_params (name, value, update_time) VALUES ('mine', 'kept', 1);");
  std::vector<std::pair<std::string, AnalyticsParams>> events;
  // The sink refers to the local `events`, so it has to be removed before the test returns.
  AnalyticsUtil::setSink([&](const std::string& e, const AnalyticsParams& p) { events.emplace_back(e, p); });
  DbNotices::setAppVersionSource([] { return std::optional<std::string>("2.3.0"); });
  runUntilComplete(MyDatabase::ensureDatabaseIntegrity());
  // Both hooks are shared by the whole process, so they are reset before the first ASSERT, which
  // would leave the test early and hand them on to the next one.
  DbNotices::setAppVersionSource({});
  AnalyticsUtil::setSink({});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, (AnalyticsParams{{"app_version", std::string("2.3.0")},
                                               {"reason", std::string("users_table_missing")}}));

  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'users'"), "1");
  // The marker is missing from the new file and present in the copy, which shows that the old file
  // was moved aside and not repaired.
  EXPECT_EQ(scalar("SELECT count(*) FROM local_params WHERE name = 'mine'"), "0");
  auto folders = MyDatabase::backupFolders();
  ASSERT_EQ(folders.size(), 1u);
  {
    // Opened read-only, so looking into the copy cannot change it.
    SQLite::Database old(folders[0] + "/db.sqlite", SQLite::OPEN_READONLY);
    EXPECT_EQ(scalar(old, "SELECT value FROM local_params WHERE name = 'mine'"), "kept");
  }
  auto sent = reports(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "场景=完整性检查失败删库重建\n原因=users_table_missing\n客户端版本=2.3.0");
}

TEST_F(DbIntegrity, AFileThatIsNotADatabaseIsReplacedWithTheOpenFailureAsReason) {
  fs::create_directories(AppDirs::documents());
  // These bytes lack SQLite's file header, so it is the open that fails and no table is ever
  // checked. The reason in the report is then built from the type of the exception.
  test::writeFile(path(), std::string(4096, 'x'));
  runUntilComplete(MyDatabase::ensureDatabaseIntegrity());

  EXPECT_EQ(scalar("PRAGMA user_version"), "63");
  auto folders = MyDatabase::backupFolders();
  ASSERT_EQ(folders.size(), 1u);
  // The copy has to match byte for byte, because an unreadable file is kept as well.
  EXPECT_EQ(test::readFile(folders[0] + "/db.sqlite"), std::string(4096, 'x'));
  auto sent = reports(1);
  ASSERT_EQ(sent.size(), 1u);
  // No version source is set in this test, which gives the text "null" where the test above gets
  // 2.3.0.
  EXPECT_EQ(sent[0], "场景=完整性检查失败删库重建\n原因=open_failed:SQLite::Exception\n客户端版本=null");
}

TEST_F(DbIntegrity, AMissingAuditColumnIsRepairedInPlaceWithoutWipeOrReport) {
  // Two faults in one table: update_time is gone and create_time holds the illegal value 0. The
  // repair puts the column back and sets both values to 946656000.
  prepareFile(
      "ALTER TABLE user_cow_dung_logs DROP COLUMN update_time;"
      "INSERT INTO user_cow_dung_logs (id, user_id, delta, cow_dung, the_time, reason, create_time)"
      " VALUES ('l1', 'u1', 5, 5, 1, 'r', 0);"
      "INSERT INTO local_params (name, value, update_time) VALUES ('mine', 'kept', 1);");
  runUntilComplete(MyDatabase::ensureDatabaseIntegrity());

  EXPECT_EQ(scalar("SELECT create_time || ',' || update_time FROM user_cow_dung_logs"), "946656000,946656000");
  // The value is also the restored column's default, so a later insert that leaves the column out
  // gets a legal time.
  EXPECT_EQ(scalar("SELECT dflt_value FROM pragma_table_info('user_cow_dung_logs') WHERE name = 'update_time'"),
            "946656000");
  EXPECT_EQ(scalar("SELECT count(*) FROM pragma_table_info('pca_projection_configs') WHERE name = 'create_time'"), "1");
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'mine'"), "kept");
  EXPECT_TRUE(MyDatabase::backupFolders().empty());
  EXPECT_FALSE(reported("完整性检查失败删库重建"));
}

TEST_F(DbIntegrity, WipingWhenTheFileIsGoneOpensANewEmptyDatabase) {
  prepareFile("SELECT 1");
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path() + suffix);
  // Holding the old object allows asking whether it was closed. It also keeps its address in use,
  // so the comparison below cannot be fooled by a new object in the same place.
  auto before = MyDatabase::instance();
  runUntilComplete(before->wipeAllTables());
  EXPECT_TRUE(before->isClosed());
  EXPECT_NE(MyDatabase::instance(), before);
  EXPECT_TRUE(MyDatabase::instance()->isOpen());
  EXPECT_EQ(scalar("PRAGMA user_version"), "63");
  // There was no file to keep, so no copy is made and the wipe still succeeds.
  EXPECT_TRUE(MyDatabase::backupFolders().empty());

  // Without keeping a copy (the user's own rebuild) the file and its side files are deleted.
  runUntilComplete(MyDatabase::instance()->wipeAllTables(false));
  EXPECT_TRUE(MyDatabase::backupFolders().empty());
  // The two rows are those that creation itself writes, so nothing else has come across.
  EXPECT_EQ(scalar("SELECT count(*) FROM local_params"), "2");
}

TEST_F(DbIntegrity, AWipeThatCannotKeepACopyDeletesNothing) {
  prepareFile("INSERT INTO local_params (name, value, update_time) VALUES ('mine', 'kept', 1);");
  // The backup folder cannot be made: a file stands in its place.
  test::writeFile(AppDirs::documents() + "/" + DbBackups::kBackupDirName, "");
  // Keeping the copy comes before deleting, so a failure there throws while the file is still
  // whole. The query below shows that it can still be opened afterwards.
  EXPECT_ANY_THROW(runUntilComplete(MyDatabase::instance()->wipeAllTables()));
  EXPECT_TRUE(session.logged(LogLevel::error, "❌ 重建数据库失败"));
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'mine'"), "kept");
}

TEST_F(DbIntegrity, NoWipeOffTheUiThread) {
  auto db = MyDatabase::constructDb();
  std::exception_ptr failure;
  std::thread worker([&] {
    // The worker runs no loop, so the refusal has to come before the task first suspends.
    // `failure` is written on the worker and read after join(), which makes it visible here
    // without a lock.
    engine::startTask(db->wipeAllTables(), [&](std::exception_ptr e) { failure = e; });
  });
  worker.join();
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), std::logic_error);
  EXPECT_FALSE(fs::exists(path()));
}

}  // namespace
}  // namespace vokra

// What every DAO shares, through a small DAO over the user operations table: the save rule and its
// change-log entries, the guest, the insert-or-update form, server bulk deletes that never widen, and
// error routing; then the local parameters DAO.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/db/dao/dao_base.h"
#include "app/db/dao/local_params_dao.h"
#include "app/db/tables/local_data.h"
#include "app/db/tables/user_activity.h"
#include "app/util/app_clock.h"
#include "app/util/app_dirs.h"
#include "app/services/client_error_reporter.h"
#include "tests/support/db_wiring_scope.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::runUntilComplete;

// Opens the shared steps of the base class to the tests through a real table, adding only the
// row's identity and the list of filters it accepts.
class OpersDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "UserOpersDao"; }

  // The identity is made of the user, the table name used in the change log and the record id. The
  // log name userOpers differs from the SQL table user_opers.
  static ChangeIdentity idOf(const UserOper& row) { return {row.userId, "userOpers", row.id}; }
  Task<SaveOutcome> save(UserOper row, bool log) { return saveByRule(row, log, idOf(row)); }
  // The operation is fixed as an insert, so overwriting an existing row is logged as INSERT too.
  Task<void> upsert(UserOper row, bool log) { return insertOrUpdate(row, log, idOf(row), kLogInsertOp); }
  Task<int> remove(UserOper row, bool log) { return deleteByKey(row, log, idOf(row)); }
  // Each entry ties a JSON key to its column and to the way its value is read. A key outside this
  // list makes the whole delete do nothing.
  Task<int> batchDeleteUserRecords(std::string userId, std::optional<json> filters) {
    return bulkDeleteForServer(UserOper::tableInfo(), userId, std::move(filters),
                               {{"operType", "oper_type", BulkDeleteFilter::Kind::text},
                                {"operTime", "oper_time", BulkDeleteFilter::Kind::dateTime},
                                {"remark", "remark", BulkDeleteFilter::Kind::text}});
  }
};

// Being made from an absolute instant, this constant does not depend on the local time zone and
// can be built at static initialisation.
const DateTime kCoreT0 = DateTime::fromMillisecondsSinceEpoch(1709596800000LL);  // 2024-03-05 08:00 at UTC+8

// The create and update times are always the same, so two calls with equal arguments give
// identical rows, which the check for an unchanged save needs.
UserOper oper(std::string id, std::string user, std::string type = "DAKA", std::optional<std::string> remark = {},
              DateTime at = kCoreT0) {
  return UserOper{.id = std::move(id), .userId = std::move(user), .operType = std::move(type), .operTime = at,
                  .remark = std::move(remark), .createTime = kCoreT0, .updateTime = kCoreT0};
}

// Gives each test a new database file, a fake server for error reports and a raw connection, with
// which a test can look at or damage the tables behind the DAO.
class DaoConventions : public testing::Test {
 protected:
  void SetUp() override {
    // A database left open by an earlier test is closed before its files are removed, and only
    // then is a new one opened. Otherwise the instance could still refer to deleted files.
    MyDatabase::closeDatabase();
    fs::remove_all(AppDirs::documents());
    // The quota outlives a single test, so reports sent by earlier tests must not count against
    // this one.
    resetClientReportQuotaForTesting();
    server.on("POST", "/reportSysError.do", test::FakeReply::result(nullptr));
    db = MyDatabase::instance();
    c = runUntilComplete(db->connection());
  }
  // The clock offset is global and would shift the times of later tests if it stayed.
  void TearDown() override {
    AppClock::setOffsetForTesting({});
    MyDatabase::closeDatabase();
  }
  OpersDao& dao() { return db->dao<OpersDao>(); }
  // Returns the first column of the first row as text. No row and an SQL null both give "NULL", so
  // group_concat over an empty table can be compared like any other result.
  std::string scalar(const std::string& sql) {
    SQLite::Statement st(*c, sql);
    if (!st.executeStep() || st.getColumn(0).isNull()) return "NULL";
    return st.getColumn(0).getString();
  }
  // The default condition 1 is true for each row. The ids are sorted before they are joined, so
  // the result does not depend on the order of insertion.
  std::string ids(const std::string& where = "1") {
    return scalar("SELECT group_concat(id) FROM (SELECT id FROM user_opers WHERE " + where + " ORDER BY id)");
  }

  test::ScopedDbWiring wiring;
  test::FakeAppServer server;
  // Declared after the server it refers to, so it is destroyed before it.
  test::FakeServerSession session{server};
  std::shared_ptr<MyDatabase> db;
  // Not owned: it belongs to the open database and must not be used once that is closed.
  SQLite::Database* c = nullptr;
};

TEST_F(DaoConventions, TheSaveRuleWritesAndLogsOnlyWhatChanged) {
  EXPECT_EQ(runUntilComplete(dao().save(oper("o1", "u1"), true)), SaveOutcome::inserted);
  EXPECT_EQ(runUntilComplete(dao().save(oper("o1", "u1"), true)), SaveOutcome::unchanged);
  // The second save was identical, so the only entry is still that of the insert.
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "1");
  EXPECT_EQ(runUntilComplete(dao().save(oper("o1", "u1", "DAKA", "late"), true)), SaveOutcome::updated);
  // The update before a sync merges into the pending INSERT, which now carries the latest row.
  EXPECT_EQ(scalar("SELECT count(*) || ' ' || operate || ' ' || tbl_name || ' ' || record_id || ' ' || user_id "
                   "FROM user_db_logs"),
            "1 INSERT userOpers o1 u1");
  EXPECT_EQ(json::parse(scalar("SELECT record FROM user_db_logs"))["remark"], "late");
  EXPECT_EQ(scalar("SELECT remark FROM user_opers"), "late");

  // Without the flag, and for the guest, the table changes and the change log does not.
  runUntilComplete(dao().save(oper("o2", "u1"), false));
  runUntilComplete(dao().save(oper("g1", "guest"), true));
  // The pending INSERT of o1 is kept and the delete follows it as a second entry. The rows left
  // are o2, saved without the flag, and g1 of the guest, neither of which has an entry.
  runUntilComplete(dao().remove(oper("o1", "u1"), true));
  EXPECT_EQ(ids(), "g1,o2");
  // Entries made close together may have the same create time, so the row id settles their order.
  EXPECT_EQ(scalar("SELECT group_concat(operate) FROM (SELECT operate FROM user_db_logs ORDER BY create_time, rowid)"),
            "INSERT,DELETE");
}

TEST_F(DaoConventions, ARefusedChangeLogEntryLeavesNoDataRowBehind) {
  try {
    runUntilComplete(dao().save(oper("o1", ""), true));
    FAIL() << "an empty user id must be refused";
  } catch (const std::exception& e) {
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("【快速失败】", 0), 0u) << e.what();
  }
  // The data row and its log entry stand or fall together. A row without an entry would never be
  // passed on by a sync.
  EXPECT_EQ(scalar("SELECT count(*) FROM user_opers"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "0");
}

TEST_F(DaoConventions, InsertOrUpdateOverwritesEveryColumnNullsIncluded) {
  runUntilComplete(dao().upsert(oper("o1", "u1", "DAKA", "note"), false));
  // This row has no remark, and the missing value must replace the stored "note" by a null instead
  // of leaving it. The first call was unlogged, so the single entry below comes from this one.
  runUntilComplete(dao().upsert(oper("o1", "u1", "THROW_DICE"), true));
  EXPECT_EQ(scalar("SELECT oper_type || ',' || ifnull(remark, 'NULL') FROM user_opers"), "THROW_DICE,NULL");
  EXPECT_EQ(scalar("SELECT group_concat(operate) FROM user_db_logs"), "INSERT");
}

TEST_F(DaoConventions, ServerBulkDeletesNeverWidenBeyondTheirFilters) {
  const DateTime later = kCoreT0.add(std::chrono::hours(1));
  // Restores four rows before each case: a and c are DAKA, b is THROW_DICE one hour later, b and c
  // have the remark x, and d belongs to u2. It saves without logging, so the log stays empty.
  auto reset = [&] {
    c->exec("DELETE FROM user_opers");
    for (const auto& r : {oper("a", "u1", "DAKA"), oper("b", "u1", "THROW_DICE", "x", later), oper("c", "u1", "DAKA", "x"),
                          oper("d", "u2", "DAKA")})
      runUntilComplete(dao().save(r, false));
  };
  struct Case {
    const char* name;
    std::optional<json> filters;
    const char* left;
  };
  // With the type DAKA and the remark x only c fits both, so a, b and d stay. The ISO text has no
  // zone and is read as local time, so 09:00 matches b. A bad date, an unknown key or a null value
  // leaves all four rows, even where another filter in the map is valid.
  const Case cases[] = {
      {"no map: all the user's rows", std::nullopt, "d"},
      {"empty map", json::object(), "d"},
      {"text filter", json{{"operType", "DAKA"}}, "b,d"},
      {"two filters", json{{"operType", "DAKA"}, {"remark", "x"}}, "a,b,d"},
      {"date-time as milliseconds", json{{"operTime", later.millisecondsSinceEpoch()}}, "a,c,d"},
      {"date-time as ISO text", json{{"operTime", "2024-03-05T09:00:00"}}, "a,c,d"},
      {"date-time that is no date", json{{"operTime", "soon"}}, "a,b,c,d"},
      {"a key not honoured", json{{"operType", "DAKA"}, {"userName", "x"}}, "a,b,c,d"},
      {"a null value", json{{"remark", nullptr}}, "a,b,c,d"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    runUntilComplete(dao().batchDeleteUserRecords("u1", k.filters));
    EXPECT_EQ(ids(), k.left);
  }
  // The refusal of the unknown key is reported under the name from daoName, together with the key.
  EXPECT_TRUE(session.logged(LogLevel::warning, "⚠️ UserOpersDao不支持过滤字段: userName"));
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "0");

  // Numbers: a value that is not one cannot be applied.
  std::vector<BulkDeleteFilter> numeric = {{"delta", "delta", BulkDeleteFilter::Kind::integer}};
  // Digits given as text are accepted as an integer, while a word or a number with a fraction
  // makes the plan inapplicable.
  json good{{"delta", "5"}}, bad{{"delta", "five"}}, fraction{{"delta", 2.5}};
  EXPECT_TRUE(DaoBase::planBulkDelete("user_id", "u1", &good, numeric).applicable());
  EXPECT_FALSE(DaoBase::planBulkDelete("user_id", "u1", &bad, numeric).applicable());
  EXPECT_FALSE(DaoBase::planBulkDelete("user_id", "u1", &fraction, numeric).applicable());
}

TEST_F(DaoConventions, RoutedFailuresReachTheCallerAndTheHandlerOnlyAfterwards) {
  // Removing the table through the raw connection makes the next DAO call fail in a real way.
  c->exec("DROP TABLE local_params");
  auto& params = db->localParamsDao();
  EXPECT_ANY_THROW(runUntilComplete(params.saveThemeStyle(AppThemeStyle::twilight)));
  EXPECT_FALSE(db->isClosed()) << "the handler must not close the connection under the failing call";
  // The handler then finds the missing table and rebuilds the database.
  test::iterateUntil([&] { return db->isClosed(); }, 5s);
  // The old instance is closed, so a new one has to be fetched. Reading a stored default from it
  // shows that the table is back with its initial rows.
  auto fresh = MyDatabase::instance();
  EXPECT_EQ(runUntilComplete(fresh->localParamsDao().getValue("isDarkMode")), "false");
  // The report is sent in the background, so the test runs the loop until it arrives, for at most
  // five seconds.
  test::iterateUntil([&] { return server.requestsTo("/reportSysError.do").size() >= 1; }, 5s);
  EXPECT_EQ(server.requestsTo("/reportSysError.do")[0].formValue("details").value_or("").rfind("场景=表缺失触发重建\n", 0),
            0u);
}

// Unlike the failing save in the test before, these readers do not throw. Each returns its default
// and logs an error that names the method.
TEST_F(DaoConventions, ReadersWithADefaultLogTheFailure) {
  c->exec("DROP TABLE local_params");
  auto& params = db->localParamsDao();
  EXPECT_FALSE(runUntilComplete(params.getIsDarkMode()));
  EXPECT_EQ(runUntilComplete(params.getThemeStyle()), AppThemeStyle::emerald);
  EXPECT_EQ(runUntilComplete(params.getFontScale()), AppFontScale::medium);
  EXPECT_TRUE(session.logged(LogLevel::error, "getIsDarkMode 失败，使用默认值: no such table: local_params"));
  EXPECT_TRUE(session.logged(LogLevel::error, "getThemeStyle 失败，使用默认值"));
  EXPECT_TRUE(session.logged(LogLevel::error, "getFontScale 失败，使用默认值"));
}

TEST_F(DaoConventions, LocalParametersKeepTheirFirstCreateTimeAndReadCodesWithDefaults) {
  auto& params = db->localParamsDao();
  runUntilComplete(params.setValue("k", "1"));
  const std::string created = scalar("SELECT create_time FROM local_params WHERE name = 'k'");
  // Two days of offset make the second write clearly later than the first, so a create time that
  // was wrongly renewed would show.
  AppClock::setOffsetForTesting(std::chrono::hours(48));
  // The stored times are whole seconds, so the clock value is cut down to seconds before
  // comparing.
  auto nowSeconds = [] { return AppClock::now().microsecondsSinceEpoch() / 1000000; };
  const auto before = nowSeconds();
  runUntilComplete(params.setValue("k", "2"));
  const auto after = nowSeconds();  // the write may fall on either side of a second boundary
  EXPECT_EQ(scalar("SELECT count(*) || ',' || value || ',' || create_time FROM local_params WHERE name = 'k'"),
            "1,2," + created);
  const auto updated = std::stoll(scalar("SELECT update_time FROM local_params WHERE name = 'k'"));
  EXPECT_GE(updated, before);
  EXPECT_LE(updated, after);

  struct Case {
    const char *name, *stored;
    bool dark;
    AppThemeStyle style;
    AppFontScale scale;
  };
  // The dark flag also chooses the codes stored below. In the second case "TRUE" does not count as
  // true, "jade" is read as the sunset style and "huge" falls back to medium.
  for (const Case& k : {Case{"exact codes", "true", true, AppThemeStyle::twilight, AppFontScale::large},
                        Case{"old and unknown codes", "TRUE", false, AppThemeStyle::sunset, AppFontScale::medium}}) {
    SCOPED_TRACE(k.name);
    runUntilComplete(params.setValue("isDarkMode", k.stored));
    runUntilComplete(params.setValue("themeStyle", k.dark ? "twilight" : "jade"));
    runUntilComplete(params.setValue("fontScale", k.dark ? "large" : "huge"));
    EXPECT_EQ(runUntilComplete(params.getIsDarkMode()), k.dark);
    EXPECT_EQ(runUntilComplete(params.getThemeStyle()), k.style);
    EXPECT_EQ(runUntilComplete(params.getFontScale()), k.scale);
  }
  // A code with no known meaning gives emerald, so the sunset result for "jade" above is a mapping
  // of its own and not the default.
  runUntilComplete(params.setValue("themeStyle", "bogus"));
  EXPECT_EQ(runUntilComplete(params.getThemeStyle()), AppThemeStyle::emerald);

  runUntilComplete(params.saveFontScale(AppFontScale::small));
  runUntilComplete(params.setWordListGuideShown());
  EXPECT_EQ(runUntilComplete(params.getValue("fontScale")), "small");
  EXPECT_TRUE(runUntilComplete(params.getWordListGuideShown()));

  // Called without a name, this reads the parameter sync_logs. It throws while that row is absent
  // and returns it once it has been stored.
  EXPECT_ANY_THROW(runUntilComplete(params.getParamByName()));
  runUntilComplete(params.setValue("sync_logs", "[]"));
  EXPECT_EQ(runUntilComplete(params.getParamByName()).value, "[]");
}

}  // namespace
}  // namespace vokra

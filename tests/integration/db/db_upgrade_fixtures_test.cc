// Files of every older schema version, with a few rows, opened through the real database object.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "app/db/db.h"
#include "app/db/upgrade/schema_upgrades.h"
#include "app/global.h"
#include "app/services/analytics_util.h"
#include "app/services/client_error_reporter.h"
#include "tests/support/db_fixtures.h"
#include "tests/support/db_wiring_scope.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace vokra::test;

namespace {

// One column as table_info reports it. The defaulted comparison covers all four fields, so a
// change of type, nullability, default or key position alone makes two shapes differ.
struct ColumnShape {
  std::string type;
  int notNull;
  // The default as the SQL text of its expression, so a string default keeps its quotes. Empty
  // means no default was declared, or that shape() left it out.
  std::optional<std::string> dflt;
  // SQLite's one-based position within the primary key, 0 for a column outside it. The order of a
  // composite key is therefore compared too.
  int pk;
  bool operator==(const ColumnShape&) const = default;
};
// Lets GoogleTest print a readable shape when a comparison fails. A missing default shows as "-".
std::ostream& operator<<(std::ostream& os, const ColumnShape& c) {
  return os << c.type << (c.notNull ? " NOT NULL" : "") << " DEFAULT " << c.dflt.value_or("-") << " pk" << c.pk;
}

// PRAGMA table_info by column name. The audit columns that the upgrade adds carry the fixed default
// its statements name instead of the creation's clock default; their default is left out.
std::map<std::string, ColumnShape> shape(SQLite::Database& db, const std::string& table) {
  // Keyed by name because ALTER TABLE appends new columns at the end: an upgraded table may order
  // its columns differently from a fresh one and still have to compare equal. A table that doesn't
  // exist gives an empty map.
  std::map<std::string, ColumnShape> out;
  SQLite::Statement s(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  s.bind(1, table);
  while (s.executeStep()) {
    const std::string name = s.getColumn(0).getString();
    std::optional<std::string> dflt;
    if (!s.getColumn(3).isNull() && name != "create_time" && name != "update_time") dflt = s.getColumn(3).getString();
    out[name] = {s.getColumn(1).getString(), s.getColumn(2).getInt(), dflt, s.getColumn(4).getInt()};
  }
  return out;
}

using Stored = std::variant<std::monostate, std::int64_t, double, std::string>;
// Reads a cell by its actual storage class, not by the column's declared type, so an integer that
// came back as a real or as text is noticed.
Stored stored(const SQLite::Column& c) {
  if (c.isInteger()) return c.getInt64();
  if (c.isFloat()) return c.getDouble();
  if (c.isNull()) return std::monostate{};
  return c.getString();
}
// Brings a value as written in the sample rows to the same variant as a value read back, so that
// both sides can go through text().
Stored stored(const db::SqlValue& v) {
  return std::visit(
      [](const auto& x) -> Stored {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, db::Bytes>) {
          return std::monostate{};
        } else {
          return x;
        }
      },
      v.get());
}
// The form in which cells are compared. Integer 5 gives 5, real 5.0 gives 5.000000 and the string
// gives '5', so a changed storage class fails the comparison. Reals are compared to six decimals,
// so 0.1 is 0.100000.
std::string text(const Stored& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::monostate>) {
          return "NULL";
        } else if constexpr (std::is_same_v<X, std::string>) {
          return "'" + x + "'";
        } else {
          return std::to_string(x);
        }
      },
      v);
}

// A file of one old version in its own temporary directory, plus everything logged while it is
// opened. Sample rows go in through a plain SQLite connection, before open() hands the file to the
// database object. The reference that open() returns belongs to this object and must not outlive
// it.
class OpenedFixture {
 public:
  explicit OpenedFixture(int version, bool fill = true) : _version(version) {
    writeFixtureDatabase(path(), version);
    if (fill) {
      // Scoped to this block, so the plain connection is closed before open() touches the file.
      SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
      fillSampleRows(raw, version);
    }
  }
  // Opens the file through the database object, which upgrades it.
  SQLite::Database& open() {
    // Listening starts before the database object exists; otherwise messages logged during the
    // upgrade could be missed, and rebuilt() would have nothing to search.
    _subscription = Global::logger().listen([this](const LogEntry& e) { _logs.push_back(e); });
    _database = std::make_unique<MyDatabase>(MyDatabase::fileOpener(path()));
    // Drives the loop until the connection is ready, so the caller can query the upgraded file at
    // once.
    return *runUntilComplete(_database->connection());
  }
  std::string path() const { return _dir.file("db.sqlite"); }
  bool logged(LogLevel level, const std::string& part) const {
    for (const auto& e : _logs) {
      if (e.level == level && e.message.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // A rebuilt file has the current version and the fresh schema as well, so those checks alone
  // can't tell it from an upgraded one. The logged error is the evidence, and this text has to
  // match the message the upgrade writes.
  bool rebuilt() const { return logged(LogLevel::error, "数据库升级失败"); }
  const std::vector<LogEntry>& logs() const { return _logs; }

 private:
  int _version;
  // Members are destroyed in reverse order: the subscription goes first, while the log list its
  // listener writes to still exists, and the database goes before the directory holding its file.
  TempDir _dir;
  std::unique_ptr<MyDatabase> _database;
  std::vector<LogEntry> _logs;
  engine::Subscription _subscription;
};

// The schema of a file that the database object created itself.
struct FreshSchema {
  std::vector<std::string> tables;
  std::map<std::string, std::map<std::string, ColumnShape>> columns;
};
// Built once on first use and shared by all versions under test. Only copied names and shapes
// remain; the database and its directory are gone when the lambda returns.
const FreshSchema& fresh() {
  static const FreshSchema schema = [] {
    TempDir dir;
    FreshSchema s;
    MyDatabase database(MyDatabase::fileOpener(dir.file("db.sqlite")));
    SQLite::Database& db = *runUntilComplete(database.connection());
    s.tables = allTableNames(db);
    // Uses the same shape() as the upgraded files, so both sides leave out the audit defaults
    // alike.
    for (const auto& t : s.tables) s.columns[t] = shape(db, t);
    return s;
  }();
  return schema;
}

// Column names of the primary key in key order, looked up in the entity list. That order decides
// both the WHERE clause and the joined key, such as u1|w1, that the rules use. An unknown table
// gives an empty list.
std::vector<std::string> keyColumns(const std::string& table) {
  for (const TableEntry& e : MyDatabase::allSchemaEntities()) {
    if (e.sqlName != table) continue;
    std::vector<std::string> out;
    // The entity stores its key as indexes into its column list, not as names.
    for (std::size_t i : e.info->primaryKey) out.push_back(e.info->columns[i].sqlName);
    return out;
  }
  return {};
}

// What the rules make of the sample rows at a version, where it differs from what was written or the
// column did not exist yet: (table, key, column) → value.
using CellKey = std::tuple<std::string, std::string, std::string>;
// Each condition reads "the file is older than the version that brought this change", so the
// blocks add up. Version 40 gets the audit times and the entries for 52, 53 and 62, but not those
// for 37 or earlier; version 62 gets no entries at all.
std::map<CellKey, Stored> ruleResults(int v) {
  std::map<CellKey, Stored> r;
  const std::int64_t audit = 946656000;
  if (v < 3) r[{"dicts", "d1", "popularity_limit"}] = std::int64_t{5};
  // The comma operator keeps both assignments under the one condition; split into two statements,
  // the second would run for every version.
  if (v < 19) r[{"dicts", "d1", "editable"}] = std::int64_t{1}, r[{"dicts", "d2", "editable"}] = std::int64_t{0};
  if (v < 21) r[{"dicts", "d1", "deletable"}] = std::int64_t{0}, r[{"dicts", "d2", "deletable"}] = std::int64_t{0};
  if (v < 37) r[{"dict_words", "d2|w1", "unit"}] = std::int64_t{0};
  for (const char* u : {"u1", "u2"}) {
    if (v < 18) r[{"users", u, "today_study_started"}] = std::int64_t{0};
    if (v < 22) r[{"users", u, "total_learning_seconds"}] = std::int64_t{0};
    if (v < 41) r[{"users", u, "create_time"}] = audit, r[{"users", u, "update_time"}] = audit;
  }
  if (v < 52) r[{"users", "u1", "max_mastered_words"}] = std::int64_t{120}, r[{"users", "u2", "max_mastered_words"}] = std::int64_t{3};
  if (v < 27) {
    // Compared as exact text, so key order and spacing count. Only version 26 ends with the
    // walkman object; for anything older the text closes right after enableAllWrong.
    r[{"users", "u1", "study_config"}] =
        std::string("{\"autoPlayWord\":true,\"autoPlaySentence\":false,\"showAnswersDirectly\":false,"
                    "\"enableAllWrong\":false") +
        (v == 26 ? ",\"walkman\":{\"playSentence\":true,\"intervalSeconds\":3}}" : "}");
    r[{"users", "u2", "study_config"}] = std::string(
        "{\"autoPlayWord\":false,\"autoPlaySentence\":true,\"showAnswersDirectly\":false,\"enableAllWrong\":true}");
  }
  if (v < 24) {
    // Mastery 4 and mastery 0 turned into FSRS values; every batch forgotten.
    const std::pair<const char*, double> words[] = {{"u1|w1", 14.0}, {"u1|w2", 0.1}};
    for (const auto& [key, stability] : words) {
      r[{"learning_words", key, "stability"}] = stability;
      r[{"learning_words", key, "difficulty"}] = 5.0;
      r[{"learning_words", key, "state"}] = std::int64_t{2};
      r[{"learning_words", key, "elapsed_days"}] = std::int64_t{0};
      r[{"learning_words", key, "scheduled_days"}] = std::int64_t{0};
      r[{"learning_words", key, "lapses"}] = std::int64_t{0};
      // An expected NULL, which differs from having no entry: without one, a batch id the old file
      // had stored would be expected back.
      r[{"learning_words", key, "batch_id"}] = std::monostate{};
    }
    r[{"learning_words", "u1|w1", "reps"}] = std::int64_t{4};
    r[{"learning_words", "u1|w2", "reps"}] = std::int64_t{0};
  }
  if (v < 14) r[{"learning_words", "u1|w1", "today_learned_times"}] = std::int64_t{0};
  if (v < 53) r[{"learning_words", "u1|w1", "is_extra"}] = std::int64_t{0};
  if (v < 62) r[{"user_wrong_words", "u1|w2", "wrong_count"}] = std::int64_t{1}, r[{"user_wrong_words", "u1|w2", "in_wrong_book"}] = std::int64_t{1};
  if (v < 41) {
    r[{"similar_words", "w1|w2", "create_time"}] = audit, r[{"similar_words", "w1|w2", "update_time"}] = audit;
    r[{"user_cow_dung_logs", "cd1", "create_time"}] = audit, r[{"user_cow_dung_logs", "cd1", "update_time"}] = audit;
    r[{"local_params", "isDarkMode", "create_time"}] = audit, r[{"local_params", "isDarkMode", "update_time"}] = audit;
  }
  return r;
}

// Whether the file of version v had the table (and the column), by the schema history.
bool existedAt(const std::string& table, int v, const std::string& column = {}) {
  for (const auto& ch : schemaHistory()) {
    if (ch.version <= v || ch.table != table) continue;
    if (ch.kind == SchemaChange::Kind::createTable) return false;
    if (!column.empty() && ch.kind == SchemaChange::Kind::addColumn && ch.column == column) return false;
  }
  return true;
}

// Tables whose rows the rules rewrite as a whole; they have their own tests.
const std::set<std::string> kRewrittenTables = {"user_study_steps", "user_db_logs"};

class EveryVersion : public testing::TestWithParam<int> {};

// Checks one old version in two parts: the schema must equal that of a new file, and every sample
// row the old file held must still be found by its key. A cell is expected to hold the rule's
// value if there is one, else the value written; a cell with neither isn't compared.
TEST_P(EveryVersion, UpgradesToTheFreshSchemaAndCarriesTheRows) {
  const int v = GetParam();
  OpenedFixture fixture(v);
  SQLite::Database& db = fixture.open();

  EXPECT_FALSE(fixture.rebuilt()) << "the upgrade from " << v << " failed and the file was rebuilt";
  EXPECT_EQ(userVersion(db), 63);
  EXPECT_EQ(allTableNames(db), fresh().tables);
  for (const auto& table : fresh().tables) {
    EXPECT_EQ(shape(db, table), fresh().columns.at(table)) << "table " << table << " after the upgrade from " << v;
  }

  const auto rules = ruleResults(v);
  // Cells whose rule was applied, compared with the full rule list at the end.
  std::set<CellKey> checked;
  for (const SampleRow& row : sampleRows()) {
    // A sample row applies from its first version up to, but not including, its last.
    if (v < row.from || v >= row.until || kRewrittenTables.count(row.table)) continue;
    if (!fresh().columns.count(row.table)) continue;  // dropped with its table
    if (!existedAt(row.table, v)) continue;
    std::map<std::string, Stored> values;
    for (const auto& [column, value] : row.values) values[column] = stored(value);
    const auto keys = keyColumns(row.table);
    std::string where, key;
    for (const auto& k : keys) {
      where += (where.empty() ? "" : " AND ") + ("\"" + k + "\" = ?");
      const Stored& part = values.at(k);
      // String parts go in without the quotes text() would add, so the key reads u1|w1 as in
      // ruleResults().
      key += (key.empty() ? "" : "|") + (std::holds_alternative<std::string>(part) ? std::get<std::string>(part) : text(part));
    }
    SQLite::Statement read(db, "SELECT * FROM \"" + std::string(row.table) + "\" WHERE " + where);
    // Filled in the order of the key columns, since the placeholders in the WHERE clause were
    // written in that order.
    db::Params keyValues;
    for (const auto& k : keys) {
      for (const auto& [column, value] : row.values) {
        if (column == k) keyValues.push_back(value);
      }
    }
    db::bindParams(read, keyValues);
    // Stops the test here, because the columns of a missing row can't be read.
    ASSERT_TRUE(read.executeStep()) << row.table << " row " << key << " was lost in the upgrade from " << v;
    for (int c = 0; c < read.getColumnCount(); ++c) {
      const std::string column = read.getColumnName(c);
      const CellKey cell{row.table, key, column};
      std::optional<Stored> expected;
      // The rule takes precedence over the written value, as it describes what the upgrade made of
      // that value.
      if (auto it = rules.find(cell); it != rules.end()) {
        expected = it->second;
        checked.insert(cell);
      } else if (auto w = values.find(column); w != values.end()) {
        if (existedAt(row.table, v, column)) expected = w->second;  // written only when the old file had it
      }
      if (expected) {
        EXPECT_EQ(text(stored(read.getColumn(c))), text(*expected))
            << row.table << " " << key << "." << column << " after the upgrade from " << v;
      }
    }
  }
  // A rule that no row reached would pass unnoticed, for instance after a misspelt key or a
  // removed sample row.
  for (const auto& [cell, value] : rules) {
    EXPECT_TRUE(checked.count(cell)) << "no row for " << std::get<0>(cell) << " " << std::get<1>(cell);
  }
}

// The upper bound is exclusive: versions 1 to 62 are upgraded, 63 being the current one. Test
// names allow only letters, digits and underscores, hence v1, v2 and so on.
INSTANTIATE_TEST_SUITE_P(Versions, EveryVersion, testing::Range(1, 63),
                         [](const testing::TestParamInfo<int>& info) { return "v" + std::to_string(info.param); });

using StepRow = std::tuple<std::string, std::string, std::string, std::string, std::int64_t>;
// Sorting by every selected column gives one fixed order, so the result can be compared as a plain
// vector. Expected lists have to be written in that same order.
std::vector<StepRow> studySteps(SQLite::Database& db) {
  std::vector<StepRow> out;
  SQLite::Statement s(db, "SELECT user_id, scope, \"group\", study_step, seq FROM user_study_steps "
                          "ORDER BY user_id, scope, \"group\", seq, study_step");
  while (s.executeStep()) {
    out.emplace_back(s.getColumn(0).getString(), s.getColumn(1).getString(), s.getColumn(2).getString(),
                     s.getColumn(3).getString(), s.getColumn(4).getInt64());
  }
  return out;
}

TEST(UpgradedStudySteps, EachEraEndsInTheThreeGroups) {
  const std::vector<StepRow> defaults = {{"u1", "new", "check", "En2Ch", 0},
                                         {"u1", "new", "correct", "Ch2En", 0},
                                         {"u1", "new", "wrong", "Ch2En", 0}};
  // The default rows for u1 followed by the same rows for u2, matching the sort by user.
  auto forBoth = [&] {
    std::vector<StepRow> out = defaults;
    for (auto r : defaults) {
      std::get<0>(r) = "u2";
      out.push_back(r);
    }
    return out;
  };
  // Both answer groups, correct and wrong, receive the whole converted sequence, Ch2En at 0 and
  // EnSentence2Ch at 1, while check holds the single step En2Ch.
  const std::vector<StepRow> converted = {{"u1", "new", "check", "En2Ch", 0},
                                          {"u1", "new", "correct", "Ch2En", 0},
                                          {"u1", "new", "correct", "EnSentence2Ch", 1},
                                          {"u1", "new", "wrong", "Ch2En", 0},
                                          {"u1", "new", "wrong", "EnSentence2Ch", 1}};
  const std::vector<StepRow> carried = {{"u1", "new", "check", "En2Ch", 0}, {"u1", "review", "check", "Ch2En", 0}};
  // The versions sit on both sides of each change in behaviour: 15 and 16, 16 and 17, 48 and 49,
  // with 1 and 62 as the ends.
  struct Case {
    int version;
    std::vector<StepRow> expected;
  } cases[] = {
      {1, forBoth()},    // every user gets the default steps
      {15, forBoth()},
      {16, defaults},    // only the users that have steps
      {17, converted},   // the stored steps are converted
      {47, converted},
      {48, converted},
      {49, carried},     // already in three groups
      {62, carried},
  };
  for (const auto& c : cases) {
    OpenedFixture fixture(c.version);
    EXPECT_EQ(studySteps(fixture.open()), c.expected) << "from version " << c.version;
  }
}

// Keyed by log id, so a comparison shows deleted entries as well as changed records.
std::map<std::string, std::string> changeLog(SQLite::Database& db) {
  std::map<std::string, std::string> out;
  SQLite::Statement s(db, "SELECT id, record FROM user_db_logs");
  while (s.executeStep()) out[s.getColumn(0).getString()] = s.getColumn(1).getString();
  return out;
}

TEST(UpgradedChangeLog, RewritesAndDeletionsFollowTheVersion) {
  const std::string word = "{\"userId\":\"u1\",\"studyStep\":\"Word\",\"seq\":1}";
  // The spaces after the colons are deliberate test data: parsing this record and writing it out
  // again could change them, and the exact comparison would show it.
  const std::string noStep = "{\"userId\": \"u1\", \"seq\": 0}";
  const std::string dict = "{\"id\":\"d1\",\"name\":\"生词本\",\"popularityLimit\":0}";
  // Holds both values that are rewritten elsewhere, a Word step and a limit of 0, yet has to stay
  // as it is because its log belongs to another table.
  const std::string user = "{\"id\":\"u1\",\"studyStep\":\"Word\",\"popularityLimit\":0}";
  const std::map<std::string, std::string> kept = {{"l1", word}, {"l2", noStep}, {"l3", dict}, {"l4", user}};
  struct Case {
    int version;
    std::map<std::string, std::string> expected;
  } cases[] = {
      // Renamed step and raised limit; l2 (no studyStep) and l4 (another table) byte for byte.
      {1, {{"l1", "{\"userId\":\"u1\",\"studyStep\":\"En2Ch\",\"seq\":1}"},
           {"l2", noStep},
           {"l3", "{\"id\":\"d1\",\"name\":\"生词本\",\"popularityLimit\":5}"},
           {"l4", user}}},
      {2, {{"l1", word}, {"l2", noStep}, {"l3", "{\"id\":\"d1\",\"name\":\"生词本\",\"popularityLimit\":5}"}, {"l4", user}}},
      {3, kept},  // level (below 8), vote (below 12), mastered-word (below 20) and learning-word logs gone
      {23, [&] {  // learning-word logs go below 24
         auto m = kept;
         for (const char* id : {"l6", "l7", "l8"}) m[id] = "";
         return m;
       }()},
      {24, [&] {
         auto m = kept;
         for (const char* id : {"l5", "l6", "l7", "l8"}) m[id] = "";
         return m;
       }()},
  };
  // Taken by value because the loop fills in the expected records.
  for (auto c : cases) {
    OpenedFixture fixture(c.version);
    auto log = changeLog(fixture.open());
    if (c.version >= 23) {
      for (auto& [id, record] : c.expected) {
        // An empty expected record takes over the text actually found, so only the presence of
        // that id is tested. If the id is absent, the marker keeps the two maps different.
        if (record.empty()) record = log.count(id) ? log.at(id) : "<missing>";
      }
    }
    EXPECT_EQ(log, c.expected) << "from version " << c.version;
  }
}

// Version 23 is the last one before learning_words changes from mastery to stability. Indexes on
// columns that stay must survive, and the two built on mastery and life must give way to ones on
// stability.
TEST(UpgradedIndexes, TheRebuiltLearningWordsKeepTheirIndexes) {
  OpenedFixture fixture(23);
  {
    SQLite::Database raw(fixture.path(), SQLite::OPEN_READONLY);
    // Confirms the starting point: if the old file lacked these indexes, finding some of them gone
    // afterwards would prove nothing.
    const auto before = tableIndexes(raw, "learning_words");
    ASSERT_EQ(before, (std::vector<std::string>{"idx_learning_words_add_time_life",
                                                "idx_learning_words_user_learning_date",
                                                "idx_learning_words_user_mastery",
                                                "idx_learning_words_user_today_new"}));
  }
  SQLite::Database& db = fixture.open();
  const auto after = tableIndexes(db, "learning_words");
  for (const char* kept : {"idx_learning_words_user_learning_date", "idx_learning_words_user_today_new",
                           "idx_learning_words_user_stability", "idx_learning_words_add_time_stability"}) {
    EXPECT_NE(std::find(after.begin(), after.end(), kept), after.end()) << kept;
  }
  for (const char* gone : {"idx_learning_words_user_mastery", "idx_learning_words_add_time_life"}) {
    EXPECT_EQ(std::find(after.begin(), after.end(), gone), after.end()) << gone;
  }
}

// Adds the column by hand to a version 62 file, as if the last step had been half done. SQLite
// rejects a second ADD COLUMN of the same name, so the upgrade has to cope with that and still
// reach 63.
TEST(UpgradedColumns, AColumnThatIsAlreadyThereIsTakenAsAdded) {
  OpenedFixture fixture(62);
  {
    SQLite::Database raw(fixture.path(), SQLite::OPEN_READWRITE);
    raw.exec("ALTER TABLE words ADD COLUMN owner_id TEXT DEFAULT '15118'");
    // A value other than the column's default, so that a column dropped and added again would be
    // noticed.
    raw.exec("UPDATE words SET owner_id = 'u1' WHERE id = 'w2'");
  }
  SQLite::Database& db = fixture.open();
  EXPECT_FALSE(fixture.rebuilt());
  EXPECT_EQ(userVersion(db), 63);
  EXPECT_EQ(db.execAndGet("SELECT owner_id FROM words WHERE id = 'w2'").getString(), "u1");
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM learning_words").getInt(), 2);
}

// Shared setup for the repair hook of step 56 to 57: a fake server takes the error reports and a
// sink collects the analytics events. Hook, sink and report quota live outside the fixture, so
// they are reset around each test.
class DuplicateLogRepair : public testing::Test {
 protected:
  void SetUp() override {
    // Reports sent by earlier tests in the same process must not count against this one.
    resetClientReportQuotaForTesting();
    server->on("POST", "/reportSysError.do", FakeReply::result(nullptr));
    AnalyticsUtil::setSink([this](const std::string& name, const AnalyticsParams& params) {
      events.emplace_back(name, params);
    });
  }
  void TearDown() override {
    setDuplicateLearningLogRepair({});
    // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
    AnalyticsUtil::setSink({});
  }
  ScopedDbWiring wiring;
  std::unique_ptr<FakeAppServer> server = std::make_unique<FakeAppServer>();
  // Refers to the server, and is declared after it so that it is destroyed first.
  std::unique_ptr<FakeServerSession> session = std::make_unique<FakeServerSession>(*server);
  std::vector<std::pair<std::string, AnalyticsParams>> events;
};

// Deletes before it throws, so the test can tell whether the work was rolled back. The unreachable
// co_return makes this a coroutine; without it the exception would leave the call itself instead
// of travelling through the task.
Task<void> failingRepair(SQLite::Database& db) {
  db.exec("DELETE FROM learning_logs");
  throw std::runtime_error("duplicate scan broke");
  co_return;
}

// Leaves a visible trace when it runs: the sample log ll1 is gone afterwards.
Task<void> countingRepair(SQLite::Database& db) {
  db.exec("DELETE FROM learning_logs WHERE id = 'll1'");
  co_return;
}

// A failing repair must cost only its own changes: its delete is rolled back, the remaining steps
// still run to 63, and the failure shows up in the log, in analytics and in a report to the
// server.
TEST_F(DuplicateLogRepair, AFailureIsUndoneReportedAndTheUpgradeGoesOn) {
  setDuplicateLearningLogRepair(failingRepair);
  OpenedFixture fixture(56);
  SQLite::Database& db = fixture.open();

  EXPECT_FALSE(fixture.rebuilt());
  EXPECT_EQ(userVersion(db), 63);
  EXPECT_TRUE(tableExists(db, "word_phrases"));  // later steps ran
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM learning_logs").getInt(), 1);  // the repair's delete undone
  EXPECT_TRUE(fixture.logged(LogLevel::error,
                             "⚠️ [迁移 56→57] 重复计分修复失败，跳过本次清理并继续迁移: duplicate scan broke"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<std::string>(events[0].second.at("stage")), "migration_56_57");
  EXPECT_EQ(std::get<std::string>(events[0].second.at("error")), "duplicate scan broke");

  // The report may still be on its way when the upgrade finishes, so the loop runs until it
  // arrives, for at most five seconds.
  iterateUntil([&] { return !server->requestsTo("/reportSysError.do").empty(); }, std::chrono::seconds(5));
  auto sent = server->requestsTo("/reportSysError.do");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].formValue("errorType"), "CLIENT_DB_ERROR");
  EXPECT_EQ(sent[0].formValue("details"), "场景=重复计分修复失败(迁移 56→57)\nduplicate scan broke");
}

// From 56 the repair runs and its delete is kept, leaving 0 logs; from 57 it is not called and the
// one sample log stays. Neither run may produce an event or a report.
TEST_F(DuplicateLogRepair, RunsOnlyBelow57AndKeepsItsWork) {
  setDuplicateLearningLogRepair(countingRepair);
  {
    OpenedFixture fixture(56);
    EXPECT_EQ(fixture.open().execAndGet("SELECT COUNT(*) FROM learning_logs").getInt(), 0);
  }
  {
    OpenedFixture fixture(57);
    EXPECT_EQ(fixture.open().execAndGet("SELECT COUNT(*) FROM learning_logs").getInt(), 1);
  }
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(server->requestsTo("/reportSysError.do").empty());
}

}  // namespace

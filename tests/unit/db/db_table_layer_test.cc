// The typed table layer on real SQLite files: schema text, storage conversions, integrity check,
// partial rows, JSON and text forms.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <limits>
#include <set>

#include "app/db/table/define.h"
#include "app/db/table/table.h"
#include "app/db/tables/catalogue.h"
#include "app/db/tables/cigens.h"
#include "app/db/tables/dictionary_content.h"
#include "app/db/tables/images.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/phrases.h"
#include "app/db/tables/sys_data.h"
#include "app/db/tables/word_relations.h"
#include "app/db/tables/words.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using nlohmann::json;

// The local date-time at a whole epoch second.
using test::atSecond;

using test::ScopedTimeZone;

// Each test gets its own temporary directory, a new database file in it and the full set of
// dictionary tables, so no rows carry over from one test to the next. Tests write through the
// typed tables and then look at the result either through the same tables or with plain SQL on db,
// which shows what is really stored.
class TableLayer : public testing::Test {
 protected:
  // The file can be named here because dir is declared before db and so is already constructed.
  // The tables are created in the constructor, so a test body can insert at once.
  TableLayer() : db(dir.file("db.sqlite"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    db.exec("PRAGMA journal_mode=WAL");
    createDictionaryContentTables(db);
  }

  // Reads the first column of the first row straight from SQLite, past the conversions of the
  // table layer, so that a test sees the stored seconds and not a DateTime. The query must yield a
  // row: EXPECT_TRUE only records the failure and goes on, and getColumn then throws.
  std::int64_t storedInt(const std::string& sql) {
    SQLite::Statement q(db, sql);
    EXPECT_TRUE(q.executeStep()) << sql;
    return q.getColumn(0).getInt64();
  }

  // semanticSeq is left unset and so is null. Both times fall on a whole second, which lets a row
  // come back from the database equal to the one inserted; a test that wants a loss sets its own
  // fraction.
  static DictWord dictWord(std::string dictId, std::string wordId, std::int64_t seq) {
    return DictWord{.dictId = std::move(dictId),
                    .wordId = std::move(wordId),
                    .seq = seq,
                    .unit = 0,
                    .createTime = DateTime::local(2024, 5, 1, 8, 30),
                    .updateTime = DateTime::local(2024, 5, 1, 8, 30)};
  }

  // Only the id and the description vary, because the write-mode tests turn on whether a null
  // description overwrites a stored one. The nullable columns not named here stay null.
  static Dict dict(std::string id, std::optional<std::string> description) {
    return Dict{.id = std::move(id),
                .isReady = true,
                .isShared = false,
                .name = "book",
                .wordCount = 3,
                .ownerId = "u1",
                .visible = true,
                .editable = true,
                .deletable = true,
                .description = std::move(description),
                .createTime = DateTime::local(2024, 1, 2, 3, 4, 5),
                .updateTime = DateTime::local(2024, 1, 2, 3, 4, 5)};
  }

  // The order of these members matters. The zone is set before any local date-time is made, and db
  // comes after dir so that it is destroyed first and the connection is closed before the
  // directory object goes. The expected local times in the tests count on this zone being UTC+8.
  ScopedTimeZone zone{"Asia/Shanghai"};
  test::TempDir dir;
  SQLite::Database db;
};

// ---- schema ----

TEST_F(TableLayer, FreshDatabaseHasEveryTableAndIndex) {
  // The set may hold more than the list below, such as the indexes SQLite makes by itself for
  // primary keys, so the loop only asks that each listed name is there.
  std::set<std::string> names;
  SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index')");
  while (q.executeStep()) names.insert(q.getColumn(0).getString());
  for (const char* t : {"words", "dicts", "dict_words", "dict_groups", "group_and_dict_links", "meaning_items",
                        "sentences", "similar_words", "synonyms", "verb_tenses", "cigens", "cigen_word_links",
                        "word_images", "word_core_images", "word_phrases", "sys_db_version",
                        "pca_projection_configs", "idx_meaning_items_word_dict", "idx_sentences_meaning_item",
                        "idx_words_spell", "idx_dict_words_dict_unit_seq", "idx_word_images_word",
                        "idx_cigen_word_links_word", "idx_word_core_images_word"}) {
    EXPECT_TRUE(names.count(t)) << t;
  }
  // The count catches a table added to the layer but not to the list above. Such a table also
  // needs an entry in the required map of
  // EveryTableRequiresExactlyItsNotNullColumnsWithoutDefault, which stops at a table it does not
  // know.
  EXPECT_EQ(dictionaryContentTables().size(), 17u);
  // Creating again is harmless.
  EXPECT_NO_THROW(createDictionaryContentTables(db));
}

TEST_F(TableLayer, DictWordsSchemaAsTheCommandLineShowsIt) {
  // This needs the sqlite3 program on the machine. It opens the file as a second process while db
  // still holds it, so it sees the committed schema only.
  const std::string schema = test::runCommand("sqlite3 '" + dir.file("db.sqlite") + "' '.schema dict_words'");
  // The text is compared whole, so a change in column order, quoting or a default breaks it. IF
  // NOT EXISTS is added by the shell's .schema for a quoted table name; the SQL kept in
  // sqlite_master starts with a plain CREATE TABLE, as the alias test below shows.
  EXPECT_EQ(schema,
            "CREATE TABLE IF NOT EXISTS \"dict_words\" (\"dict_id\" TEXT NOT NULL, \"word_id\" TEXT NOT NULL, "
            "\"seq\" INTEGER NOT NULL, \"unit\" INTEGER NOT NULL DEFAULT 0, \"semantic_seq\" INTEGER NULL, "
            "\"create_time\" INTEGER NOT NULL, \"update_time\" INTEGER NOT NULL DEFAULT "
            "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), PRIMARY KEY (\"dict_id\", \"word_id\"));\n"
            "CREATE INDEX \"idx_dict_words_dict_unit_seq\" ON \"dict_words\" (\"dict_id\", \"unit\", \"seq\");");
}

TEST_F(TableLayer, ColumnDefinitionsCarryDefaultsAndBooleanChecks) {
  struct Case {
    const char* table;
    const char* column;
    const char* type;
    bool notNull;
    // This is the SQL text of the default, not its value: a text default keeps its quotes, as in
    // '15118', a boolean false shows as 0, and the outer parentheses around an expression are
    // gone.
    const char* defaultValue;  // nullptr: no default
  };
  // NOT NULL and a default are independent. words.owner_id is nullable and still has a default,
  // while sys_db_version.create_time is NOT NULL without one, so the caller has to supply it.
  const Case cases[] = {
      {"dicts", "owner_id", "TEXT", true, "'15118'"},
      {"dicts", "editable", "INTEGER", true, "0"},
      {"dicts", "deletable", "INTEGER", true, "1"},
      {"dicts", "popularity_limit", "INTEGER", false, nullptr},
      {"words", "owner_id", "TEXT", false, "'15118'"},
      {"words", "embedding1bit", "BLOB", false, nullptr},
      {"meaning_items", "popularity", "INTEGER", true, "999"},
      {"word_phrases", "display_index", "INTEGER", true, "0"},
      {"word_phrases", "create_time", "INTEGER", false, nullptr},
      {"sys_db_version", "id", "TEXT", true, "'singleton'"},
      {"sys_db_version", "create_time", "INTEGER", true, nullptr},
      {"pca_projection_configs", "update_time", "INTEGER", true, nullptr},
      {"dict_groups", "create_time", "INTEGER", true, "CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)"},
      {"word_core_images", "is_applicable", "INTEGER", false, nullptr},
  };
  for (const auto& c : cases) {
    SQLite::Statement q(db, std::string("SELECT type, \"notnull\", dflt_value FROM pragma_table_info('") + c.table +
                                "') WHERE name = ?");
    q.bind(1, c.column);
    // This has to be an ASSERT: a misspelt table or column gives no row, and the getColumn calls
    // below need one.
    ASSERT_TRUE(q.executeStep()) << c.table << "." << c.column;
    EXPECT_EQ(q.getColumn(0).getString(), c.type) << c.column;
    EXPECT_EQ(q.getColumn(1).getInt() == 1, c.notNull) << c.column;
    if (c.defaultValue) {
      EXPECT_EQ(q.getColumn(2).getString(), c.defaultValue) << c.column;
    } else {
      EXPECT_TRUE(q.getColumn(2).isNull()) << c.column;
    }
  }
  EXPECT_NE(Dict::tableInfo().columns.size(), 0u);
  const std::string dictsSql = DictsTable(db).createTableSql();
  EXPECT_NE(dictsSql.find("\"is_ready\" INTEGER NOT NULL CHECK (\"is_ready\" IN (0, 1))"), std::string::npos);
  EXPECT_NE(dictsSql.find("\"editable\" INTEGER NOT NULL DEFAULT 0 CHECK (\"editable\" IN (0, 1))"), std::string::npos);
  // A nullable boolean carries the same check and still accepts NULL, because NULL IN (0, 1) is
  // NULL and SQLite fails a CHECK only when it is false.
  EXPECT_NE(WordCoreImagesTable(db).createTableSql().find(
                "\"is_applicable\" INTEGER NULL CHECK (\"is_applicable\" IN (0, 1))"),
            std::string::npos);
}

TEST_F(TableLayer, FieldNamesAreTheCamelCaseOfColumnNames) {
  for (const db::TableInfo* t : dictionaryContentTables()) {
    for (const auto& c : t->columns) {
      std::string camel;
      bool upper = false;
      // An underscore is dropped and raises the next letter: create_time becomes createTime. A
      // name without underscores, such as embedding1bit, stays as it is. The field names serve as
      // JSON keys and appear in the validation messages, so they must follow the columns.
      for (const char* p = c.sqlName; *p; ++p) {
        if (*p == '_') {
          upper = true;
        } else {
          camel += upper ? static_cast<char>(std::toupper(*p)) : *p;
          upper = false;
        }
      }
      EXPECT_EQ(camel, c.fieldName) << t->sqlName;
    }
  }
}

TEST_F(TableLayer, BooleanColumnRefusesTwoAndReadsNonZeroAsTrue) {
  EXPECT_THROW(db.exec("INSERT INTO dicts (id, is_ready, is_shared, name, word_count, visible, create_time) "
                       "VALUES ('d1', 2, 0, 'n', 0, 1, 0)"),
               SQLite::Exception);
  // owner_id, editable, deletable and update_time are left out on purpose, so that SQLite fills in
  // their defaults for the checks at the end of this test.
  db.exec("INSERT INTO dicts (id, is_ready, is_shared, name, word_count, visible, create_time) "
          "VALUES ('d1', 1, 0, 'n', 0, 1, 0)");
  EXPECT_THROW(db.exec("UPDATE dicts SET visible = 2"), SQLite::Exception);
  // A stored value from before the check (here: a computed column) that is not 0 reads as true.
  SQLite::Statement q(db, "SELECT id, 5 AS is_ready, is_shared, name, word_count, owner_id, visible, editable, "
                          "deletable, create_time, update_time FROM dicts");
  ASSERT_TRUE(q.executeStep());
  // map finds the columns by name. The nullable ones that the SELECT leaves out, such as
  // description, come back empty instead of failing the read.
  Dict d = DictsTable(db).map(q);
  EXPECT_TRUE(d.isReady);
  EXPECT_FALSE(d.isShared);
  EXPECT_FALSE(d.editable);   // default 0
  EXPECT_TRUE(d.deletable);   // default 1
  EXPECT_EQ(d.ownerId, "15118");
}

// ---- storage of date-times ----

TEST_F(TableLayer, DateTimesAreStoredInWholeSecondsAndReadBackLocal) {
  DictWordsTable table(db);
  DictWord row = dictWord("d1", "w1", 1);
  row.createTime = DateTime::local(2024, 5, 1, 12, 0, 0, 999);
  table.insert(row);
  // The expected time lies on a whole second, so the division by 1000 is exact. The stored value
  // has to equal it, which shows that 12:00:00.999 was cut and not rounded up to 12:00:01.
  EXPECT_EQ(storedInt("SELECT create_time FROM dict_words"), DateTime::local(2024, 5, 1, 12).millisecondsSinceEpoch() / 1000);

  auto back = table.selectFirst();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->createTime, DateTime::local(2024, 5, 1, 12));
  EXPECT_FALSE(back->createTime.isUtc());
  EXPECT_NE(*back, row);  // the 999 ms are gone

  // A UTC value is stored as the same instant and handed back in local time.
  DictWord utcRow = dictWord("d1", "w2", 2);
  utcRow.createTime = DateTime::utc(2024, 5, 1, 4);
  table.insert(utcRow);
  auto utcBack = table.selectFirst("WHERE word_id = 'w2'");
  EXPECT_EQ(utcBack->createTime, DateTime::local(2024, 5, 1, 12));  // Asia/Shanghai is UTC+8
}

TEST_F(TableLayer, DateTimeBeforeTheEpochIsTruncatedTowardZero) {
  DictWordsTable table(db);
  DictWord row = dictWord("d1", "w1", 1);
  // Integer division gives -1500 / 1000 = -1, where rounding down would give -2. Read back, -1
  // becomes -1000 ms, so a time before the epoch moves later by the lost fraction, while a time
  // after it moves earlier.
  row.createTime = DateTime::fromMillisecondsSinceEpoch(-1500);
  table.insert(row);
  EXPECT_EQ(storedInt("SELECT create_time FROM dict_words"), -1);
  EXPECT_EQ(table.selectFirst()->createTime.millisecondsSinceEpoch(), -1000);
}

// ---- reading stored values ----

TEST_F(TableLayer, StoredValuesAreConvertedByLogicalType) {
  DictWordsTable table(db);
  // Feeds the mapper values of chosen storage types under the real column names. Computed columns
  // are used because a real column would apply its type affinity or its NOT NULL constraint on
  // insert, and some of these values would never reach the mapper unchanged.
  auto read = [&](const std::string& select) {
    SQLite::Statement q(db, select);
    EXPECT_TRUE(q.executeStep());
    return table.map(q);
  };
  // A real in an integer column is truncated toward zero, a text is parsed; any value reads as text.
  DictWord a = read("SELECT 42 AS dict_id, 'w' AS word_id, 3.7 AS seq, -3.7 AS unit, ' 12 ' AS semantic_seq, "
                    "0 AS create_time, 86400 AS update_time");
  EXPECT_EQ(a.dictId, "42");
  EXPECT_EQ(a.seq, 3);
  // Cut toward zero, -3.7 gives -3; rounding down would give -4.
  EXPECT_EQ(a.unit, -3);
  EXPECT_EQ(a.semanticSeq, 12);
  EXPECT_EQ(a.updateTime, atSecond(86400));

  // A nullable column missing from the result is absent; a NOT NULL one fails the read.
  DictWord b = read("SELECT 'd' AS dict_id, 'w' AS word_id, 1 AS seq, 0 AS unit, 0 AS create_time, 0 AS update_time");
  EXPECT_FALSE(b.semanticSeq);
  // Here seq is not in the result at all, the next case has it as NULL, and the one after as a
  // text that is no number, unlike ' 12 ' above. The last case has a create_time that fits 64 bits
  // as seconds but would overflow them as milliseconds. Each must fail the read and not yield a
  // made-up value.
  EXPECT_THROW(read("SELECT 'd' AS dict_id, 'w' AS word_id, 0 AS unit, 0 AS create_time, 0 AS update_time"),
               db::RowReadException);
  EXPECT_THROW(read("SELECT 'd' AS dict_id, 'w' AS word_id, NULL AS seq, 0 AS unit, 0 AS create_time, "
                    "0 AS update_time"),
               db::RowReadException);
  EXPECT_THROW(read("SELECT 'd' AS dict_id, 'w' AS word_id, 'seven' AS seq, 0 AS unit, 0 AS create_time, "
                    "0 AS update_time"),
               db::RowReadException);
  EXPECT_THROW(read("SELECT 'd' AS dict_id, 'w' AS word_id, 1 AS seq, 0 AS unit, 9223372036854775807 AS create_time, "
                    "0 AS update_time"),
               db::RowReadException);

  // A text in a bytes column gives one byte per character code.
  SQLite::Statement q(db, "SELECT 'w1' AS id, 5 AS popularity, 'x' AS spell, 'A' || char(233) AS embedding1bit, "
                          "0 AS create_time, 0 AS update_time");
  ASSERT_TRUE(q.executeStep());
  Word w = WordsTable(db).map(q);
  // SQLite holds this text as three UTF-8 bytes, since character 233 takes two. The result has two
  // bytes, 65 and 233, so the text is decoded to character codes and not copied byte by byte.
  EXPECT_EQ(w.embedding1bit, (db::Bytes{65, 233}));
  // owner_id is not in the SELECT. Its default '15118' belongs to inserts, so a read leaves the
  // field empty.
  EXPECT_FALSE(w.ownerId);
}

TEST_F(TableLayer, JoinedRowsAreReadUnderTheirPrefix) {
  WordsTable words(db);
  DictWordsTable dictWords(db);
  words.insert(Word{.id = "w1", .popularity = 5, .spell = "apple", .createTime = atSecond(10)});
  dictWords.insert(dictWord("d1", "w1", 1));
  auto w = words.createAlias("w");
  auto dw = dictWords.createAlias("dw");
  EXPECT_EQ(w.aliasedName(), "w");
  EXPECT_EQ(w.actualTableName(), "words");
  // columnsSql(true) names each result column with the alias in front, such as w.id. Both tables
  // have create_time and update_time, and without the prefix map could not tell which of the two
  // belongs to which row.
  SQLite::Statement q(db, "SELECT " + w.columnsSql(true) + ", " + dw.columnsSql(true) +
                              " FROM words AS w JOIN dict_words AS dw ON dw.word_id = w.id");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(w.map(q, "w").spell, "apple");
  EXPECT_EQ(dw.map(q, "dw").dictId, "d1");

  // Many rows of one statement, the columns found once.
  dictWords.insert(dictWord("d2", "w1", 1));
  SQLite::Statement all(db, "SELECT " + dw.columnsSql(true) + " FROM dict_words AS dw ORDER BY dict_id");
  // The mapper is built before the first step, since the column names are known once the statement
  // is prepared. It belongs to this statement's column layout and is then called once for each
  // row.
  auto read = dw.mapper(all, "dw");
  std::vector<std::string> books;
  while (all.executeStep()) books.push_back(read(all).dictId);
  EXPECT_EQ(books, (std::vector<std::string>{"d1", "d2"}));
  // The exception comes when the mapper is built, before a row is read: the columns are looked up
  // at that point, and this result holds only names that start with dw.
  EXPECT_THROW(words.mapper(all, "w"), db::RowReadException);  // no "w.id" in this result
}

TEST_F(TableLayer, AliasCreatesACopyTableUnderItsName) {
  DictWordsTable table(db);
  auto tmp = table.createAlias("tmp_for_copy_dict_words");
  tmp.createTable();
  SQLite::Statement q(db, "SELECT sql FROM sqlite_master WHERE name = 'tmp_for_copy_dict_words'");
  ASSERT_TRUE(q.executeStep());
  // A position of 0 means that the stored SQL starts with this text, so the copy has its own name
  // and the same first column as dict_words.
  EXPECT_EQ(q.getColumn(0).getString().find("CREATE TABLE \"tmp_for_copy_dict_words\" (\"dict_id\" TEXT NOT NULL"), 0u)
      << q.getColumn(0).getString();
}

// ---- partial rows and the integrity check ----

TEST_F(TableLayer, PartialRowInsertTakesColumnDefaults) {
  DictWordsTable table(db);
  // SQLite's current time comes from the fine real-time clock; std::time() reads the kernel's coarse
  // copy, which lags it by up to a tick and so can still show the previous second after SQLite's.
  auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const auto before = seconds();
  // Three columns are left out and each is filled in its own way: unit takes its constant default
  // 0, semanticSeq has no default and becomes NULL, and updateTime is computed by SQLite during
  // the insert.
  table.insert(DictWordsCompanion{.dictId = "d1", .wordId = "w1", .seq = 4, .createTime = DateTime::local(2024, 5, 1)});
  const auto after = seconds();
  auto row = table.selectFirst();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->unit, 0);
  EXPECT_FALSE(row->semanticSeq);
  const auto stored = storedInt("SELECT update_time FROM dict_words");
  // Both bounds are inclusive, because all three readings are whole seconds and usually fall
  // within the same one.
  EXPECT_GE(stored, before);
  EXPECT_LE(stored, after);
}

TEST_F(TableLayer, MissingRequiredValueAndPresentNullFailWithTheirReasons) {
  DictWordsTable table(db);
  DictWordsCompanion missingSeq{.dictId = "d1", .wordId = "w1", .createTime = DateTime::local(2024, 5, 1, 8, 30)};
  try {
    table.insert(missingSeq);
    FAIL() << "insert without seq succeeded";
  } catch (const db::InvalidDataException& e) {
    // The whole message is pinned: first the partial row in its text form, with absent values
    // spelled out, then one bullet for each issue. Only seq is listed, although unit, semanticSeq
    // and updateTime are absent too, because those are nullable or have a default.
    EXPECT_EQ(std::string(e.what()),
              "Sorry, DictWordsCompanion(dictId: Value(d1), wordId: Value(w1), seq: Value.absent(), "
              "unit: Value.absent(), semanticSeq: Value.absent(), createTime: Value(2024-05-01 08:30:00.000), "
              "updateTime: Value.absent(), rowid: Value.absent()) cannot be used for that because: \n"
              "\u2022 seq: This value was required, but isn't present\n");
  }
  EXPECT_EQ(table.count(), 0);

  // An absent value and a present null are different states with different reasons. The copy turns
  // dictId and seq into present nulls, which no default can replace.
  DictWordsCompanion nullSeq = missingSeq;
  nullSeq.seq = db::null;
  nullSeq.dictId = db::null;
  try {
    table.insert(nullSeq);
    FAIL() << "insert with a null seq succeeded";
  } catch (const db::InvalidDataException& e) {
    const std::string msg = e.what();
    // The issues come in column order, dictId before seq, and not in the order in which the fields
    // were set above.
    EXPECT_NE(msg.find("\n\u2022 dictId: This column is not nullable and doesn't have a default value. Null fields "
                       "thus can't be inserted.\n\u2022 seq: This column is not nullable"),
              std::string::npos)
        << msg;
  }
  // A partial update checks present values only.
  table.insert(dictWord("d1", "w1", 1));
  // The absent columns are no issue in an update, but a present null for a NOT NULL column still
  // is. The return value of update is the number of rows changed.
  EXPECT_THROW(table.update(DictWordsCompanion{.seq = db::null}, "dict_id = ?", {"d1"}), db::InvalidDataException);
  EXPECT_EQ(table.update(DictWordsCompanion{.seq = 7}, "dict_id = ?", {"d1"}), 1);
  EXPECT_EQ(table.selectFirst()->seq, 7);
}

TEST_F(TableLayer, EveryTableRequiresExactlyItsNotNullColumnsWithoutDefault) {
  // The lists are in column order, since the vectors are compared element by element. A column is
  // missing from its list when it is nullable or has a default: updateTime, for example, is
  // required for pca_projection_configs but not for dict_words, where SQLite fills it in.
  const std::map<std::string, std::vector<std::string>> required = {
      {"words", {"id", "popularity", "spell", "createTime"}},
      {"dicts", {"id", "isReady", "isShared", "name", "wordCount", "visible", "createTime"}},
      {"dict_words", {"dictId", "wordId", "seq", "createTime"}},
      {"dict_groups", {"id", "name", "displayIndex"}},
      {"group_and_dict_links", {"groupId", "dictId"}},
      {"meaning_items", {"id", "wordId", "ciXing", "meaning", "createTime"}},
      {"sentences",
       {"id", "english", "chinese", "englishDigest", "theType", "handCount", "footCount", "authorId", "meaningItemId",
        "wordMeaning", "createTime"}},
      {"similar_words", {"wordId", "similarWordId", "similarWordSpell", "distance"}},
      {"synonyms", {"meaningItemId", "wordId", "spell"}},
      {"verb_tenses", {"id", "tenseType", "createTime"}},
      {"cigens", {"id", "description", "createTime"}},
      {"cigen_word_links", {"cigenId", "wordId", "theExplain", "createTime"}},
      {"word_images", {"id", "imageFile", "foot", "hand", "authorId", "wordId", "createTime"}},
      {"word_core_images", {"id", "wordId", "word"}},
      {"word_phrases", {"id", "wordId", "phrase", "source"}},
      {"sys_db_version", {"version", "createTime"}},
      {"pca_projection_configs", {"id", "configJson", "updateTime"}},
  };
  for (const db::TableInfo* t : dictionaryContentTables()) {
    // ColumnValues built from the table info alone has no value set, so the check reports every
    // column that an insert could not do without.
    auto result = db::verifyColumns(db::ColumnValues(*t), /*isInserting=*/true);
    std::vector<std::string> fields;
    for (const auto& i : result.issues) {
      EXPECT_EQ(i.reason, db::kRequiredReason);
      fields.push_back(i.field);
    }
    // This stops the test before the at() below, which would throw for a table without an entry.
    ASSERT_TRUE(required.count(t->sqlName)) << t->sqlName;
    EXPECT_EQ(fields, required.at(t->sqlName)) << t->sqlName;
    // A partial update requires nothing.
    EXPECT_TRUE(db::verifyColumns(db::ColumnValues(*t), false).isValid());
  }
  // The same check stops a real insert of an empty partial row.
  EXPECT_THROW(PcaProjectionConfigsTable(db).insert(PcaProjectionConfigsCompanion{.id = "latest", .configJson = "{}"}),
               db::InvalidDataException);
}

TEST_F(TableLayer, PartialUpdateWithoutValuesChangesNothing) {
  SentencesTable table(db);
  Sentence s{.id = "s1", .english = "e", .chinese = "c", .englishDigest = "dg", .theType = "tts", .handCount = 1,
             .footCount = 2, .authorId = "a", .meaningItemId = "m1", .wordMeaning = "wm",
             .createTime = atSecond(100), .updateTime = atSecond(200)};
  table.insert(s);
  Sentence other = s;
  other.id = "s2";
  table.insert(other);
  // The row s1 exists, and still the result is 0: with nothing to set, no row is counted as
  // changed.
  EXPECT_EQ(table.update(SentencesCompanion{}, "id = ?", {"s1"}), 0);
  // A vote sets one count of one row and leaves every other column, the update time included.
  EXPECT_EQ(table.update(SentencesCompanion{.handCount = 5}, "id = ?", {"s1"}), 1);
  auto rows = table.select("ORDER BY id");
  // All other columns must match the original, including updateTime at second 200. The times are
  // whole seconds, so the comparison is not disturbed by the storage.
  Sentence expected = s;
  expected.handCount = 5;
  EXPECT_EQ(rows.at(0), expected);
  EXPECT_EQ(rows.at(1), other);
}

// ---- the four kinds of write ----

TEST_F(TableLayer, ReplaceClearsNullColumnsWhileInsertOrUpdateKeepsThem) {
  DictsTable table(db);
  table.insert(dict("d1", "stored description"));
  Dict incoming = dict("d1", std::nullopt);
  incoming.wordCount = 9;

  // insertOrUpdate treats a null field as not given: wordCount goes from 3 to 9, while the null
  // description leaves the stored text alone. It therefore cannot clear a column; replace or
  // insertOrReplace can.
  table.insert(incoming, db::InsertMode::insertOrUpdate);
  auto kept = table.selectFirst();
  EXPECT_EQ(kept->description, "stored description");
  EXPECT_EQ(kept->wordCount, 9);

  // replace writes all fields, nulls included, to the row with the same key and returns whether
  // there was one.
  EXPECT_TRUE(table.replace(incoming));
  EXPECT_EQ(*table.selectFirst(), incoming);

  // Without a matching row replace returns false and inserts nothing, so the count stays at 1.
  EXPECT_FALSE(table.replace(dict("absent", std::nullopt)));
  EXPECT_EQ(table.count(), 1);

  // Insert-or-replace replaces the whole row.
  table.insert(dict("d1", "again"), db::InsertMode::insertOrUpdate);
  EXPECT_EQ(table.selectFirst()->description, "again");
  table.insert(dict("d1", std::nullopt), db::InsertMode::insertOrReplace);
  EXPECT_FALSE(table.selectFirst()->description);
  // A plain insert of an existing key fails.
  EXPECT_THROW(table.insert(dict("d1", std::nullopt)), SQLite::Exception);
}

TEST_F(TableLayer, BatchInsertIsAtomicAndJoinsTheCallersTransaction) {
  SimilarWordsTable table(db);
  // The first word is the same in each pair, so the second word alone decides whether two rows
  // collide on the key.
  auto pair = [](std::string b, std::int64_t distance) {
    return SimilarWord{.wordId = "a", .similarWordId = std::move(b), .similarWordSpell = "x", .distance = distance,
                       .createTime = atSecond(1), .updateTime = atSecond(2)};
  };
  table.insertAll({pair("b", 3), pair("c", 1)}, db::InsertMode::insertOrReplace);
  // This pair has the key of the first row above, so it replaces it: two rows remain, and b has
  // distance 7 in place of 3.
  table.insertAll({pair("b", 7)}, db::InsertMode::insertOrReplace);
  auto rows = table.select("ORDER BY similar_word_id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].distance, 7);

  // A failing row undoes the whole batch and leaves no transaction open.
  EXPECT_THROW(table.insertAll({pair("d", 1), pair("b", 1)}, db::InsertMode::insert), SQLite::Exception);
  // The pair d was new and could be inserted; only b collided. A count of 2 shows that d was taken
  // back together with it.
  EXPECT_EQ(table.count(), 2);
  // SQLite reports 1 here when no transaction is open. One left open by the failed batch would
  // make the BEGIN of the next block fail.
  EXPECT_EQ(sqlite3_get_autocommit(db.getHandle()), 1);

  // Inside a transaction the batch goes with it.
  {
    // SQLite refuses a BEGIN inside a transaction, so insertAll must not start one of its own
    // here. The destructor rolls back because commit is never called, and the count goes from 4
    // back to 2.
    SQLite::Transaction tx(db);
    table.insertAll({pair("e", 1), pair("f", 1)});
    EXPECT_EQ(table.count(), 4);
  }  // rolled back
  EXPECT_EQ(table.count(), 2);
}

// ---- JSON ----

TEST_F(TableLayer, JsonRoundTripsThroughTheDatabase) {
  WordsTable table(db);
  // The bytes include 0 and 255, which would show a blob cut at a zero byte or read as signed
  // values. ownerId is null, and the insert leaves it out, so the stored row differs from w and
  // the JSON checks start from the stored one.
  Word w{.id = "w1", .americaPronounce = "ˈæpəl", .popularity = 5, .spell = "apple",
         .embedding1bit = db::Bytes{0, 1, 255}, .createTime = DateTime::local(2024, 3, 1, 10),
         .updateTime = DateTime::local(2024, 3, 2, 10), .ownerId = std::nullopt};
  table.insert(w);
  Word stored = *table.selectFirst();
  EXPECT_EQ(stored.ownerId, "15118");  // left out, so the default

  {
    auto j = stored.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The keys must keep the column order. A JSON object that sorts its keys would place spell
    // after ownerId, and the last key would then be a different one.
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys.back(), "ownerId");
    // Null columns get a key as well, so the number of keys equals the number of columns.
    EXPECT_EQ(keys.size(), Word::tableInfo().columns.size());
    EXPECT_TRUE(j["longDesc"].is_null());
    EXPECT_EQ(j["embedding1bit"], json::parse("[0, 1, 255]"));
    // JSON carries milliseconds while the database holds seconds, so a time that was read from the
    // database ends in three zeros.
    EXPECT_EQ(j["createTime"].get<std::int64_t>() % 1000, 0);
    EXPECT_EQ(Word::fromJson(j), stored);
    // The parsed text goes into a plain json object, which sorts its keys. The row still comes out
    // equal, because fields are found by key and not by position.
    EXPECT_EQ(Word::fromJson(json::parse(j.dump())), stored);
  }

  Dict d = dict("d1", std::nullopt);
  EXPECT_EQ(Dict::fromJson(d.toJson()), d);
  EXPECT_EQ(d.toJson()["isReady"], true);
}

TEST_F(TableLayer, JsonReadingRules) {
  // 1714523400000 ms is 00:30 UTC on 1 May 2024, which is 08:30 in the fixture's zone. The ISO
  // texts below name the same instant. semanticSeq has no key here and is read as null.
  const json base = json::parse(R"({"dictId": "d1", "wordId": "w1", "seq": 3, "unit": 0,
                                    "createTime": 1714523400000, "updateTime": 1714523400000})");
  DictWord fromMillis = DictWord::fromJson(base);
  EXPECT_FALSE(fromMillis.semanticSeq);
  EXPECT_EQ(fromMillis.createTime, DateTime::local(2024, 5, 1, 8, 30));

  json iso = base;
  // A text without a zone is taken as local time; the Z in the next one makes it UTC, and the
  // value read keeps that flag.
  iso["createTime"] = "2024-05-01T08:30:00";
  EXPECT_EQ(DictWord::fromJson(iso).createTime, fromMillis.createTime);
  iso["createTime"] = "2024-05-01T00:30:00Z";
  DictWord fromUtc = DictWord::fromJson(iso);
  EXPECT_TRUE(fromUtc.createTime.isAtSameMomentAs(fromMillis.createTime));
  EXPECT_TRUE(fromUtc.createTime.isUtc());
  EXPECT_NE(fromUtc, fromMillis);  // same instant, one UTC and one local

  struct Case {
    const char* label;
    const char* key;
    // Two of the cases hold a JSON null, one meant as a removed key and one as a real null, and
    // the value cannot tell them apart. The loop decides by the label, so the text of the first
    // label is part of the test.
    json value;  // null: remove the key
  };
  const Case failing[] = {
      {"missing required key", "seq", nullptr},
      {"null required key", "seq", json(nullptr)},
      {"real for an integer", "seq", 3.0},
      {"text for an integer", "seq", "3"},
      {"number for a text", "dictId", 12},
      {"date text that is not ISO-8601", "createTime", "yesterday"},
      {"real for a date-time", "createTime", 1.5e12},
      {"date-time out of range", "createTime", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : failing) {
    // Each case changes a new copy of the valid row, so only the one changed key can be the cause
    // of the failure.
    json j = base;
    if (c.value.is_null() && std::string(c.label) == "missing required key") {
      j.erase(c.key);
    } else {
      j[c.key] = c.value;
    }
    EXPECT_THROW(DictWord::fromJson(j), db::JsonRowException) << c.label;
  }

  json book = dict("d1", std::nullopt).toJson();
  // JSON is read more strictly than the database: there any non-zero number counts as true, here
  // only a JSON boolean will do.
  book["isReady"] = 1;
  EXPECT_THROW(Dict::fromJson(book), db::JsonRowException);

  json word = Word{.id = "w", .popularity = 1, .spell = "s"}.toJson();
  // 256 does not fit in a byte and must be refused, not wrapped round to 0.
  word["embedding1bit"] = json::parse("[1, 256]");
  EXPECT_THROW(Word::fromJson(word), db::JsonRowException);
  // Besides an array of numbers, the binary type of the JSON library is accepted for a bytes
  // column.
  word["embedding1bit"] = json::binary({7, 8});
  EXPECT_EQ(Word::fromJson(word).embedding1bit, (db::Bytes{7, 8}));

  // Reals accept integers; a JSON that is not an object fails.
  EXPECT_THROW(DictWord::fromJson(json::array()), db::JsonRowException);
}

// ---- a learner-data shaped table: keyword column, real, nullable boolean with default, secret ----

#define VOKRA_PROBE_ROWS_COLUMNS(C)                                         \
  C(userId,      "user_id",      text,     notNull,  none)                  \
  C(group,       "group",        text,     notNull,  none)                  \
  C(ratio,       "ratio",        real,     nullable, none)                  \
  C(isAdmin,     "is_admin",     boolean,  nullable, constant(false))       \
  C(password,    "password",     text,     nullable, none, secret)          \
  C(studyConfig, "study_config", text,     nullable, none)                  \
  C(createTime,  "create_time",  dateTime, notNull,  now)
// Both macros expand the same column list, so the row struct, the partial row and the table
// description cannot drift apart. A column is added in that list alone; keys, constraints and
// indexes are named in the definition.
VOKRA_DB_DECLARE_TABLE(ProbeRow, ProbeRowsCompanion, ProbeRowsTable, VOKRA_PROBE_ROWS_COLUMNS, yes)
VOKRA_DB_DEFINE_TABLE(ProbeRow, ProbeRowsCompanion, VOKRA_PROBE_ROWS_COLUMNS, yes, .sqlName = "probe_rows",
                      .primaryKey = {"user_id", "group"}, .constraints = {"UNIQUE (user_id, password)"},
                      .indexes = {{"idx_probe_rows_ratio", {"ratio"}}})

TEST_F(TableLayer, LayerServesKeywordColumnsRealsNullableFlagsAndSecrets) {
  // The probe table is not among the dictionary tables that the fixture creates, so the test
  // creates it. createTable makes its index too, as the next check shows.
  ProbeRowsTable table(db);
  table.createTable();
  EXPECT_EQ(storedInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_probe_rows_ratio'"), 1);
  EXPECT_NE(table.createTableSql().find("\"is_admin\" INTEGER NULL DEFAULT 0 CHECK (\"is_admin\" IN (0, 1))"),
            std::string::npos);

  ProbeRow row{.userId = "u1", .group = "new", .ratio = 0.4, .password = "opaque", .studyConfig = R"({"walkman":{}})",
               .createTime = atSecond(1000)};
  table.insert(row);
  // GROUP is an SQL keyword, so hand-written conditions must put the column name in quotes.
  auto stored = table.selectFirst("WHERE \"group\" = ?", {"new"});
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->isAdmin, false);  // left out, so the default
  // The default was filled in by SQLite, so the row in memory has to be given the same value
  // before the two can be equal.
  row.isAdmin = false;
  EXPECT_EQ(*stored, row);

  // Replace writes the NULL, which reads back as null and as JSON null.
  row.isAdmin = std::nullopt;
  row.ratio = std::nullopt;
  // In contrast to the insert above, where the empty isAdmin became 0, replace writes the null
  // itself, so the default does not come back.
  EXPECT_TRUE(table.replace(row));
  stored = table.selectFirst();
  EXPECT_FALSE(stored->isAdmin);
  EXPECT_FALSE(stored->ratio);
  auto j = stored->toJson();
  EXPECT_TRUE(j["isAdmin"].is_null());
  EXPECT_EQ(j["studyConfig"], R"({"walkman":{}})");  // JSON text stays a string
  EXPECT_EQ(j["password"], "opaque");                // JSON carries the value ...
  EXPECT_EQ(stored->toString().find("opaque"), std::string::npos);  // ... the text form never does
  EXPECT_NE(stored->toString().find("password: ***"), std::string::npos);

  // Reals take JSON integers; the upsert addresses the keyword column by its quoted name.
  j["ratio"] = 1;
  j["password"] = "other";
  // The key (u1, new) already exists, so this updates the row: the integer 1 is read back as 1.0
  // and the count stays at 1.
  table.insert(ProbeRow::fromJson(j), db::InsertMode::insertOrUpdate);
  EXPECT_EQ(table.selectFirst()->ratio, 1.0);
  EXPECT_EQ(table.count(), 1);
  // A number written as text is refused, even though it would parse.
  j["ratio"] = "0.5";
  EXPECT_THROW(ProbeRow::fromJson(j), db::JsonRowException);

  // The table-level constraint holds.
  ProbeRow clash = *table.selectFirst();
  // The new group gives the row a primary key of its own, so only UNIQUE (user_id, password) can
  // refuse it. The password must not be null for this, because SQLite treats nulls in a UNIQUE
  // constraint as different from one another.
  clash.group = "review";
  EXPECT_THROW(table.insert(clash), SQLite::Exception);

  // Validation messages mask the secret too.
  try {
    // The message prints the partial row with its present values, which is where the password
    // could appear in clear text.
    table.insert(ProbeRowsCompanion{.userId = "u2", .password = "hidden"});
    FAIL() << "insert without group succeeded";
  } catch (const db::InvalidDataException& e) {
    EXPECT_EQ(std::string(e.what()).find("hidden"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("\u2022 group: This value was required"), std::string::npos);
  }
}

// ---- text form, equality, hash ----

TEST_F(TableLayer, TextForms) {
  DictWord row = dictWord("d1", "w1", 3);
  EXPECT_EQ(row.toString(),
            "DictWord(dictId: d1, wordId: w1, seq: 3, unit: 0, semanticSeq: null, createTime: 2024-05-01 "
            "08:30:00.000, updateTime: 2024-05-01 08:30:00.000)");
  // A partial row shows for each field whether it is present, as Value(4) or Value.absent(), and
  // ends with the rowid, which the full row does not have.
  EXPECT_EQ(DictWordsCompanion{.seq = 4}.toString(),
            "DictWordsCompanion(dictId: Value.absent(), wordId: Value.absent(), seq: Value(4), unit: Value.absent(), "
            "semanticSeq: Value.absent(), createTime: Value.absent(), updateTime: Value.absent(), rowid: "
            "Value.absent())");
  Dict d = dict("d1", std::nullopt);
  // A UTC time prints with a closing Z and a local one without it. The milliseconds always have
  // three digits, so 6 appears as .006.
  d.createTime = DateTime::utc(2024, 1, 2, 3, 4, 5, 6);
  const std::string text = d.toString();
  EXPECT_NE(text.find("description: null, createTime: 2024-01-02 03:04:05.006Z"), std::string::npos) << text;
  EXPECT_NE(text.find("isReady: true, isShared: false"), std::string::npos) << text;
  Word w{.id = "w", .popularity = 1, .spell = "s", .embedding1bit = db::Bytes{1, 2}};
  EXPECT_NE(w.toString().find("embedding1bit: [1, 2]"), std::string::npos);
  // A whole real keeps its decimal part, which sets it apart from an integer in the text.
  EXPECT_EQ(db::cellText(db::Cell(1.0)), "1.0");
  EXPECT_EQ(db::cellText(db::Cell(0.4)), "0.4");
}

TEST_F(TableLayer, EqualRowsHaveEqualHashes) {
  Word a{.id = "w", .popularity = 1, .spell = "s", .embedding1bit = db::Bytes{1, 2, 3}};
  Word b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Word>()(a), std::hash<Word>()(b));
  // Only the last byte changes, so equality and hash must look at the content to its end. The copy
  // has its own bytes, so a keeps 1, 2, 3.
  b.embedding1bit->back() = 4;
  EXPECT_NE(a, b);
  // Different rows may in general share a hash; this check holds for these two values and is no
  // rule to build on.
  EXPECT_NE(a.hash(), b.hash());
  DictWordsCompanion c1{.seq = 4};
  DictWordsCompanion c2{.seq = 4};
  EXPECT_EQ(c1, c2);
  EXPECT_EQ(c1.hash(), c2.hash());
  // semanticSeq was absent and is now a present null. The two must stay unequal, since an update
  // would skip the first and write the second.
  c2.semanticSeq = db::null;
  EXPECT_NE(c1, c2);
  EXPECT_NE(c1, DictWordsCompanion{.seq = 5});
}

// ---- parameters ----

TEST_F(TableLayer, LikePatternsEscapeTypedWildcards) {
  WordsTable table(db);
  // Each wildcard has a neighbour that it would match if it were not escaped: a_b has axb, and
  // 100% has 1000.
  for (const char* spell : {"a_b", "axb", "100%", "1000", "back\\slash"}) {
    table.insert(Word{.id = spell, .popularity = 1, .spell = spell});
  }
  // Searches by prefix: the typed text is escaped first and the % added afterwards, so that only
  // this last one acts as a wildcard. The escape clause has to follow the LIKE operand it belongs
  // to.
  auto find = [&](const std::string& typed) {
    std::vector<std::string> out;
    for (auto& w : table.select("WHERE spell LIKE ?" + std::string(db::kLikeEscapeClause) + " ORDER BY spell",
                                {db::escapeLike(typed) + "%"})) {
      out.push_back(w.spell);
    }
    return out;
  };
  EXPECT_EQ(find("a_"), std::vector<std::string>{"a_b"});
  EXPECT_EQ(find("100%"), std::vector<std::string>{"100%"});
  // The typed text ends in a single backslash, directly before the added %. It has to match as
  // itself and must not turn that % into a plain character.
  EXPECT_EQ(find("back\\"), std::vector<std::string>{"back\\slash"});
  // Text that looks like SQL stays a value.
  EXPECT_TRUE(find("'; DROP TABLE words; --").empty());
  // All five rows are still there, so the quoted text above was bound as a value and not run.
  EXPECT_EQ(table.count(), 5);
}

// ---- date-time values ----

TEST(DateTimeStorage, EpochSecondsDoNotDependOnTheZone) {
  ScopedTimeZone berlin("Europe/Berlin");
  // 31 March 2024, 02:00 CET jumps to 03:00 CEST: the local wall times an hour apart are stored so.
  const DateTime before = DateTime::local(2024, 3, 31, 1, 30);
  // 01:30 CET is 00:30 UTC and 03:30 CEST is 01:30 UTC. The clock faces differ by two hours, the
  // stored seconds by 3600.
  const DateTime after = DateTime::local(2024, 3, 31, 3, 30);
  EXPECT_EQ(db::storedSeconds(after) - db::storedSeconds(before), 3600);
  EXPECT_EQ(db::storedSeconds(after), db::storedSeconds(DateTime::utc(2024, 3, 31, 1, 30)));
  EXPECT_EQ(db::cellText(db::Cell(after)), "2024-03-31 03:30:00.000");
  EXPECT_EQ(db::cellText(db::Cell(after.toUtc())), "2024-03-31 01:30:00.000Z");
  // Truncation toward zero, also below a millisecond.
  EXPECT_EQ(db::storedSeconds(DateTime::fromMicrosecondsSinceEpoch(-999'999)), 0);
  // 1,999,999 microseconds give 1 and not 2: the fraction is cut however close it is to the next
  // second.
  EXPECT_EQ(db::storedSeconds(DateTime::fromMicrosecondsSinceEpoch(1'999'999)), 1);
}

}  // namespace
}  // namespace vokra

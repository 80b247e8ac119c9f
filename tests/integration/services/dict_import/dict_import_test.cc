// The dictionary-import worker against real database files: what it writes, the replies it sends,
// and what a failure leaves behind.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/db/db.h"
#include "app/services/dict_import/dict_import_job.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/util/gzip.h"
#include "engine/async/runtime.h"
#include "tests/support/db_file_test.h"
#include "tests/support/dict_import_client.h"
#include "tests/support/dict_res_sample.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using nlohmann::json;
using Type = DictImportMessage::Type;
namespace fs = std::filesystem;

// Tests write a resource file, create a database with the app's schema, hand both paths to the
// import and then judge the replies and the rows, mostly through a separate SQLite connection that
// sees committed data. An import removes the resource file it was given, so each run needs one
// written anew. The worker is a single shared instance that takes imports in turn, which some
// tests use to know that an earlier one has ended. Tests about the UI thread use the base
// fixture's path() and the shared MyDatabase; the others keep their databases in temp. The names
// below are arguments to the sqlite3 shell's dump command, so that contents can be compared as
// text.
const char* const kContentTables =
    "dicts words dict_words meaning_items word_images similar_words synonyms sentences word_core_images cigens "
    "cigen_word_links verb_tenses";

class DictImport : public test::DbFileTest {
 protected:
  // A resource file in the temporary directory.
  std::string resourceFile(const std::string& bytes, const std::string& name = "res.json") {
    const std::string p = temp.file(name);
    test::writeFile(p, bytes);
    return p;
  }
  // Wraps the data in the server's envelope. The default name is overwritten by the next call, so
  // two imports waiting at the same time need names of their own.
  std::string resource(const json& data, bool compressed = false, const std::string& name = "res.json") {
    const std::string text = test::envelopeText(data);
    return resourceFile(compressed ? gzip(text) : text, name);
  }
  // A database file with the app's schema, closed again.
  static void createDatabase(const std::string& p) {
    MyDatabase own(MyDatabase::fileOpener(p));
    // Awaiting the connection is what opens the file and lays down the schema; constructing the
    // object alone is not relied on for that.
    test::runUntilComplete(own.connection());
  }
  // The path of a new database file with the app's schema.
  std::string database(const std::string& name) {
    const std::string p = temp.file(name);
    createDatabase(p);
    return p;
  }
  // Needs the sqlite3 command-line program. The path is put between single quotes for the shell,
  // so it must not contain one.
  static std::string dumpOf(const std::string& p) {
    return test::runCommand("sqlite3 '" + p + "' '.dump " + std::string(kContentTables) + "'");
  }
  // Opens a connection for each count, so it sees what was committed and nothing that a running
  // import still holds back. The table name goes into the SQL as it is.
  static std::string count(const std::string& p, const std::string& table) {
    SQLite::Database db(p, SQLite::OPEN_READONLY);
    return scalar(db, "SELECT count(*) FROM " + table);
  }

  test::TempDir temp;
};

// Turns replies into short texts that can be compared as a list. The details and stack of an error
// are dropped, so tests that care about them look at the message itself.
std::vector<std::string> describe(const std::vector<DictImportMessage>& replies) {
  std::vector<std::string> out;
  for (const auto& m : replies) {
    switch (m.type) {
      case Type::phase: out.push_back("phase " + m.phase); break;
      // to_string gives six decimals and the cut keeps three: 5/59 becomes 0.084745 and then
      // "0.084", without rounding.
      case Type::progress: out.push_back("progress " + std::to_string(m.progress).substr(0, 5)); break;
      case Type::done: out.push_back("done"); break;
      case Type::error: out.push_back("error " + m.message); break;
    }
  }
  return out;
}

TEST_F(DictImport, GzipAndPlainResourcesImportToIdenticalContentTables) {
  const json data = test::sampleDictRes({.words = 30});
  const std::string a = database("a.sqlite"), b = database("b.sqlite");
  const std::string plainFile = resource(data, false, "plain.json");
  const std::string gzipFile = resource(data, true, "packed.json.gz");
  EXPECT_EQ(describe(test::importReplies(a, plainFile)).back(), "done");
  EXPECT_EQ(describe(test::importReplies(b, gzipFile)).back(), "done");
  EXPECT_FALSE(fs::exists(plainFile));
  EXPECT_FALSE(fs::exists(gzipFile));

  // The dump includes the embedding blobs, so equal texts mean equal rows down to the bytes.
  const std::string dump = dumpOf(a);
  EXPECT_EQ(dump, dumpOf(b));
  EXPECT_NE(dump.find("INSERT INTO words"), std::string::npos);
  EXPECT_EQ(count(a, "dicts"), "1");
  EXPECT_EQ(count(a, "words"), "30");
  EXPECT_EQ(count(a, "dict_words"), "30");
  // The sample gives a word three meanings and five sentences, so 30 words make 90 and 150 rows.
  EXPECT_EQ(count(a, "meaning_items"), "90");
  EXPECT_EQ(count(a, "sentences"), "150");
  EXPECT_EQ(count(a, "cigen_word_links"), "3");
  EXPECT_EQ(count(a, "verb_tenses"), "0");  // decoded, never written

  SQLite::Database db(a, SQLite::OPEN_READONLY);
  SQLite::Statement st(db, "SELECT embedding1bit FROM words WHERE id = 'w7'");
  ASSERT_TRUE(st.executeStep());
  const auto blob = st.getColumn(0);
  // The Base64 text of the resource is stored as raw bytes. The length is passed along because a
  // blob may contain zero bytes, which would end a C string early.
  EXPECT_EQ(std::string(static_cast<const char*>(blob.getBlob()), blob.getBytes()), test::signatureOf(7));
  // Absent owners and authors are the empty text; the sentence keeps no voice.
  EXPECT_EQ(scalar(db, "SELECT owner_id || '|' || author_id FROM word_images WHERE id = 'w1-i'"), "|");
  EXPECT_EQ(scalar(db, "SELECT owner_id FROM meaning_items WHERE id = 'w1-m0'"), "");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM dict_words WHERE semantic_seq IS NOT NULL"), "0");
}

TEST_F(DictImport, RepliesComeInTheirOrderWithOneProgressPerWriteStep) {
  const json data = test::sampleDictRes({.words = 4});  // 1 book, 4 of each list but 12 meanings, 20 sentences, 1 root
  const auto replies = test::importReplies(database("db.sqlite"), resource(data));
  // The sizes of the lists in write order, 59 in all. A step reports after its rows are written,
  // so the book gives 1/59 and the words (1 + 4)/59.
  const double total = 1 + 4 + 4 + 12 + 4 + 4 + 4 + 20 + 4 + 1 + 1;
  std::vector<double> expected = {0.0};
  double done = 0;
  for (double step : {1, 4, 4, 12, 4, 4, 4, 20, 4, 1, 1}) expected.push_back((done += step) / total);
  // The last step already reaches 59/59, and the closing message sends 1.0 once more, so the value
  // ends the list twice: 13 values for 11 steps.
  expected.push_back(1.0);

  // Guards the slice of the first three replies and the access to replies[3].
  ASSERT_GE(replies.size(), 5u);
  EXPECT_EQ(describe({replies.begin(), replies.begin() + 3}),
            (std::vector<std::string>{"phase parse", "phase db_open", "phase import"}));
  std::vector<double> progress;
  for (const auto& m : replies) {
    if (m.type == Type::progress) progress.push_back(m.progress);
  }
  // Must be an assertion that stops the test, as the loop below indexes both lists by the length
  // of one.
  ASSERT_EQ(progress.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(progress[i], expected[i]) << i;
  EXPECT_EQ(replies.back().type, Type::done);
  EXPECT_EQ(replies.back().toJson(), json({{"type", "done"}}));
  EXPECT_EQ(replies[3].toJson(), json({{"type", "progress"}, {"value", 0.0}}));
}

TEST_F(DictImport, SmallResourcesSendTheOpeningAndClosingProgressOnly) {
  // Lists that are missing, empty or null all count as nothing to write, and a step with nothing
  // to write sends no progress.
  const json onlyBook = {{"dict", test::sampleDictRes({.words = 1})["dict"]}};
  const json nothing = {{"words", json::array()}, {"sentences", nullptr}};
  // With the book as the sole item, its step gives 1/1 and the closing message gives 1.0 again,
  // hence two equal values. The resource with nothing in it has no step and shows one.
  EXPECT_EQ(describe(test::importReplies(database("a.sqlite"), resource(onlyBook))),
            (std::vector<std::string>{"phase parse", "phase db_open", "phase import", "progress 0.000",
                                      "progress 1.000", "progress 1.000", "done"}));
  EXPECT_EQ(count(temp.file("a.sqlite"), "dicts"), "1");
  EXPECT_EQ(count(temp.file("a.sqlite"), "words"), "0");
  EXPECT_EQ(describe(test::importReplies(database("b.sqlite"), resource(nothing))),
            (std::vector<std::string>{"phase parse", "phase db_open", "phase import", "progress 0.000",
                                      "progress 1.000", "done"}));
  EXPECT_EQ(count(temp.file("b.sqlite"), "dicts"), "0");
}

TEST_F(DictImport, UnusableFilesEndInAnErrorReplyAndWriteNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
    // True where the reply carries the general text, with the cause in error and stack. False
    // where the message itself names the cause and both of those are absent.
    bool generalFailure;
  };
  json badEmbedding = test::sampleDictRes({.words = 2});
  // An asterisk is outside the Base64 alphabet. It sits in the second word, so the count of 0
  // words also shows that the valid first one was not kept.
  badEmbedding["words"][1]["embedding1bit"] = "not*base64";
  json noPopularity = test::sampleDictRes({.words = 2});
  // The fourth meaning loses a required key while the ones before it stay well formed.
  noPopularity["meaningItems"][3].erase("popularity");
  const Case cases[] = {
      {"a failed envelope", R"({"success": false, "msg": "服务器繁忙"})", "词典资源请求失败: 服务器繁忙", false},
      {"a failed envelope without a message", R"({"success": false})", "词典资源请求失败: ", false},
      {"empty data", R"({"success": true, "data": null})", "词典资源 data 为空或结构不正确", false},
      {"a top-level array", "[]", "词典资源 JSON 顶层结构非对象", false},
      {"a one-byte file", "x", "后台导入失败", true},
      {"invalid Base64 in an embedding", test::envelopeText(badEmbedding), "后台导入失败", true},
      {"a meaning without popularity", gzip(test::envelopeText(noPopularity)), "后台导入失败", true},
      {"garbage after the gzip stream", gzip(test::envelopeText(test::sampleDictRes({.words = 2}))) + "<html>",
       "词典资源的压缩数据之后还有多余的内容，无法导入", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The position in the table names the file, so that each case starts from an empty database.
    const std::string db = database(std::string("db-") + std::to_string(&c - cases) + ".sqlite");
    const std::string file = resourceFile(c.bytes);
    const auto replies = test::importReplies(db, file);
    ASSERT_FALSE(replies.empty());
    const auto& last = replies.back();
    ASSERT_EQ(last.type, Type::error);
    EXPECT_EQ(last.message, c.message);
    EXPECT_EQ(last.error.has_value(), c.generalFailure);
    EXPECT_EQ(last.stack.has_value(), c.generalFailure);
    EXPECT_EQ(describe(replies).front(), "phase parse");
    // The resource is removed after a failure too, so a download that cannot be imported leaves
    // nothing on disk.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(count(db, "words"), "0");
  }
}

// The prepopulated database with 8 KiB of its middle overwritten: it opens, and most of it reads.
std::string damageMiddle(std::string bytes) {
  // A fixed seed damages the same bytes with the same values on each run.
  std::mt19937 gen(42);
  // The range starts at half the size and is 8192 bytes long, so the input must have at least
  // 16384 bytes or the writes run past its end.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 8192; ++i) bytes[i] = static_cast<char>(gen());
  return bytes;
}

TEST_F(DictImport, ADatabaseThatFailsItsIntegrityCheckTakesNoImport) {
  const std::string prepopulated = gunzip(test::readFile(assetPath()));
  // Keeps the damage inside the file and away from both ends: at 32768 bytes it would cover 16384
  // to 24575, leaving the header at the front alone.
  ASSERT_GT(prepopulated.size(), 4 * 8192u);
  enum class When { before, whileWriting };
  struct Case {
    const char* name;
    When when;
  };
  const Case cases[] = {{"damaged before the import", When::before}, {"damaged while it writes", When::whileWriting}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = temp.file(std::string("damaged-") + std::to_string(&c - cases) + ".sqlite");
    // The second case starts from the intact file, so that it is opened without complaint and
    // damaged afterwards by the reply handler.
    test::writeFile(db, c.when == When::before ? damageMiddle(prepopulated) : prepopulated);
    const std::string before = test::readFile(db);
    std::vector<DictImportMessage> replies;
    // On this thread: the file is damaged between the open and the writes, where the worker's thread
    // could not be caught.
    test::runUntilComplete(runDictImport(db, resource(test::sampleDictRes({.words = 5}, "damaged-book")),
                                         [&](DictImportMessage m) {
                                           if (c.when == When::whileWriting && m.phase == "import")
                                             test::writeFile(db, damageMiddle(test::readFile(db)));
                                           replies.push_back(std::move(m));
                                         }));
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back().type, Type::error) << describe(replies).back();
    EXPECT_EQ(replies.back().message, "后台导入失败");
    EXPECT_NE(replies.back().error.value_or("").find("完整性检查"), std::string::npos) << replies.back().error.value_or("");
    SQLite::Database check(db, SQLite::OPEN_READONLY);
    // Looked up by id, because the prepopulated database may hold books and words of its own and a
    // total would say nothing.
    EXPECT_EQ(scalar(check, "SELECT count(*) FROM dicts WHERE id = 'damaged-book'"), "0");
    EXPECT_EQ(scalar(check, "SELECT count(*) FROM words WHERE id = 'w4'"), "0");
    // In the other case the test itself changed the file, so there is nothing to compare with.
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole database.
    if (c.when == When::before) EXPECT_TRUE(test::readFile(db) == before) << "the file is left as it was";
  }
}

// Where the learner's database should be but is not, the import creates none: the book would land
// in a file the app never reads, and the download would answer "done".
TEST_F(DictImport, AMissingDatabaseIsRefusedAndNoneIsCreated) {
  fs::create_directories(temp.file("a-folder"));
  struct Case {
    const char* name;
    std::string db;
  };
  const Case cases[] = {
      {"no file at the path", temp.file("gone.sqlite")},
      {"no folder for it", temp.file("no-such-folder/db.sqlite")},
      {"a folder at the path", temp.file("a-folder")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto replies = test::importReplies(c.db, resource(test::sampleDictRes({.words = 3})));
    // The resource is parsed before the database is looked for, so the refusal comes after two
    // phases and before the import phase.
    EXPECT_EQ(describe(replies), (std::vector<std::string>{"phase parse", "phase db_open",
                                                           "error 导入失败：找不到数据库文件 " + c.db}));
    EXPECT_FALSE(replies.back().error);
    // Asks for a regular file because the last case has a folder at that path, which exists before
    // and after.
    EXPECT_FALSE(fs::is_regular_file(c.db));
  }
}

// quick_check reads every page but not whether an index holds its table's rows: such a file passes it,
// and the import's replacements would go by the stale index. It is refused before anything is written.
TEST_F(DictImport, AnIndexThatNoLongerMatchesItsTableRefusesTheImport) {
  const std::string db = database("db.sqlite");
  // Gives the index rows to hold; with an empty table, the changed definition below would have
  // nothing to disagree with.
  ASSERT_EQ(describe(test::importReplies(db, resource(test::sampleDictRes({.words = 5}, "first")))).back(), "done");
  {
    SQLite::Database raw(db, SQLite::OPEN_READWRITE);
    // SQLite refuses an UPDATE of sqlite_master unless this is switched on for the connection.
    raw.exec("PRAGMA writable_schema = ON");
    // The spelling index's pages stay as they are, while the schema says it covers another column.
    raw.exec("UPDATE sqlite_master SET sql = 'CREATE INDEX idx_words_spell ON words(short_desc)' "
             "WHERE name = 'idx_words_spell'");
  }
  {
    // A new connection reads the changed schema afresh. The two checks prove the premise: the
    // quick one passes and the full one on words does not, so a refusal below cannot come from the
    // quick one.
    SQLite::Database raw(db, SQLite::OPEN_READONLY);
    ASSERT_EQ(scalar(raw, "PRAGMA quick_check"), "ok");
    ASSERT_NE(scalar(raw, "PRAGMA integrity_check(words)"), "ok");
  }
  // Taken after the index was spoiled, so the comparison at the end covers what the import did and
  // not the preparation.
  const std::string before = test::readFile(db);
  // Another book with words of its own: their rows are only added, which SQLite does not notice.
  json second = test::sampleDictRes({.words = 5}, "second");
  // Both the word and the book's link to it are renamed, w0 to s0 and so on, so that the second
  // book's words do not replace those of the first.
  for (std::size_t i = 0; i < 5; ++i) {
    second["words"][i]["id"] = "s" + std::to_string(i);
    second["dictWords"][i]["wordId"] = "s" + std::to_string(i);
  }
  const auto replies = test::importReplies(db, resource(second));
  ASSERT_EQ(replies.back().type, Type::error) << describe(replies).back();
  EXPECT_EQ(replies.back().message, "后台导入失败");
  // The table's name in the text shows that it was the check on words that stopped the import.
  EXPECT_NE(replies.back().error.value_or("").find("完整性检查未通过 (words)"), std::string::npos)
      << replies.back().error.value_or("");
  EXPECT_TRUE(test::readFile(db) == before) << "the file is left as it was";
  EXPECT_EQ(count(db, "dicts"), "1") << "nothing of the second book";
  SQLite::Database raw(db, SQLite::OPEN_READONLY);
  EXPECT_EQ(scalar(raw, "SELECT count(*) FROM dict_words WHERE dict_id = 'second'"), "0");
  EXPECT_EQ(scalar(raw, "SELECT count(*) FROM words WHERE id LIKE 's%'"), "0");
}

TEST_F(DictImport, AMissingFileIsReportedWithoutOpeningTheDatabase) {
  // Never created, so its absence at the end shows that the worker did not get as far as making a
  // database.
  const std::string db = temp.file("db.sqlite");
  const std::string missing = temp.file("gone.json");
  const auto replies = test::importReplies(db, missing);
  EXPECT_EQ(describe(replies),
            (std::vector<std::string>{"phase parse", "error 导入失败：找不到临时文件 " + missing}));
  // Absent details are sent as explicit nulls; a receiver finds all four keys.
  EXPECT_EQ(replies.back().toJson(),
            json({{"type", "error"}, {"message", "导入失败：找不到临时文件 " + missing}, {"error", nullptr},
                  {"stack", nullptr}}));
  EXPECT_FALSE(fs::exists(db));
}

TEST_F(DictImport, AFailureInALateStepLeavesNoRowOfThatImport) {
  const std::string db = temp.file("db.sqlite");
  createDatabase(db);
  {
    SQLite::Database raw(db, SQLite::OPEN_READWRITE);
    raw.exec("INSERT INTO words (id, popularity, spell, create_time, update_time) VALUES ('mine', 1, 'mine', 1, 1)");
    // The abort comes when other tables have already been filled within the same transaction.
    // Their counts of 0 below therefore show a rollback, not steps that had yet to run.
    raw.exec("CREATE TRIGGER refuse_core_images BEFORE INSERT ON word_core_images BEGIN "
             "SELECT RAISE(ABORT, 'core images refused'); END");
  }
  const auto replies = test::importReplies(db, resource(test::sampleDictRes({.words = 10})));
  ASSERT_EQ(replies.back().type, Type::error);
  EXPECT_EQ(replies.back().message, "后台导入失败");
  EXPECT_NE(replies.back().error->find("core images refused"), std::string::npos);
  for (const char* table : {"dicts", "dict_words", "meaning_items", "word_images", "similar_words", "synonyms",
                            "sentences", "word_core_images"}) {
    EXPECT_EQ(count(db, table), "0") << table;
  }
  EXPECT_EQ(count(db, "words"), "1");  // only the row that was there before
}

TEST_F(DictImport, AFailedWordWriteIsHandledOnTheUiThreadOverTheSharedDatabase) {
  prepareFile("CREATE TRIGGER refuse_words BEFORE INSERT ON words BEGIN SELECT RAISE(ABORT, 'words refused'); END");
  auto shared = MyDatabase::instance();
  // The shared database is opened before the import starts, so that the main thread has it at hand
  // when the failure is passed over to it.
  test::runUntilComplete(shared->connection());
  const auto replies = test::importReplies(path(), resource(test::sampleDictRes({.words = 3})));
  ASSERT_EQ(replies.back().type, Type::error);
  // The report of the words DAO is sent from the main loop, and the failure is kept in the shared
  // database's exceptions (the worker's own transaction was rolled back).
  const auto details = reports(1);
  EXPECT_NE(details[0].find("words refused"), std::string::npos) << details[0];
  // The row is written later from the main loop, after the replies have ended, so the loop must be
  // kept turning until it appears.
  test::iterateUntil([&] { return scalar("SELECT count(*) FROM local_exceptions") != "0"; }, std::chrono::seconds(5));
  EXPECT_NE(scalar("SELECT message FROM local_exceptions").find("words refused"), std::string::npos);
}

TEST_F(DictImport, ReimportingOverwritesItsRowsAndLeavesOthersAlone) {
  const std::string db = temp.file("db.sqlite");
  createDatabase(db);
  {
    SQLite::Database raw(db, SQLite::OPEN_READWRITE);
    raw.exec("INSERT INTO words (id, popularity, spell, create_time, update_time) VALUES ('mine', 1, 'mine', 1, 1)");
  }
  const json data = test::sampleDictRes({.words = 5});
  ASSERT_EQ(test::importReplies(db, resource(data)).back().type, Type::done);
  const std::string once = dumpOf(db);
  // resource() is called a second time because the first import removed its file.
  ASSERT_EQ(test::importReplies(db, resource(data)).back().type, Type::done);
  // Equal dumps show more than equal counts: replaced rows keep their values, and the row named
  // mine is untouched by the second run.
  EXPECT_EQ(dumpOf(db), once);
  // Five words from the book and the one inserted by hand.
  EXPECT_EQ(count(db, "words"), "6");
}

TEST_F(DictImport, ABookWithoutFlagsGetsThemFromItsNameAndOwner) {
  struct Case {
    const char* name;
    const char* owner;
    // An empty value leaves the key out of the resource, which is what makes the import work the
    // flag out for itself.
    std::optional<bool> editable, deletable;
    const char* stored;  // editable|deletable
  };
  // The first two names give an editable book that cannot be deleted, under either owner used
  // here. The last two rows show the rest: a book of u1 gets both flags, and flags that are sent
  // win, as the same name and owner give 0|0 without them and 1|1 with them.
  const Case cases[] = {
      {"生词本", "15118", {}, {}, "1|0"}, {"已掌握", "u1", {}, {}, "1|0"}, {"四级", "15118", {}, {}, "0|0"},
      {"我的书", "u1", {}, {}, "1|1"},   {"四级", "15118", true, true, "1|1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + c.owner);
    json dict = test::sampleDictRes({.words = 1})["dict"];
    dict["name"] = c.name;
    dict["ownerId"] = c.owner;
    if (c.editable) dict["editable"] = *c.editable;
    if (c.deletable) dict["deletable"] = *c.deletable;
    const std::string db = database(std::string("db-") + std::to_string(&c - cases) + ".sqlite");
    ASSERT_EQ(test::importReplies(db, resource({{"dict", dict}})).back().type, Type::done);
    SQLite::Database raw(db, SQLite::OPEN_READONLY);
    EXPECT_EQ(scalar(raw, "SELECT editable || '|' || deletable FROM dicts"), c.stored);
  }
}

TEST_F(DictImport, ImportsRunOneAtATimeInSubmissionOrder) {
  std::vector<std::string> heard;
  bool firstDone = false, secondDone = false;
  const std::string db = database("db.sqlite");
  // Returns without waiting, so the second import is submitted while the first, much longer one is
  // still to be done. The two files have different names for the same reason.
  test::listenToImport(db, resource(test::sampleDictRes({.words = 300}), false, "first.json"),
                       [&](const DictImportMessage& m) { heard.push_back("first " + describe({m})[0]); }, &firstDone);
  test::listenToImport(db, resource(test::sampleDictRes({.words = 2}, "book-2"), false, "second.json"),
                       [&](const DictImportMessage& m) { heard.push_back("second " + describe({m})[0]); }, &secondDone);
  test::iterateUntil([&] { return firstDone && secondDone; }, std::chrono::seconds(60));
  const auto firstEnd = std::find(heard.begin(), heard.end(), "first done");
  const auto secondStart = std::find(heard.begin(), heard.end(), "second phase parse");
  ASSERT_NE(firstEnd, heard.end());
  ASSERT_NE(secondStart, heard.end());
  // Compares positions in the one list that both listeners write to: the second may begin to parse
  // only after the first has reported its end.
  EXPECT_LT(firstEnd, secondStart);
  EXPECT_EQ(heard.back(), "second done");
  EXPECT_EQ(count(db, "dicts"), "2");
}

TEST_F(DictImport, AListenerThatStopsListeningLeavesTheImportToFinish) {
  const std::string db = database("db.sqlite");
  {
    // The reply stream lives in this block. Leaving it after one message destroys the stream while
    // the import may still have work to do.
    auto replies = DictImportWorker::instance().submit(db, resource(test::sampleDictRes({.words = 50})));
    auto first = test::runUntilComplete(replies.next());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->phase, "parse");
  }
  // The next import runs only after that one, so its end means the first has ended too.
  ASSERT_EQ(test::importReplies(database("other.sqlite"), resource({{"words", json::array()}}, false, "b.json"))
                .back()
                .type,
            Type::done);
  EXPECT_EQ(count(db, "words"), "50");
}

TEST_F(DictImport, TheMainLoopReadsTheOldCountUntilTheCommit) {
  // The shared connection of the UI thread, on the file the import writes.
  prepareFile("INSERT INTO words (id, popularity, spell, create_time, update_time) VALUES ('old', 1, 'old', 1, 1)");
  auto shared = MyDatabase::instance();
  test::runUntilComplete(shared->connection());
  // Large enough that the writing lasts beyond a few ticks of the 100 ms timer; a small book could
  // be finished before a single read fell into it.
  const json data = test::sampleDictRes({.words = 3000, .meaningsPerWord = 3, .sentencesPerWord = 5});
  const std::string file = resource(data, true);

  std::vector<std::int64_t> counts;  // every read of the timer, in order
  int failures = 0;
  bool importing = false;
  int readsWhileImporting = 0;
  // Runs on the main loop while the worker writes on its own thread. A read that met a locked
  // database would throw, and is counted instead of ending the test.
  engine::Timer timer = engine::Timer::periodic(std::chrono::milliseconds(100), [&] {
    try {
      counts.push_back(shared->table<Word>().count());
      if (importing) ++readsWhileImporting;
    } catch (...) {
      ++failures;
    }
  });
  bool done = false;
  std::vector<DictImportMessage> replies;
  test::listenToImport(path(), file, [&](const DictImportMessage& m) {
    replies.push_back(m);
    // Opens the window in which reads count as taken during the import. The parse phase is left
    // out, as nothing is written then.
    if (m.type == Type::phase && m.phase == "import") importing = true;
    if (m.ends()) importing = false;
  }, &done);
  test::iterateUntil([&] { return done; }, std::chrono::seconds(120));
  // Stopped before the last read, so that no callback adds to the list while it is examined.
  timer.cancel();
  // One read after the end makes sure that the new count is in the list even if the timer did not
  // fire again after the commit.
  counts.push_back(shared->table<Word>().count());

  ASSERT_EQ(replies.back().type, Type::done) << replies.back().message << " " << replies.back().error.value_or("");
  EXPECT_EQ(failures, 0);
  EXPECT_GE(readsWhileImporting, 1) << "the import ended before the timer read during it";
  // The old count until the commit, the new one after: never anything between.
  const auto firstNew = std::find(counts.begin(), counts.end(), 3001);
  EXPECT_TRUE(std::all_of(counts.begin(), firstNew, [](std::int64_t c) { return c == 1; }));
  EXPECT_TRUE(std::all_of(firstNew, counts.end(), [](std::int64_t c) { return c == 3001; }));
  EXPECT_EQ(counts.back(), 3001);
}

// The worker's limits for one test, put back after it.
class ScopedImportLimits {
 public:
  explicit ScopedImportLimits(DictResLimits limits) { DictImportWorker::instance().setResourceLimits(limits); }
  // Runs on an early return from a failed assertion as well, so the shared worker does not carry
  // the small limits into the next test.
  ~ScopedImportLimits() { DictImportWorker::instance().setResourceLimits(_saved); }

 private:
  // Initialised before the constructor's body runs, so it holds the limits from before the change.
  // Setting them in an initialiser placed ahead of this member would save the new ones.
  DictResLimits _saved = DictImportWorker::instance().resourceLimits();
};

TEST_F(DictImport, AResourcePastTheLimitsIsRefusedAndLeavesTheBooksAsTheyWere) {
  const std::string db = database("db.sqlite");
  ASSERT_EQ(describe(test::importReplies(db, resource(test::sampleDictRes({.words = 3}, "kept")))).back(), "done");
  // Set after the first import, so that the kept book goes in under the ordinary limits. The text
  // cap is 1048576 bytes, which the message gives as 1 MB.
  const ScopedImportLimits limits({.maxTextBytes = 1u << 20, .maxFieldBytes = 4096});
  json longSpelling = test::sampleDictRes({.words = 3}, "other");
  // 5000 bytes is over the field cap of 4096 but far under the text cap, so the field's own check
  // is the one that answers.
  longSpelling["words"][1]["spell"] = std::string(5000, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // The first case is a small file that grows to 8 MB, so its size on disk cannot be what is
  // judged. The second is not compressed and is one byte over, which shows that the cap holds for
  // plain files and where it lies.
  const Case cases[] = {
      {"a gzip bomb", gzip(std::string(8u << 20, '\0')), "词典资源解压后超过 1 MB，无法导入"},
      {"a plain file past the cap", std::string((1u << 20) + 1, ' '), "词典资源解压后超过 1 MB，无法导入"},
      {"a spelling past the field cap", gzip(test::envelopeText(longSpelling)),
       "词典资源的字段 WordDto.spell 超过 4096 字节，无法导入"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = resourceFile(c.bytes);
    const auto replies = test::importReplies(db, file);
    // The refusal comes while parsing, with no db_open phase, so the database is not touched.
    EXPECT_EQ(describe(replies), (std::vector<std::string>{"phase parse", "error " + c.message}));
    EXPECT_FALSE(replies.back().error);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(count(db, "dicts"), "1");
    EXPECT_EQ(count(db, "words"), "3");
  }
}

TEST_F(DictImport, AnEmbeddingOfTheWrongLengthIsLeftOutAndEveryOtherWordKeepsItsNeighbours) {
  const std::string db = database("db.sqlite");
  json data = test::sampleDictRes({.words = 5});
  // It is valid Base64, so decoding succeeds and the length is the sole fault. Unlike text that
  // cannot be decoded, this does not fail the import: the word is stored with a null embedding.
  data["words"][2]["embedding1bit"] = "QUJD";  // three bytes
  ASSERT_EQ(describe(test::importReplies(db, resource(data))).back(), "done");
  {
    SQLite::Database c(db, SQLite::OPEN_READWRITE);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM words WHERE embedding1bit IS NULL"), "1");
    EXPECT_EQ(scalar(c, "SELECT id FROM words WHERE embedding1bit IS NULL"), "w2");
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM words WHERE length(embedding1bit) = 256"), "4");
    // One stored before imports checked the length.
    c.exec("UPDATE words SET embedding1bit = x'414243' WHERE id = 'w3'");
  }
  // The next start: a fresh cache over the file.
  auto reopened = std::make_shared<MyDatabase>(MyDatabase::fileOpener(db));
  LocalEmbeddingCache cache;
  test::runUntilComplete(cache.initialize(reopened));
  ASSERT_TRUE(cache.isReady());
  // 5 words less the null one and the short one.
  EXPECT_EQ(cache.rowCount(), 3u);
  // w4 matters most here: it comes after both of the left-out words, so a cache that let the short
  // row shift the ones behind it would give it wrong neighbours.
  for (const char* word : {"w0", "w1", "w4"}) {
    SCOPED_TRACE(word);
    std::vector<std::string> ids;
    for (const auto& r : test::runUntilComplete(cache.findSimilarWords(word))) ids.push_back(r.wordId);
    // The order by similarity is of no interest, only who is found: for w0 the expected set is w1
    // and w4.
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> others = {"w0", "w1", "w4"};
    others.erase(std::find(others.begin(), others.end(), word));
    EXPECT_EQ(ids, others);
  }
  // A word without a usable embedding has no entry in the cache, whether its column was null or
  // too short.
  EXPECT_FALSE(cache.getEmbedding("w2"));
  EXPECT_FALSE(cache.getEmbedding("w3"));
  reopened->close();
}

}  // namespace
}  // namespace vokra

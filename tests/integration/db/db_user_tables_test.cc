// The user-data tables on real SQLite files: schema text, keys and constraints, defaults of rows
// written without a value, the writes that keep or clear stored values, JSON forms, and the version
// anomaly repair of the change log.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/db/tables/change_log.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/dictionary_content.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/learning_word_extensions.h"
#include "app/db/tables/local_data.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/user_data.h"
#include "app/db/tables/users.h"
#include "app/db/tables/votes.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using nlohmann::json;

using test::atSecond;
const DateTime kUserT0 = atSecond(1710000000);  // 2024-03-10 00:00 in Shanghai
// One hour after kUserT0, so a test can tell a rewritten update time from a create time that was
// kept.
const DateTime kT1 = atSecond(1710003600);

// GoogleTest builds a new fixture object for each test, so every test starts on its own database
// file with empty tables and may count rows without clearing anything first.
class UserTables : public testing::Test {
 protected:
  UserTables() : db(dir.file("db.sqlite"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    // WAL needs a database file; an in-memory database would silently keep its own journal mode.
    db.exec("PRAGMA journal_mode=WAL");
    // The dictionary tables are created too, which is why the schema test counts more tables than
    // userDataTables() lists.
    createDictionaryContentTables(db);
    createUserDataTables(db);
  }

  // Reads the first column of the first row with plain SQL, past the table classes, to show what
  // is really stored. SQLite hands out NULL as the integer 0 here, so a test that must tell the
  // two apart has to use storedIsNull.
  std::int64_t storedInt(const std::string& sql) {
    SQLite::Statement q(db, sql);
    EXPECT_TRUE(q.executeStep()) << sql;
    return q.getColumn(0).getInt64();
  }
  bool storedIsNull(const std::string& sql) {
    SQLite::Statement q(db, sql);
    EXPECT_TRUE(q.executeStep()) << sql;
    return q.getColumn(0).isNull();
  }
  // sqlite_master keeps the column list as it was written, spaces and quotes included, so
  // comparisons against this text fail on a change of formatting as well as on a change of
  // meaning.
  std::string schemaOf(const std::string& table) {
    SQLite::Statement q(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
    q.bind(1, table);
    EXPECT_TRUE(q.executeStep()) << table;
    return q.getColumn(0).getString();
  }

  // The flags, the seconds totals and the other nullable fields are left unset on purpose. The
  // same row can then show both outcomes: an insert that lets the column defaults apply and a
  // replace that writes NULL.
  static User learner() {
    return User{.id = "u1", .userName = "u1@example.com", .gameScore = 0, .password = "opaque", .dakaScore = 0,
                .learnedDays = 0, .wordsPerDay = 20, .dakaDayCount = 0, .masteredWordsCount = 0, .cowDung = 0,
                .throwDiceChance = 0, .continuousDakaDayCount = 0, .maxContinuousDakaDayCount = 0,
                .createTime = kUserT0, .updateTime = kUserT0};
  }
  // Stability 3.5 and batch 1 are the stored values that later writes must keep or clear. Each
  // call returns a new row, so a test can alter its copy freely.
  static LearningWord learningWord() {
    return LearningWord{.userId = "u1", .wordId = "w1", .addDay = 1, .addTime = kUserT0, .learningOrder = 1, .batchId = 1,
                        .stability = 3.5, .difficulty = 5.0, .isTodayNewWord = true, .learnedTimes = 0,
                        .createTime = kUserT0, .updateTime = kUserT0};
  }

  // Must stay declared before db: members are built in this order and db's initialiser asks dir
  // for the path. Destruction runs the other way round, so the database is closed while dir still
  // exists.
  test::TempDir dir;
  SQLite::Database db;
};

// ---- schema ----

TEST_F(UserTables, SchemaHasEveryTableAndTheNamedIndexes) {
  std::set<std::string> names;
  // The name filter drops SQLite's own objects, such as the sqlite_autoindex_ entries it makes for
  // primary keys and UNIQUE constraints.
  SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%'");
  while (q.executeStep()) names.insert(q.getColumn(0).getString());
  // Nineteen tables, then five indexes. The loop only proves that these exist; a table too many is
  // caught by the two counts below it.
  for (const char* t : {"users", "learning_dicts", "learning_words", "learning_logs", "user_study_steps", "user_db_logs",
                        "user_db_versions", "local_params", "local_exceptions", "book_marks", "dakas", "user_opers",
                        "user_badges", "user_cow_dung_logs", "user_pet_states", "user_study_daily_stats",
                        "user_wrong_words", "voted_sentences", "voted_word_images", "idx_learning_dicts_user",
                        "idx_learning_words_user_stability", "idx_learning_words_user_learning_date",
                        "idx_learning_words_user_today_new", "idx_learning_words_add_time_stability"}) {
    EXPECT_TRUE(names.count(t)) << t;
  }
  EXPECT_EQ(userDataTables().size(), 19u);
  // Counts the whole file: 19 user-data tables and 17 others. Adding a table to either group means
  // changing this number, and for user data the list and the 19 above as well.
  EXPECT_EQ(storedInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 36);
  // Creating again changes nothing.
  createUserDataTables(db);
  EXPECT_EQ(storedInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 36);

  // One table is compared in full to pin the generated style: quoted names, a CHECK that limits
  // booleans to 0 and 1, and a time default in whole seconds. strftime returns text, so the CAST
  // is what makes that default an integer.
  EXPECT_EQ(schemaOf("user_wrong_words"),
            "CREATE TABLE \"user_wrong_words\" (\"user_id\" TEXT NOT NULL, \"word_id\" TEXT NOT NULL, "
            "\"wrong_count\" INTEGER NOT NULL DEFAULT 1, \"in_wrong_book\" INTEGER NOT NULL DEFAULT 1 CHECK "
            "(\"in_wrong_book\" IN (0, 1)), \"create_time\" INTEGER NOT NULL, \"update_time\" INTEGER NOT NULL "
            "DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), PRIMARY KEY (\"user_id\", \"word_id\"))");
  // For the wide table only telling fragments are checked. learning_finished is nullable with a
  // default of 0, so it can hold NULL, 0 or 1, while today_study_started is NOT NULL and can never
  // read back as null.
  const std::string users = schemaOf("users");
  for (const char* part : {"\"password\" TEXT NULL, ",
                           "\"learning_finished\" INTEGER NULL DEFAULT 0 CHECK (\"learning_finished\" IN (0, 1))",
                           "\"today_study_started\" INTEGER NOT NULL DEFAULT 0 CHECK",
                           "\"total_learning_seconds\" INTEGER NULL DEFAULT 0", "\"daka_ratio\" REAL NULL",
                           "PRIMARY KEY (\"id\")"}) {
    EXPECT_NE(users.find(part), std::string::npos) << part;
  }
  // The primary key is the id alone, so this extra constraint is what stops a second bookmark for
  // the same learner and list.
  EXPECT_NE(schemaOf("book_marks").find(", UNIQUE (user_id, book_mark_name))"), std::string::npos);
  // "group" is an SQL keyword, so it has to be quoted here and in each query that names it.
  EXPECT_NE(schemaOf("user_study_steps").find("PRIMARY KEY (\"user_id\", \"scope\", \"group\", \"study_step\")"),
            std::string::npos);
  EXPECT_NE(schemaOf("user_pet_states").find("\"form\" TEXT NOT NULL DEFAULT 'neutral'"), std::string::npos);
}

TEST_F(UserTables, UsersRequireTheirTwelveCountersAndNames) {
  UsersTable table(db);
  // An empty companion leaves every field absent, so validation reports each column that an insert
  // cannot do without: id, userName and ten counters. todayStudyStarted is NOT NULL as well but
  // goes unreported, because its default can fill it.
  auto result = table.validateIntegrity(UsersCompanion{}, true);
  std::vector<std::string> fields;
  for (const auto& issue : result.issues) fields.push_back(issue.field);
  // Comparing vectors fixes the order of the issues too, not just which fields are reported.
  EXPECT_EQ(fields, (std::vector<std::string>{"id", "userName", "gameScore", "dakaScore", "learnedDays", "wordsPerDay",
                                              "dakaDayCount", "masteredWordsCount", "cowDung", "throwDiceChance",
                                              "continuousDakaDayCount", "maxContinuousDakaDayCount"}));
}

// ---- users ----

TEST_F(UserTables, UserFlagsAndSecondsTakeTheirDefaultsAndNullStaysNull) {
  UsersTable table(db);
  // Null fields are left out of an insert, so the column defaults fill them: isAdmin is unset in
  // learner() and comes back as false, not null.
  table.insert(learner());
  User stored = *table.selectFirst();
  for (const auto& flag : {stored.learningFinished, stored.inviteAwardTaken, stored.isSuperAdmin, stored.isAdmin,
                           stored.isInputor}) {
    // The flags are optionals, and an empty optional does not equal false. The comparison
    // therefore fails on NULL, which a plain truth test would let pass.
    EXPECT_EQ(flag, false);
  }
  EXPECT_EQ(stored.totalLearningSeconds, 0);
  EXPECT_EQ(stored.todayLearningSeconds, 0);
  EXPECT_FALSE(stored.todayStudyStarted);
  EXPECT_EQ(stored.password, "opaque");

  // Written as NULL (a replace), the flags read back null and serialise as JSON null.
  User cleared = learner();
  EXPECT_TRUE(table.replace(cleared));
  stored = *table.selectFirst();
  // Here the optional itself is tested: the check passes only when there is no value, and a stored
  // false would fail it.
  EXPECT_FALSE(stored.isAdmin);
  EXPECT_FALSE(stored.totalLearningSeconds);
  const auto j = stored.toJson();
  EXPECT_TRUE(j["isAdmin"].is_null());
  EXPECT_TRUE(j["learningFinished"].is_null());

  // The expected keys are not in alphabetical order, so toJson has to return an order-keeping JSON
  // type; a plain nlohmann object would iterate them sorted.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "userName", "nickName", "gameScore", "password", "dakaScore", "lastLoginTime",
                      "lastShareTime", "email", "wechatOpenId", "wechatUnionId", "wechatNickname", "wechatAvatar",
                      "lastLearningDate", "learnedDays", "learningFinished", "inviteAwardTaken", "isSuperAdmin",
                      "isAdmin", "isInputor", "wordsPerDay", "dakaDayCount", "masteredWordsCount",
                      "maxMasteredWords", "cowDung", "throwDiceChance", "invitedById", "continuousDakaDayCount",
                      "maxContinuousDakaDayCount", "lastDakaDate", "dakaRatio", "todayStudyStarted",
                      "totalLearningSeconds", "todayLearningSeconds", "appleUserId", "studyConfig", "createTime",
                      "updateTime"}));
  // The row holds nulls at this point, so the round trip also shows that a JSON null is read back
  // as an absent value.
  EXPECT_EQ(User::fromJson(j), stored);
  // Only the required keys need to be there.
  auto minimal = j;
  // These keys belong to nullable fields, where a missing key is accepted just like a null.
  // cowDung, removed afterwards, is a required counter, so its absence must throw.
  for (const char* k : {"nickName", "password", "isAdmin", "studyConfig", "dakaRatio"}) minimal.erase(k);
  EXPECT_NO_THROW(User::fromJson(minimal));
  minimal.erase("cowDung");
  EXPECT_THROW(User::fromJson(minimal), db::JsonRowException);
}

// ---- learning words and books ----

TEST_F(UserTables, LearningWordSavesNeverClearStoredFsrsValues) {
  LearningWordsTable table(db);
  LearningWord w = learningWord();
  // A null state is left out of the insert, and the column default of 0 takes its place.
  w.state = std::nullopt;
  table.insert(w);
  EXPECT_EQ(storedInt("SELECT state FROM learning_words"), 0);  // the default, so it reads as newItem
  EXPECT_EQ(fsrsStateOf(*table.selectFirst()), FsrsState::newItem);

  // The access objects save whole rows by insert-or-update: a NULL in the row keeps the stored value.
  LearningWord again = learningWord();
  // The row has the same user and word as the stored one, so the save turns into an update.
  // Stability is null and stays 3.5, learnedTimes goes from 0 to 2, and the table still holds one
  // row.
  again.stability = std::nullopt;
  again.learnedTimes = 2;
  table.insert(again, db::InsertMode::insertOrUpdate);
  LearningWord stored = *table.selectFirst();
  EXPECT_EQ(stored.stability, 3.5);
  EXPECT_EQ(stored.learnedTimes, 2);
  EXPECT_EQ(table.count(), 1);

  // Plain SQL is needed to clear the batch, since a save with a null batchId would keep the stored
  // 1. The word then drops out of today's plan although its isTodayNewWord flag is still set.
  db.exec("UPDATE learning_words SET batch_id = NULL");
  EXPECT_FALSE(isInTodayPlan(*table.selectFirst()));
}

TEST_F(UserTables, PriorityToggleWritesTheFlagAlone) {
  LearningDictsTable table(db);
  // sortAlg is left absent, so the row takes the column default checked next.
  table.insert(LearningDictsCompanion{.userId = "u1", .dictId = "d1", .isPrivileged = false, .fetchMastered = false,
                                      .createTime = kUserT0, .updateTime = kUserT0});
  EXPECT_EQ(table.selectFirst()->sortAlg, "ORIGINAL");
  // Only the fields set in the companion reach the UPDATE, and the result is the number of rows
  // changed. The update time is not refreshed by itself: a caller who wants it moved has to set
  // it.
  EXPECT_EQ(table.update(LearningDictsCompanion{.isPrivileged = true}, R"("user_id" = ? AND "dict_id" = ?)",
                         {"u1", "d1"}),
            1);
  LearningDict stored = *table.selectFirst();
  EXPECT_TRUE(stored.isPrivileged);
  EXPECT_EQ(stored.updateTime, kUserT0);
}

TEST_F(UserTables, StudyStepsAddressTheKeywordColumn) {
  UserStudyStepsTable table(db);
  // Two of the three steps share the group "correct", so the query below must filter by group and
  // sort by seq to find EnSentence2Ch second.
  for (auto [group, step, seq] : {std::tuple{"check", "En2Ch", 0}, {"correct", "Ch2En", 0}, {"correct", "EnSentence2Ch", 1}}) {
    table.insert(UserStudyStep{.userId = "u1", .scope = "new", .group = group, .studyStep = step, .seq = seq,
                               .state = "Active", .createTime = kUserT0, .updateTime = kUserT0});
  }
  // Without the quotes "group" would be parsed as the keyword and the statement would not compile.
  auto rows = table.select(R"(WHERE "user_id" = ? AND "group" = ? ORDER BY "seq")", {"u1", "correct"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].studyStep, "EnSentence2Ch");
  // A step occurs at most once in a group.
  EXPECT_THROW(table.insert(rows[0]), SQLite::Exception);
  // The fields are given by position, so this line depends on the member order of UserStudyStep.
  // The four key columns match the stored Ch2En row, whose seq changes from 0 to 5.
  EXPECT_TRUE(table.replace(UserStudyStep{rows[0].userId, rows[0].scope, rows[0].group, rows[0].studyStep, 5,
                                          "Active", kUserT0, kT1}));
  EXPECT_EQ(table.selectFirst(R"(WHERE "study_step" = 'Ch2En')")->seq, 5);
}

// ---- bookmarks, check-ins, operations ----

TEST_F(UserTables, OneBookmarkPerLearnerAndList) {
  BookMarksTable table(db);
  auto bookmark = [](std::string id, std::string user, std::string name) {
    return BookMark{.id = std::move(id), .userId = std::move(user), .bookMarkName = std::move(name), .spell = "apple",
                    .position = 7, .createTime = kUserT0, .updateTime = kUserT0};
  };
  table.insert(bookmark("b1", "u1", "today_words_list"));
  // The id is new, but learner and list repeat b1, so the UNIQUE constraint refuses the row. The
  // next two inserts change one of the pair each and pass, which makes three rows.
  EXPECT_THROW(table.insert(bookmark("b2", "u1", "today_words_list")), SQLite::Exception);
  table.insert(bookmark("b3", "u2", "today_words_list"));
  table.insert(bookmark("b4", "u1", "wrong_words_list"));
  EXPECT_EQ(table.count(), 3);
  // Leaves out sortAlg and updateTime, both of which the database can fill.
  table.insert(BookMarksCompanion{.id = "b5", .userId = "u3", .bookMarkName = "today_words_list", .spell = "a",
                                  .position = 0, .createTime = kUserT0});
  EXPECT_EQ(table.selectFirst(R"(WHERE "id" = 'b5')")->sortAlg, "ORIGINAL");

  // The providers' own save rewrites the position fields by id.
  table.update(BookMarksCompanion{.spell = "pear", .position = 9, .sortAlg = "RANDOM", .updateTime = kT1}, R"("id" = ?)",
               {"b1"});
  BookMark stored = *table.selectFirst(R"(WHERE "id" = 'b1')");
  EXPECT_EQ(stored.spell, "pear");
  EXPECT_EQ(stored.createTime, kUserT0);
}

TEST_F(UserTables, CheckInsAreOnePerBusinessDateAndAReplaceClearsTheirText) {
  DakasTable table(db);
  // The learner and the learning date identify a check-in, so inserting this same row twice must
  // fail.
  Daka daka{.userId = "u1", .forLearningDate = kUserT0, .textContent = "好好学习，天天向上", .createTime = kUserT0, .updateTime = kUserT0};
  table.insert(daka);
  EXPECT_THROW(table.insert(daka), SQLite::Exception);
  daka.textContent = std::nullopt;
  daka.updateTime = kT1;
  // Unlike insertOrUpdate, a replace writes the nulls of the row, so the text is cleared. It
  // writes createTime too, which survives only because the row object still carries the old value.
  EXPECT_TRUE(table.replace(daka));
  EXPECT_TRUE(storedIsNull("SELECT text_content FROM dakas"));
  EXPECT_EQ(table.selectFirst()->createTime, kUserT0);
}

TEST_F(UserTables, OperationUpdateByIdKeepsItsCreateTime) {
  UserOpersTable table(db);
  // The id is the text of kUserT0 in milliseconds.
  table.insert(UserOper{.id = "1710000000000", .userId = "u1", .operType = "DAKA", .operTime = kUserT0, .createTime = kUserT0,
                        .updateTime = kUserT0});
  // db::null writes NULL on purpose, whereas a field that is not mentioned stays as it is. That is
  // why remark is named here and createTime, which must not change, is left out.
  table.update(UserOpersCompanion{.userId = "u1", .operType = "THROW_DICE", .operTime = kT1, .remark = db::null,
                                  .updateTime = kT1},
               R"("id" = ?)", {"1710000000000"});
  UserOper stored = *table.selectFirst();
  EXPECT_EQ(stored.operType, "THROW_DICE");
  EXPECT_EQ(stored.createTime, kUserT0);
  EXPECT_EQ(stored.updateTime, kT1);
}

// ---- statistics and wrong words ----

TEST_F(UserTables, WrongWordsNeedACreateTimeAndDefaultIntoTheBook) {
  UserWrongWordsTable table(db);
  // A try block instead of EXPECT_THROW, because the message is checked as well: it must name the
  // field as createTime, not by its column name. FAIL() leaves the test at once if nothing was
  // thrown.
  try {
    table.insert(UserWrongWordsCompanion{.userId = "u1", .wordId = "w1"});
    FAIL() << "a wrong word without create time was inserted";
  } catch (const db::InvalidDataException& e) {
    EXPECT_NE(std::string(e.what()).find("\u2022 createTime: This value was required, but isn't present"),
              std::string::npos);
  }
  // With the create time given, the defaults do the rest: a first wrong answer counts as 1 and the
  // word is in the book.
  table.insert(UserWrongWordsCompanion{.userId = "u1", .wordId = "w1", .createTime = kUserT0});
  UserWrongWord stored = *table.selectFirst();
  EXPECT_EQ(stored.wrongCount, 1);
  EXPECT_TRUE(stored.inWrongBook);
}

TEST_F(UserTables, DailyStatSavedWithoutStatusKeepsTheStoredStatus) {
  UserStudyDailyStatsTable table(db);
  table.insert(UserStudyDailyStatsCompanion{.userId = "u1", .date = kUserT0, .dayStatus = "STUDIED", .createTime = kUserT0,
                                            .updateTime = kUserT0});
  UserStudyDailyStat row = *table.selectFirst();
  EXPECT_EQ(row.studySeconds, 0);
  EXPECT_EQ(row.reviewCount, 0);
  // The null status is left out of the update part of the save, so "STUDIED" survives while
  // reviewCount goes from 0 to 2. A replace would have cleared the status.
  row.dayStatus = std::nullopt;
  row.reviewCount = 2;
  table.insert(row, db::InsertMode::insertOrUpdate);
  row = *table.selectFirst();
  EXPECT_EQ(row.dayStatus, "STUDIED");
  EXPECT_EQ(row.reviewCount, 2);
}

// ---- local bookkeeping ----

TEST_F(UserTables, ParameterInsertLeavesTheCreateTimeToTheDatabaseClock) {
  LocalParamsTable table(db);
  // The database clock gives whole seconds, so both bounds are cut to seconds as well. If the
  // insert ran at 100.9 s, the row would hold 100, and a bound of 100900 ms would wrongly call it
  // too early.
  const std::int64_t before = DateTime::now().millisecondsSinceEpoch() / 1000;
  // kUserT0 must not end up as the create time: that would lie far before the lower bound checked
  // below.
  table.insert(localParamInsert("themeStyle", "emerald", {}, {}, kUserT0));
  table.update(LocalParamsCompanion{.value = "sunset", .updateTime = kT1}, R"("name" = ?)", {"themeStyle"});
  const std::int64_t after = DateTime::now().millisecondsSinceEpoch() / 1000;
  LocalParam stored = *table.selectFirst();
  EXPECT_EQ(stored.value, "sunset");
  EXPECT_FALSE(stored.description);
  EXPECT_EQ(stored.updateTime, kT1);
  const std::int64_t created = stored.createTime.millisecondsSinceEpoch() / 1000;
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
  EXPECT_EQ(table.count(), 1);

  LocalExceptionsTable errors(db);
  errors.insert(LocalException{.id = "e1", .errorType = "SQLite::Exception", .message = "no such table",
                               .context = "数据库操作: saveThemeStyle", .createTime = kUserT0, .updateTime = kUserT0});
  // userId was not set and its column has no default to fall back on, so NULL is what must be
  // stored.
  EXPECT_TRUE(storedIsNull("SELECT user_id FROM local_exceptions"));
}

// ---- progression ----

TEST_F(UserTables, ProgressionRowsStartFromTheirDefaults) {
  UserBadgesTable badges(db);
  // Count, star level and the two flags are absent here and come from the column defaults.
  badges.insert(UserBadgesCompanion{.id = "b1", .userId = "u1", .badgeCode = "STREAK_3", .unlockedAt = kUserT0});
  UserBadge badge = *badges.selectFirst();
  EXPECT_EQ(badge.obtainCount, 1);
  EXPECT_EQ(badge.starLevel, 1);
  EXPECT_FALSE(badge.isEquipped);
  EXPECT_FALSE(badge.isViewed);
  // The exception type matters: the missing field is caught by validation before SQLite sees the
  // statement, otherwise this would be a SQLite::Exception.
  EXPECT_THROW(badges.insert(UserBadgesCompanion{.id = "b2", .userId = "u1", .badgeCode = "STREAK_3"}),
               db::InvalidDataException);  // unlocked_at is required

  UserPetStatesTable pets(db);
  // The learner and an id are enough for a pet row; form, stage and feedings all have defaults.
  pets.insert(UserPetStatesCompanion{.id = "p1", .userId = "u1"});
  UserPetState pet = *pets.selectFirst();
  EXPECT_EQ(pet.form, "neutral");
  EXPECT_EQ(pet.stageIndex, 0);
  EXPECT_EQ(pet.totalFeedings, 0);

  UserCowDungLogsTable ledger(db);
  UserCowDungLog entry{.id = "1710000000000", .userId = "u1", .delta = 3, .cowDung = 8, .theTime = kUserT0,
                       .reason = "throw dice after learning", .createTime = kUserT0, .updateTime = kUserT0};
  ledger.insert(entry);
  // The entry passes through the database and JSON and must come back equal. The times survive
  // because kUserT0 is a whole second.
  EXPECT_EQ(UserCowDungLog::fromJson(ledger.selectFirst()->toJson()), entry);
}

// ---- votes ----

TEST_F(UserTables, OneVotePerLearnerAndSentence) {
  VotedSentencesTable votes(db);
  votes.insert(VotedSentence{.userId = "u1", .sentenceId = "s1", .vote = "HAND", .createTime = kUserT0, .updateTime = kUserT0});
  // The key is learner and sentence without the vote, so changing from HAND to FOOT is refused as
  // well. The first vote stays, while another learner may vote on the same sentence.
  EXPECT_THROW(votes.insert(VotedSentence{.userId = "u1", .sentenceId = "s1", .vote = "FOOT", .createTime = kT1,
                                          .updateTime = kT1}),
               SQLite::Exception);
  votes.insert(VotedSentence{.userId = "u2", .sentenceId = "s1", .vote = "FOOT", .createTime = kT1, .updateTime = kT1});
  EXPECT_EQ(votes.count(R"("sentence_id" = ?)", {"s1"}), 2);
  EXPECT_EQ(votes.selectFirst(R"(WHERE "user_id" = 'u1')")->toJson()["vote"], "HAND");
}

// ---- change log bookkeeping ----

UserDbLog entry(std::string id, std::int64_t version, std::int64_t at, std::string userId = "u1") {
  // All entries describe the same record, even when the owner is u2, so the tests vary only id,
  // version, time and owner. Version 0 stands for an entry that is still waiting to be uploaded.
  return UserDbLog{.id = std::move(id), .operate = "INSERT", .recordId = "u1-w1", .record = "{}",
                   .tblName = "learningWords", .userId = std::move(userId), .version = version,
                   .createTime = atSecond(at), .updateTime = atSecond(at)};
}

TEST_F(UserTables, ChangeLogEntryJsonHasItsNineKeysInOrder) {
  UserDbLogsTable table(db);
  table.insert(entry("e1", 0, 1710000000));
  const auto j = table.selectFirst()->toJson();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "operate", "recordId", "record", "tblName", "userId", "version",
                                            "createTime", "updateTime"}));
  // Times are stored in seconds but leave as milliseconds in JSON, so 1710000000 becomes
  // 1710000000000.
  EXPECT_EQ(j["createTime"], 1710000000000LL);
  EXPECT_EQ(UserDbLog::fromJson(j), *table.selectFirst());
}

TEST_F(UserTables, PendingEntriesAreReadOldestFirstAndTheLatestIsTheNewest) {
  UserDbLogsTable table(db);
  // Inserted out of time order on purpose, with two entries in the same second and one of another
  // learner. A read that merely followed insertion order would put "late" before "early".
  table.insert(entry("late", 0, 1710000200));
  table.insert(entry("early", 0, 1710000100));
  table.insert(entry("same-second", 0, 1710000200));
  table.insert(entry("other-user", 0, 1710000300, "u2"));
  std::vector<std::string> ids;
  for (const auto& e : pendingLogsOf(table, "u1")) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"early", "late", "same-second"}));
  // Of two entries in the same second, the one written last is the newest.
  EXPECT_EQ(latestLogOf(table, "u1", "learningWords", "u1-w1")->id, "same-second");
  // No entry exists for this record, so the result is empty rather than an error.
  EXPECT_FALSE(latestLogOf(table, "u1", "learningWords", "u1-w2"));
}

TEST_F(UserTables, VersionAnomalyRepairRemovesOnlyTheAnomalousEntries) {
  UserDbLogsTable logs(db);
  UserDbVersionsTable versions(db);
  logs.insert(entry("a", 0, 1710000000));
  logs.insert(entry("b", 0, 1710000001));
  // The only entry of u1 that will lie above the version 40 set later. Entry d has an even higher
  // version but belongs to u2, so it must survive a repair of u1.
  logs.insert(entry("c", 41, 1710000002));
  logs.insert(entry("d", 99, 1710000003, "u2"));

  // Without a version row nothing is anomalous and nothing is deleted.
  EXPECT_TRUE(versionAnomaliesOf(db, "u1").empty());
  EXPECT_EQ(deleteVersionAnomalies(db, "u1"), 0);
  EXPECT_EQ(logs.count(), 4);

  // With the version at 40, entry c at 41 is ahead of it and becomes anomalous, while a and b at 0
  // do not.
  versions.insert(UserDbVersion{.userId = "u1", .version = 40, .createTime = kUserT0, .updateTime = kUserT0});
  auto anomalies = versionAnomaliesOf(db, "u1");
  ASSERT_EQ(anomalies.size(), 1u);
  EXPECT_EQ(anomalies[0].id, "c");
  EXPECT_EQ(deleteVersionAnomalies(db, "u1"), 1);
  std::vector<std::string> left;
  // Sorted by id so that the expected list does not depend on the order in which SQLite returns
  // rows.
  for (const auto& e : logs.select(R"(ORDER BY "id")")) left.push_back(e.id);
  EXPECT_EQ(left, (std::vector<std::string>{"a", "b", "d"}));  // the pending local entries stay for the upload
}

}  // namespace
}  // namespace vokra

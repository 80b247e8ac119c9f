// The change-log writer on real SQLite files: coalescing, the guest, the fail-fast refusals, the
// records of users and book words, a data write and its entry committing together (with failures
// injected by triggers), and an update made while its entry belongs to a running upload.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/db/tables/change_log.h"
#include "app/db/tables/dictionary_content.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/user_data.h"
#include "app/db/tables/user_sync.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/db/db_log_util.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using nlohmann::json;

using test::atSecond;
// One fixed time for the stamps inside the rows, so two calls with the same arguments build equal
// records that dump to the same JSON text. The times of the log entries themselves come from the
// clock.
const DateTime kLogT0 = atSecond(1710000000);

// Whole seconds, because the log columns hold seconds: a create_time of 1000 reads back as
// atSecond(1000). With a limit in milliseconds, an entry stamped in the same second could appear
// older than the limit.
std::int64_t nowSeconds() { return DateTime::now().millisecondsSinceEpoch() / 1000; }

// GoogleTest builds a new fixture for each test, so the log starts empty and a trigger created in
// one test can't reach the next.
class ChangeLogWriter : public testing::Test {
 protected:
  ChangeLogWriter() : db(dir.file("db.sqlite"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    // SQLite can't switch to WAL inside a transaction, so this runs before any other work on the
    // connection.
    db.exec("PRAGMA journal_mode=WAL");
    createDictionaryContentTables(db);
    createUserDataTables(db);
  }

  // Entries written within one second share a create_time, so rowid breaks the tie and keeps them
  // in insertion order. The tests that index into this list rely on it.
  std::vector<UserDbLog> entries() { return logs.select(R"(ORDER BY "create_time", "rowid")"); }

  // For a given word only learnedTimes varies, which lets a test tell by that number which save a
  // stored row or an uploaded record came from.
  static LearningWord learningWord(std::string wordId, std::int64_t learnedTimes) {
    return LearningWord{.userId = "u1", .wordId = std::move(wordId), .addDay = 1, .addTime = kLogT0,
                        .learningOrder = 1, .batchId = 1, .isTodayNewWord = true, .learnedTimes = learnedTimes,
                        .createTime = kLogT0, .updateTime = kLogT0};
  }

  // A learning-word save the way the access objects make it: the row and its entry in one unit.
  void saveWord(const LearningWord& w, std::string_view operate) {
    // An exception from either statement leaves the lambda and undoes both. The row is written
    // first, so when the entry fails there is a real change to roll back. insertOrUpdate lets the
    // same helper serve first saves and later ones; operate affects only the entry.
    DbLogUtil::loggedWrite(db, [&] {
      words.insert(w, db::InsertMode::insertOrUpdate);
      DbLogUtil::logOperation(db, w.userId, operate, sync_name::learningWords, recordIdOf(w), w);
    });
  }

  void expectNoEntry() { EXPECT_EQ(logs.count(), 0); }

  // Members are built in this order and destroyed in reverse: db needs the path from dir, and both
  // tables hold on to db. Reordering them would break construction or teardown.
  test::TempDir dir;
  SQLite::Database db;
  UserDbLogsTable logs{db};
  LearningWordsTable words{db};
};

// ---- coalescing ----

TEST_F(ChangeLogWriter, InsertThenUpdatesBeforeASyncLeaveOneInsertWithTheLastRecord) {
  saveWord(learningWord("w1", 0), kLogInsert);
  auto first = entries();
  ASSERT_EQ(first.size(), 1u);
  // The id is 32 lowercase hex digits without dashes; npos means that no character outside that
  // set was found.
  EXPECT_EQ(first[0].id.size(), 32u);
  EXPECT_EQ(first[0].id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(first[0].createTime, first[0].updateTime);
  // Move the entry's times back so that the merge's new update time shows.
  db.exec("UPDATE user_db_logs SET create_time = 1000, update_time = 1000");

  saveWord(learningWord("w1", 1), kLogUpdate);
  // Read between the two merges, so the range checked at the end belongs to the last one and not
  // to the first insert.
  const std::int64_t before = nowSeconds();
  const LearningWord last = learningWord("w1", 2);
  saveWord(last, kLogUpdate);
  const std::int64_t after = nowSeconds();

  auto all = entries();
  ASSERT_EQ(all.size(), 1u);
  const UserDbLog& e = all[0];
  // The merge rewrites the pending entry in place: id, operation and create time stay, while
  // record and update time are replaced. It remains an INSERT after two updates because no upload
  // has taken the insert yet.
  EXPECT_EQ(e.id, first[0].id);
  EXPECT_EQ(e.operate, "INSERT");
  EXPECT_EQ(e.tblName, "learningWords");
  EXPECT_EQ(e.recordId, "u1-w1");
  EXPECT_EQ(e.userId, "u1");
  EXPECT_EQ(e.version, 0);
  EXPECT_EQ(e.record, last.toJson().dump());
  EXPECT_EQ(LearningWord::fromJson(json::parse(e.record)), last);
  EXPECT_EQ(e.createTime, atSecond(1000));
  EXPECT_GE(e.updateTime.millisecondsSinceEpoch() / 1000, before);
  EXPECT_LE(e.updateTime.millisecondsSinceEpoch() / 1000, after);
}

TEST_F(ChangeLogWriter, OnlyUpdatesOfTheSameUserAndRecordMerge) {
  // Nine calls leave eight entries, as only the second one finds a pending entry to merge into.
  // User, table and record id must all match.
  const json record = {{"k", 1}};
  DbLogUtil::logOperation(db, "u1", kLogUpdate, "learningWords", "u1-w1", record);  // nothing to merge into
  DbLogUtil::logOperation(db, "u1", kLogUpdate, "learningWords", "u1-w1", record);  // merges
  DbLogUtil::logOperation(db, "u1", kLogUpdate, "learningWords", "u1-w2", record);  // other record
  DbLogUtil::logOperation(db, "u2", kLogUpdate, "learningWords", "u1-w1", record);  // other user
  DbLogUtil::logOperation(db, "u1", kLogUpdate, "userWrongWords", "u1-w1", record);  // other table
  DbLogUtil::logOperation(db, "u1", kLogDelete, "learningWords", "u1-w1", record);
  // The first UPDATE for this record is still pending, but a DELETE now follows it. Merging into
  // the older entry would place the new record ahead of the deletion, so a new entry goes after
  // it.
  DbLogUtil::logOperation(db, "u1", kLogUpdate, "learningWords", "u1-w1", record);  // after a DELETE: new entry
  DbLogUtil::logOperation(db, "u1", kLogInsert, "learningLogs", "log1", record);
  DbLogUtil::logOperation(db, "u1", kLogInsert, "learningLogs", "log1", record);  // inserts always append
  std::vector<std::string> seen;
  for (const auto& e : entries()) seen.push_back(e.userId + " " + e.tblName + " " + e.recordId + " " + e.operate);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "u1 learningWords u1-w1 UPDATE", "u1 learningWords u1-w2 UPDATE", "u2 learningWords u1-w1 UPDATE",
                      "u1 userWrongWords u1-w1 UPDATE", "u1 learningWords u1-w1 DELETE", "u1 learningWords u1-w1 UPDATE",
                      "u1 learningLogs log1 INSERT", "u1 learningLogs log1 INSERT"}));
  for (const auto& e : entries()) EXPECT_EQ(e.version, 0);
}

// ---- guest and refusals ----

TEST_F(ChangeLogWriter, TheGuestWritesNothing) {
  // The guest is let through before the other checks: the empty record id and the dakas entry
  // without a record used here are both refused for a real user in the next test.
  for (std::string_view op : {kLogInsert, kLogUpdate, kLogDelete}) {
    EXPECT_NO_THROW(DbLogUtil::logOperation(db, "guest", op, "learningWords", "", learningWord("w1", 0)));
    EXPECT_NO_THROW(DbLogUtil::logOperation(db, "guest", op, "dakas", "guest-20240305", nullptr));
  }
  expectNoEntry();
}

TEST_F(ChangeLogWriter, ChangesTheServerCouldNeverAcceptAreRefusedBeforeAnythingIsWritten) {
  // The byte 0xFF never occurs in UTF-8, so turning this row into JSON text fails.
  Word badText{.id = "w1", .popularity = 1, .spell = "caf\xff", .createTime = kLogT0, .updateTime = kLogT0};
  // The entry's own user will be u1; only the userId inside the record is empty, which shows that
  // the check looks into the record.
  Daka anonymous{.userId = "", .forLearningDate = kLogT0, .createTime = kLogT0, .updateTime = kLogT0};
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  // For dakas, a JSON object is refused just as a null record is, even with a userId in it,
  // whereas a Daka row gets as far as the check of its userId.
  const Case cases[] = {
      {"empty user id", [&] { DbLogUtil::logOperation(db, "", kLogUpdate, "users", "u1", nullptr); },
       "【快速失败】无法记录数据库日志：userId 为空，表: users, 操作: UPDATE, recordId: u1"},
      {"empty record id", [&] { DbLogUtil::logOperation(db, "u1", kLogInsert, "learningWords", "", nullptr); },
       "【快速失败】无法记录数据库日志：recordId 为空，表: learningWords, 操作: INSERT, userId: u1"},
      {"text that is not UTF-8", [&] { DbLogUtil::logOperation(db, "u1", kLogInsert, "words", "w1", badText); },
       "【快速失败】无法将记录对象转换为JSON：表: words, 操作: INSERT, userId: u1, recordId: w1, 错误: "},
      {"check-in record that is a map",
       [&] { DbLogUtil::logOperation(db, "u1", kLogInsert, "dakas", "u1-20240310", json{{"userId", "u1"}}); },
       "【快速失败】dakas 表记录不是有效 Map 对象，无法检查 userId。表: dakas, 操作: INSERT"},
      {"check-in without record", [&] { DbLogUtil::logOperation(db, "u1", kLogUpdate, "dakas", "u1-20240310", nullptr); },
       "【快速失败】dakas 表记录不是有效 Map 对象，无法检查 userId。表: dakas, 操作: UPDATE"},
      {"check-in without user",
       [&] { DbLogUtil::logOperation(db, "u1", kLogInsert, "dakas", "u1-20240310", anonymous); },
       "【快速失败】dakas 表记录中 userId 为空，无法同步到服务端。record: " + anonymous.toJson().dump()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "not refused";
    } catch (const ChangeLogRefusal& e) {
      // Only the start is compared, because the JSON failure ends in the error text of the
      // library.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
    // Checked after each case, so an entry left behind is reported under the case that wrote it.
    expectNoEntry();
  }
  EXPECT_THROW(DbLogUtil::logOperation(db, "u1", "BATCH_DELETE", "learningWords", "u1-w1", nullptr),
               std::invalid_argument);

  // Inside a logged write the refusal takes the data row with it.
  LearningWord w = learningWord("w1", 0);
  EXPECT_THROW(DbLogUtil::loggedWrite(db,
                                      [&] {
                                        // The insert goes through before the refusal, so the count
                                        // of 0 below shows an undo and not a write that never ran.
                                        words.insert(w);
                                        DbLogUtil::logOperation(db, "", kLogInsert, "learningWords", recordIdOf(w), w);
                                      }),
               ChangeLogRefusal);
  EXPECT_EQ(words.count(), 0);
  expectNoEntry();
}

// ---- records ----

TEST_F(ChangeLogWriter, UsersRecordsDropLinkedAccountsAndLongAvatarsAndKeepThePassword) {
  UsersTable users(db);
  // The avatar has 1001 characters, one more than the longest that is still logged; the end of
  // this test checks 1000.
  User u{.id = "u1", .userName = "u1@example.com", .gameScore = 0, .password = "opaque", .dakaScore = 0,
         .wechatOpenId = "open", .wechatUnionId = "union", .wechatNickname = "nick",
         .wechatAvatar = std::string(1001, 'a'), .learnedDays = 0, .wordsPerDay = 20, .dakaDayCount = 0,
         .masteredWordsCount = 0, .cowDung = 0, .throwDiceChance = 0, .continuousDakaDayCount = 0,
         .maxContinuousDakaDayCount = 0, .appleUserId = "apple", .createTime = kLogT0, .updateTime = kLogT0};
  DbLogUtil::loggedWrite(db, [&] {
    users.insert(u);
    DbLogUtil::logOperation(db, u.id, kLogUpdate, sync_name::users, recordIdOf(u), u);
  });
  json record = json::parse(entries().at(0).record);
  for (const char* k : {"wechatOpenId", "wechatUnionId", "wechatNickname", "appleUserId", "wechatAvatar"}) {
    // at() throws on a missing key, so the fields must be present with a null value and not left
    // out of the record.
    EXPECT_TRUE(record.at(k).is_null()) << k;
  }
  EXPECT_EQ(record["password"], "opaque");
  EXPECT_EQ(record["userName"], "u1@example.com");
  // The stored row keeps everything.
  const User stored = *users.selectFirst();
  EXPECT_EQ(stored.wechatOpenId, "open");
  EXPECT_EQ(stored.wechatUnionId, "union");
  EXPECT_EQ(stored.wechatNickname, "nick");
  EXPECT_EQ(stored.appleUserId, "apple");
  EXPECT_EQ(stored.wechatAvatar, u.wechatAvatar);

  // Exactly 1000 characters are kept. This call merges into the pending UPDATE of the same user,
  // hence still one entry, now with the new avatar.
  u.wechatAvatar = std::string(1000, 'a');
  DbLogUtil::logOperation(db, u.id, kLogUpdate, sync_name::users, recordIdOf(u), u);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(json::parse(entries()[0].record)["wechatAvatar"], std::string(1000, 'a'));
}

TEST_F(ChangeLogWriter, BookWordRecordsNeverCarryTheSemanticPosition) {
  // semanticSeq is set to 12 so that the null found in the record can only come from the writer,
  // while seq keeps its 3.
  DictWord dw{.dictId = "d1", .wordId = "w1", .seq = 3, .unit = 0, .semanticSeq = 12, .createTime = kLogT0,
              .updateTime = kLogT0};
  DbLogUtil::logOperation(db, "u1", kLogInsert, sync_name::dictWords, recordIdOf(dw), dw);
  json record = json::parse(entries().at(0).record);
  EXPECT_TRUE(record.at("semanticSeq").is_null());
  EXPECT_EQ(record["seq"], 3);
  EXPECT_EQ(entries()[0].recordId, "d1-w1");
}

TEST_F(ChangeLogWriter, DeletionsCanCarryNoRowOrAMap) {
  DbLogUtil::logOperation(db, "u1", kLogDelete, sync_name::userStudySteps,
                          studyStepRecordId("u1", "new", "correct", "Ch2En"), nullptr);
  DbLogUtil::logOperation(db, "u1", kLogDelete, sync_name::learningLogs, "log1", json{{"id", "log1"}});
  auto all = entries();
  ASSERT_EQ(all.size(), 2u);
  // A null record is stored as the JSON text "null", not as an empty string.
  EXPECT_EQ(all[0].record, "null");
  EXPECT_EQ(all[0].recordId, "u1-new-correct-Ch2En");
  EXPECT_EQ(all[1].record, R"({"id":"log1"})");
}

// ---- a data write and its entry commit together ----

TEST_F(ChangeLogWriter, AFailedEntryRollsBackItsDataRow) {
  std::vector<std::string> errors;
  // The listener writes to errors by reference, so errors is declared first and outlives sub.
  // Later failures in this test add to the list too, which is why its size is checked right after
  // the first one.
  auto sub = Global::logger().listen([&](const LogEntry& e) {
    if (e.level == LogLevel::error) errors.push_back(e.message);
  });
  // RAISE(ABORT) undoes only the failing statement and leaves the transaction open with the word
  // row in it. Removing that row is therefore the work of loggedWrite.
  db.exec("CREATE TRIGGER kill_log BEFORE INSERT ON user_db_logs BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  try {
    saveWord(learningWord("w1", 0), kLogInsert);
    FAIL() << "the failed entry was reported as success";
  } catch (const ChangeLogWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "数据库日志记录失败: injected failure");
  }
  EXPECT_EQ(words.count(), 0);
  expectNoEntry();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "日志插入异常: injected failure");
  EXPECT_EQ(errors[1], "Error in logDbOperation: injected failure");
  EXPECT_EQ(errors[2].rfind("错误堆栈: ", 0), 0u) << errors[2];

  // Inside the caller's transaction: only the failed unit goes, the caller's other work commits.
  {
    // SQLite allows no BEGIN inside an open transaction, so the logged write must be able to undo
    // its own part alone. w0 is inserted without an entry, so the log stays empty after the
    // commit.
    SQLite::Transaction outer(db);
    words.insert(learningWord("w0", 0));
    EXPECT_THROW(saveWord(learningWord("w1", 0), kLogInsert), ChangeLogWriteError);
    outer.commit();
  }
  EXPECT_EQ(words.count(), 1);
  EXPECT_EQ(words.selectFirst()->wordId, "w0");
  expectNoEntry();

  // A failed merge into the pending entry keeps the stored row and the entry as they were.
  db.exec("DROP TRIGGER kill_log");
  saveWord(learningWord("w1", 0), kLogInsert);
  // A merge is an UPDATE of the pending entry, so this trigger hits it while plain inserts still
  // work. By then the word row has already been overwritten with 5; reading 0 shows that the old
  // values came back.
  db.exec("CREATE TRIGGER kill_merge BEFORE UPDATE ON user_db_logs BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  EXPECT_THROW(saveWord(learningWord("w1", 5), kLogUpdate), ChangeLogWriteError);
  EXPECT_EQ(words.selectFirst(R"(WHERE "word_id" = 'w1')")->learnedTimes, 0);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].record, learningWord("w1", 0).toJson().dump());
}

TEST_F(ChangeLogWriter, AnEntryThatCannotBeReadBackIsAnError) {
  // The INSERT itself succeeds and the row vanishes at once, so SQLite reports no error. Only
  // reading the entry back by its id reveals the loss.
  db.exec("CREATE TRIGGER lose_log AFTER INSERT ON user_db_logs BEGIN DELETE FROM user_db_logs WHERE id = NEW.id; END");
  try {
    saveWord(learningWord("w1", 0), kLogInsert);
    FAIL() << "a lost entry was reported as success";
  } catch (const ChangeLogWriteError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("数据库日志记录失败: 日志写入失败，无法验证日志ID：", 0), 0u) << e.what();
  }
  EXPECT_EQ(words.count(), 0);
}

// ---- uploads in flight ----

// The parts of a user sync that touch the change log: read the pending entries and mark them, upload
// their records, delete the ids that were read.
std::vector<std::string> runUpload(SQLite::Database& db, const std::function<void()>& whileUploading) {
  UserDbLogsTable logs(db);
  auto pending = pendingLogsOf(logs, "u1");
  std::vector<std::string> ids;
  for (const auto& e : pending) ids.push_back(e.id);
  // The marks last until the function returns, so they still hold during the deletes below. If
  // they ended earlier, an update could merge into an entry that is about to be deleted and be
  // lost.
  DbLogUtil::UploadInFlight inFlight(ids);
  whileUploading();
  std::vector<std::string> uploaded;
  // Built from the copies read at the start, so a change merged into the stored entry meanwhile
  // would not be uploaded.
  for (const auto& e : pending) uploaded.push_back(e.operate + " " + e.record);
  // Deleting by the ids that were read spares entries added during the upload.
  for (const auto& id : ids) logs.deleteWhere(R"("id" = ?)", {id});
  return uploaded;
}

TEST_F(ChangeLogWriter, AnUpdateDuringAnUploadReachesTheNextUpload) {
  const LearningWord v1 = learningWord("w1", 0);
  const LearningWord v2 = learningWord("w1", 1);
  const LearningWord v3 = learningWord("w1", 2);
  saveWord(v1, kLogInsert);

  std::string heldId;
  auto first = runUpload(db, [&] {
    // Kept outside the lambda so that the same id can be checked again once the marks are gone.
    heldId = entries().at(0).id;
    EXPECT_TRUE(DbLogUtil::isInFlight(heldId));
    // The only pending entry is marked, so v2 gets an UPDATE entry of its own instead of merging.
    // The upload then sends v1 and deletes just that entry.
    saveWord(v2, kLogUpdate);  // the learner studies while the sync is uploading
    EXPECT_EQ(entries().size(), 2u);
    EXPECT_EQ(entries()[0].record, v1.toJson().dump());  // the entry being uploaded is untouched
  });
  EXPECT_EQ(first, (std::vector<std::string>{"INSERT " + v1.toJson().dump()}));
  EXPECT_FALSE(DbLogUtil::isInFlight(heldId));

  // Outside an upload, updates merge into the new entry again.
  saveWord(v3, kLogUpdate);
  // v3 has replaced v2 in the remaining entry, so one UPDATE with the last state goes out and v2
  // is never sent by itself.
  auto next = runUpload(db, [] {});
  EXPECT_EQ(next, (std::vector<std::string>{"UPDATE " + v3.toJson().dump()}));
  expectNoEntry();
}

TEST_F(ChangeLogWriter, OverlappingUploadMarksAddUp) {
  {
    // Marks are counted per id: e2 stands at two while b lives, at one after b ends, and is free
    // only when a ends too. A plain set would release e2 with b, although a still covers it.
    DbLogUtil::UploadInFlight a({"e1", "e2"});
    {
      DbLogUtil::UploadInFlight b({"e2"});
      EXPECT_TRUE(DbLogUtil::isInFlight("e2"));
    }
    EXPECT_TRUE(DbLogUtil::isInFlight("e1"));
    EXPECT_TRUE(DbLogUtil::isInFlight("e2"));
  }
  EXPECT_FALSE(DbLogUtil::isInFlight("e1"));
  EXPECT_FALSE(DbLogUtil::isInFlight("e2"));
}

}  // namespace
}  // namespace vokra

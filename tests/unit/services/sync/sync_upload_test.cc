// The pure parts of writing and uploading user data: how the upload is cut into batches, what an
// upload record looks like on the wire, the security check, and how server records are completed.

#include "app/services/sync/sync_upload.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/sync/sync_apply.h"
#include "app/services/sync/sync_exceptions.h"

namespace vokra {
namespace {

using nlohmann::json;

// Checks the steps around an upload that need neither server nor database. On the way out, change
// entries become records of an id and JSON text, records are grouped into batches, and forbidden
// entries raise an exception. On the way in, server rows get missing fields filled and study-step
// ids are taken apart. Each step is called directly on made-up input; for batching only the length
// of the text matters, so it is plain filler.
std::vector<UploadRecord> recordsOfSize(std::size_t n, std::size_t bytes) {
  std::vector<UploadRecord> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(UploadRecord{.id = std::to_string(i), .json = std::string(bytes, 'x')});
  return out;
}

// A batch closes at 3000 records or at kUploadBatchMaxBytes, whichever comes first. The bytes are
// those of a JSON array: two for the brackets, one for each comma, and the records. 3000 records
// of 40 bytes take 2 + 120,000 + 2,999 = 122,999, so there the count decides. A record over the
// limit is neither dropped nor cut.
TEST(UploadBatches, SplitByRecordCountAndMeasuredBytes) {
  struct Case {
    const char* name;
    std::size_t count;
    std::size_t bytes;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"3000 small records", 3000, 40, {3000}},
      {"3001 small records", 3001, 40, {3000, 1}},
      // 2 + 1,000,000 + 1 + 1,000,000 = 2,000,003 fits; a third would pass 2 MiB.
      {"three records of 1,000,000 bytes", 3, 1000000, {2, 1}},
      {"a 3 MiB record goes alone", 1, 3 * 1024 * 1024, {1}},
      // Exactly at the limit: 2 + 2,097,150 = 2,097,152 still fits, the next record starts anew.
      {"a record filling the limit", 2, kUploadBatchMaxBytes - 2, {1, 1}},
      {"nothing", 0, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto batches = UserDataUploader::splitLogsForUpload(recordsOfSize(c.count, c.bytes));
    std::vector<std::size_t> sizes;
    for (const auto& b : batches) sizes.push_back(b.size());
    EXPECT_EQ(sizes, c.sizes);
  }
  // A big record after small ones closes their batch and is alone in its own.
  auto mixed = recordsOfSize(2, 10);
  mixed.push_back(UploadRecord{.id = "big", .json = std::string(3 * 1024 * 1024, 'y')});
  // Even a two-byte record may not join the oversized one, and the records keep their order across
  // batches.
  mixed.push_back(UploadRecord{.id = "after", .json = "{}"});
  const auto batches = UserDataUploader::splitLogsForUpload(mixed);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[1][0].id, "big");
  EXPECT_EQ(batches[2][0].id, "after");
}

TEST(UploadBatches, MeasuresUtf8BytesNotCharacters) {
  // 400,000 characters of three bytes each: two would fit by characters, not by bytes.
  std::string wide;
  for (int i = 0; i < 400000; ++i) wide += "词";
  // Each text is 1,200,000 bytes, so the pair needs 2 + 2,400,000 + 1 = 2,400,003 and passes the
  // limit of 2,097,152. Counted in characters it would be only 800,003.
  std::vector<UploadRecord> records{{"a", wide}, {"b", wide}};
  EXPECT_EQ(UserDataUploader::splitLogsForUpload(records).size(), 2u);
}

ChangeEntryPtr entry(std::string table, std::string op, std::string recordId, json record) {
  // Initializers run in order, so id copies recordId before the later line moves from it.
  // createTime is made as UTC and updateTime as local time, so that a test sees both kinds
  // converted.
  return std::make_shared<ChangeEntry>(ChangeEntry{.id = "log-" + recordId,
                                                   .userId = "u1",
                                                   .version = 3,
                                                   .operate = std::move(op),
                                                   .tblName = std::move(table),
                                                   .recordId = std::move(recordId),
                                                   .record = record.dump(),
                                                   .createTime = DateTime::fromMillisecondsSinceEpoch(1709251200000, true),
                                                   .updateTime = DateTime::fromMillisecondsSinceEpoch(1709251200123, false)});
}

// The table goes out under its server name, learning_word, and the record stays a string of
// escaped JSON instead of a nested object. The local updateTime must come out in UTC, and whole
// seconds still carry .000.
TEST(UploadRecords, ServerNamesUtcTimesWithMillisecondsAndKeyOrder) {
  const auto records = UserDataUploader::toUploadRecords({entry("learningWords", "UPDATE", "u1-w1", {{"wordId", "w1"}})});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, "log-u1-w1");
  EXPECT_EQ(records[0].json,
            R"({"id":"log-u1-w1","userId":"u1","version":3,"operate":"UPDATE","tblName":"learning_word",)"
            R"("recordId":"u1-w1","record":"{\"wordId\":\"w1\"}","createTime":"2024-03-01T00:00:00.000Z",)"
            R"("updateTime":"2024-03-01T00:00:00.123Z"})");
  // This table is refused with an exception, not skipped or sent under its local name.
  EXPECT_THROW(UserDataUploader::toUploadRecords({entry("localExceptions", "INSERT", "x", json::object())}),
               std::invalid_argument);
}

// Either sign is enough to refuse an INSERT into dicts: a reserved name even when the user owns
// the book, or the owner 15118 even with an ordinary name. An UPDATE passes, as does the same name
// in another table.
TEST(UploadSecurity, RefusesCreatingCoreOrSystemBooks) {
  struct Case {
    const char* name;
    ChangeEntryPtr e;
    bool refused;
  } cases[] = {
      {"INSERT of 生词本", entry("dicts", "INSERT", "d1", {{"name", "生词本"}, {"ownerId", "u1"}}), true},
      {"INSERT of 已掌握", entry("dicts", "INSERT", "d1", {{"name", "已掌握"}, {"ownerId", "u1"}}), true},
      {"INSERT of a system book", entry("dicts", "INSERT", "d1", {{"name", "四级"}, {"ownerId", "15118"}}), true},
      {"UPDATE of 生词本", entry("dicts", "UPDATE", "d1", {{"name", "生词本"}, {"ownerId", "u1"}}), false},
      {"INSERT of a custom book", entry("dicts", "INSERT", "d1", {{"name", "我的书"}, {"ownerId", "u1"}}), false},
      {"another table", entry("bookMarks", "INSERT", "b1", {{"name", "生词本"}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) {
      // Caught by hand instead of with EXPECT_THROW so that the message can be checked as well.
      try {
        UserDataUploader::checkSecurity({c.e});
        ADD_FAILURE() << "not refused";
      } catch (const SyncDataSecurityException& e) {
        EXPECT_NE(std::string(e.what()).find("数据安全违规: 禁止通过同步创建核心/系统词书！"), std::string::npos);
      }
    } else {
      EXPECT_NO_THROW(UserDataUploader::checkSecurity({c.e}));
    }
  }
}

// Only absent keys are filled. A value that is present stays, even a null, and a nullable column
// is left out instead of being given a default.
TEST(ApplySanitize, FillsFixedAndDeclaredDefaultsUnderCamelCaseNames) {
  json dict = {{"id", "d1"}, {"name", "书"}, {"createTime", 1709251200000}, {"deletable", nullptr}};
  UserDataApply::sanitizeEntityJson("dicts", dict);
  EXPECT_EQ(dict["isReady"], true);
  EXPECT_EQ(dict["isShared"], false);
  EXPECT_EQ(dict["visible"], true);
  EXPECT_EQ(dict["wordCount"], 0);
  EXPECT_EQ(dict["updateTime"], 1709251200000) << "from createTime";
  EXPECT_EQ(dict["ownerId"], "15118") << "the declared constant default";
  EXPECT_EQ(dict["editable"], false);
  EXPECT_TRUE(dict["deletable"].is_null()) << "a present null stays";

  // The missing seq becomes 1, while the given unit of 4 is not reset.
  json link = {{"dictId", "d1"}, {"wordId", "w1"}, {"unit", 4}};
  UserDataApply::sanitizeEntityJson("dictWords", link);
  EXPECT_EQ(link["seq"], 1);
  EXPECT_EQ(link["unit"], 4);
  EXPECT_FALSE(link.contains("semanticSeq")) << "nullable columns get nothing";

  json word = {{"wordId", "w1"}, {"updateTime", 5}};
  UserDataApply::sanitizeEntityJson("learningWords", word);
  EXPECT_EQ(word["isExtra"], false);
  EXPECT_EQ(word["todayLearnedTimes"], 0);
  EXPECT_FALSE(word.contains("state")) << "nullable, though it has a default";
  EXPECT_EQ(word["updateTime"], 5);

  // A row of an unknown table passes through unchanged and raises no error.
  json other = {{"a", 1}};
  UserDataApply::sanitizeEntityJson("noSuchTable", other);
  EXPECT_EQ(other, (json{{"a", 1}}));
  EXPECT_EQ(UserDataApply::camelFieldName("user_study_daily_stats"), "userStudyDailyStats");
  EXPECT_EQ(UserDataApply::camelFieldName("book_mark_name"), "bookMarkName");
}

// The last three parts are split off from the right and the rest is the user id, which may
// therefore contain hyphens: a-b-c-DICT-g1-SPELL gives a-b-c. Three parts alone leave no user id,
// and u1--g1-SPELL has an empty second part, so both give no result.
TEST(ApplyStudyStepIds, ReadFromTheRight) {
  using Parts = std::array<std::string, 4>;
  EXPECT_EQ(UserDataApply::splitStudyStepRecordId("u1-DICT-g1-SPELL"), (Parts{"u1", "DICT", "g1", "SPELL"}));
  EXPECT_EQ(UserDataApply::splitStudyStepRecordId("a-b-c-DICT-g1-SPELL"), (Parts{"a-b-c", "DICT", "g1", "SPELL"}));
  EXPECT_FALSE(UserDataApply::splitStudyStepRecordId("DICT-g1-SPELL"));
  EXPECT_FALSE(UserDataApply::splitStudyStepRecordId("u1--g1-SPELL"));
}

}  // namespace
}  // namespace vokra

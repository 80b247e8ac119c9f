/*
 * Reads user and system sync logs from sample JSON and writes them back, putting both kinds
 * through one shared set of cases. For most cases checkLogReading parses a fresh sample, lets a
 * tweak alter it, and checks the decoded log, its written form or the exception. A user log also
 * needs userId, which gets its own check, and the last test fixes the order and number type of
 * what is written.
 */
#include <gtest/gtest.h>

#include "app/api/endpoints/sync_endpoints.h"
#include "tests/unit/api/vo/vo_test_support.h"

using namespace vokra;
using vokra::test::js;
using vokra::test::keysOf;

namespace {

// The sample leaves out updateTime and gives version as 7.0, two things the reading must cope
// with. record is JSON text held in a string, not a nested object.
const char* kUserLog = R"({"id":"l1","userId":"u1","version":7.0,"operate":"UPDATE","tblName":"learning_word",
  "recordId":"u1-w1","record":"{\"wordId\":\"w1\"}","createTime":1700000000123})";
const char* kSysLog = R"({"id":"l1","version":7.0,"operate":"UPDATE","tblName":"word",
  "recordId":"w1","record":"{\"spell\":\"apple\"}","createTime":1700000000123})";

// The same cases for both kinds of log; `tweak` changes the sample before reading.
template <typename Log>
void checkLogReading(const char* sample) {
  // Parses the sample anew on each call, so one tweak cannot leak into the next case.
  const auto read = [&](const std::function<void(nlohmann::json&)>& tweak) {
    auto j = js(sample);
    tweak(j);
    return Log::fromJson(j);
  };
  const auto noUpdate = read([](nlohmann::json&) {});
  EXPECT_EQ(noUpdate.version, 7);
  EXPECT_EQ(noUpdate.createTime.millisecondsSinceEpoch(), 1700000000123);
  // A missing updateTime takes the value of createTime, and the explicit null below does the same.
  EXPECT_EQ(noUpdate.updateTime, noUpdate.createTime);

  const auto local = read([](nlohmann::json& j) {
    j["createTime"] = "2024-03-05T08:09:10.500";
    j["updateTime"] = nullptr;
  });
  const auto written = local.toJson();
  EXPECT_EQ(written["createTime"], "2024-03-05T08:09:10.500");
  EXPECT_EQ(written["updateTime"], "2024-03-05T08:09:10.500");

  const auto updated = read([](nlohmann::json& j) { j["updateTime"] = "2024-03-06T00:00:00"; });
  // Whole seconds are written with three decimals.
  EXPECT_EQ(updated.toJson()["updateTime"], "2024-03-06T00:00:00.000");
  EXPECT_NE(updated.updateTime, updated.createTime);

  // A UTC time goes out as the same instant in local time, without a zone designator.
  const auto utc = read([](nlohmann::json& j) { j["createTime"] = "2024-03-05T00:00:00Z"; });
  // The expected text is computed through toLocal, so the check holds in whatever time zone the
  // machine uses.
  EXPECT_EQ(utc.toJson()["createTime"], DateTime::utc(2024, 3, 5).toLocal().toIso8601String());

  try {
    read([](nlohmann::json& j) { j["createTime"] = true; });
    ADD_FAILURE() << "a boolean time must fail";
  } catch (const std::invalid_argument& e) {
    // A time of the wrong kind raises std::invalid_argument with the value in its message, while
    // the other bad inputs below raise JsonDecodeError.
    EXPECT_STREQ(e.what(), "Unknown json type: boolean (true) for CustomDateTimeConverter");
  }
  EXPECT_THROW(read([](nlohmann::json& j) { j.erase("createTime"); }), JsonDecodeError);
  // A number such as 7.0 is accepted as a version, but text is not, even when it spells a number.
  EXPECT_THROW(read([](nlohmann::json& j) { j["version"] = "7"; }), JsonDecodeError);
  EXPECT_THROW(read([](nlohmann::json& j) { j["record"] = nullptr; }), JsonDecodeError);
  EXPECT_THROW(read([](nlohmann::json& j) { j.erase("tblName"); }), JsonDecodeError);
  EXPECT_THROW(Log::fromJson(js("[]")), JsonDecodeError);

  // The caller's object is read, not changed.
  const auto source = js(sample);
  auto copy = source;
  Log::fromJson(copy);
  EXPECT_EQ(copy, source);
}

TEST(SyncLogs, UserLogReadingRules) {
  checkLogReading<UserDbLogDto>(kUserLog);
  auto j = js(kUserLog);
  j.erase("userId");
  EXPECT_THROW(UserDbLogDto::fromJson(j), JsonDecodeError);
}

TEST(SyncLogs, SystemLogReadingRules) { checkLogReading<SysDbLogDto>(kSysLog); }

TEST(SyncLogs, WrittenInDeclarationOrder) {
  EXPECT_EQ(keysOf(UserDbLogDto::fromJson(js(kUserLog)).toJson()),
            (std::vector<std::string>{"id", "userId", "version", "operate", "tblName", "recordId", "record",
                                      "createTime", "updateTime"}));
  EXPECT_EQ(keysOf(SysDbLogDto::fromJson(js(kSysLog)).toJson()),
            (std::vector<std::string>{"id", "version", "operate", "tblName", "recordId", "record", "createTime",
                                      "updateTime"}));
  const auto log = UserDbLogDto::fromJson(js(kUserLog));
  EXPECT_EQ(log.toJson()["version"], 7);
  // nlohmann treats 7 and 7.0 as equal, so the comparison above would not notice a version written
  // as a real number.
  EXPECT_TRUE(log.toJson()["version"].is_number_integer());
}

}  // namespace

// The sync family against the fake server: what each call sends and how its answer decodes.
#include <gtest/gtest.h>

#include "app/api/api.h"
#include "app/api/endpoints/sync_endpoints.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

using namespace vokra;
using namespace vokra::test;
using nlohmann::json;
using Query = std::vector<std::pair<std::string, std::string>>;

namespace {

// Each test scripts a reply for one method and path on the fake server, runs a sync call to
// completion, then checks the decoded answer and the request the server recorded last. Replies
// have to be in place before the call runs, and the recorded request has to be read before the
// next call replaces it. The log row built here is the common input: tests erase a key or pass
// another createTime to reach one decoding rule at a time.
json userLog(const std::string& id, json createTime = 1700000000000) {
  return {{"id", id},           {"userId", "u1"},   {"version", 3},          {"operate", "INSERT"},
          {"tblName", "daka"},  {"recordId", id},   {"record", "{\"a\":1}"}, {"createTime", std::move(createTime)}};
}

class SyncCalls : public testing::Test {
 protected:
  SyncEndpoints sync() { return SyncEndpoints(*Api::client()); }
  FakeAppServer server;
  // The session refers to the server, so it is declared after it: members are built in this order
  // and destroyed in reverse, and the server outlives the session.
  FakeServerSession session{server};
};

TEST_F(SyncCalls, VersionsAreJsonIntegers) {
  server.on("GET", "/getUserDbVersion.do", FakeReply::result(42));
  server.on("GET", "/getSysDbVersion.do", FakeReply::result(9));
  EXPECT_EQ(runUntilComplete(sync().getUserDbVersion("u1")).data, 42);
  auto asked = *server.lastRequest();
  EXPECT_EQ(asked.method, "GET");
  EXPECT_EQ(asked.query, (Query{{"userId", "u1"}}));
  EXPECT_EQ(runUntilComplete(sync().getSysDbVersion()).data, 9);
  EXPECT_TRUE(server.lastRequest()->query.empty());

  // Scripting the path again replaces the reply of 9. The value 9.0 equals 9 as a number but is a
  // floating-point JSON value, and the version decoder refuses it instead of rounding.
  server.on("GET", "/getSysDbVersion.do", FakeReply::result(9.0));
  EXPECT_THROW(runUntilComplete(sync().getSysDbVersion()), JsonDecodeError);
}

TEST_F(SyncCalls, LogDownloadsSendTheirQueryAndDecodeTheList) {
  server.on("GET", "/getUserDbLogsFromVersion.do", FakeReply::result(json::array({userLog("l1"), userLog("l2")})));
  const auto logs = runUntilComplete(sync().getDbLogsFromVersion(0, "u1", ""));
  ASSERT_TRUE(logs.data);
  ASSERT_EQ(logs.data->size(), 2u);
  EXPECT_EQ((*logs.data)[1].id, "l2");
  // The sample row has no updateTime, so decoding fills it from createTime.
  EXPECT_EQ((*logs.data)[1].updateTime, (*logs.data)[1].createTime);
  // missingTables travels even when empty.
  EXPECT_EQ(server.lastRequest()->query, (Query{{"fromVersion", "0"}, {"userId", "u1"}, {"missingTables", ""}}));

  json sysLog = userLog("s1");
  // System logs belong to no learner, so a row without userId must still decode.
  sysLog.erase("userId");
  server.on("GET", "/getSysDbLogs.do", FakeReply::result(json::array({sysLog})));
  const auto sys = runUntilComplete(sync().getNewSysDbLogs(17, "word,dict_word"));
  ASSERT_EQ(sys.data->size(), 1u);
  EXPECT_EQ(server.lastRequest()->query, (Query{{"fromVersion", "17"}, {"missingTables", "word,dict_word"}}));
}

TEST_F(SyncCalls, LogListAnswersOfOtherShapes) {
  struct Case {
    const char* name;
    json data;
    std::optional<size_t> size;  // nullopt: no list
  };
  // Only null leaves the data unset; an object where a list belongs reads as an empty list, and
  // all three answers still count as successful.
  const std::vector<Case> cases = {
      {"null data", nullptr, std::nullopt},
      {"an object instead of a list", json::object(), 0},
      {"an empty list", json::array(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", "/getUserDbLogsFromVersion.do", FakeReply::result(c.data));
    const auto r = runUntilComplete(sync().getDbLogsFromVersion(5, "u1", ""));
    EXPECT_TRUE(r.success);
    ASSERT_EQ(r.data.has_value(), c.size.has_value());
    if (c.size) EXPECT_EQ(r.data->size(), *c.size);
  }
}

TEST_F(SyncCalls, OneBadLogFailsTheWholeAnswer) {
  // The second log's createTime is true, neither a number nor a string. The time conversion throws
  // std::invalid_argument, and the valid l1 is not handed over either.
  server.on("GET", "/getUserDbLogsFromVersion.do", FakeReply::result(json::array({userLog("l1"), userLog("l2", true)})));
  EXPECT_THROW(runUntilComplete(sync().getDbLogsFromVersion(0, "u1", "")), std::invalid_argument);

  // A missing required key is reported as JsonDecodeError, unlike the badly typed time above; so
  // is a list element that is no object, below.
  json noKey = userLog("l3");
  noKey.erase("recordId");
  server.on("GET", "/getSysDbLogs.do", FakeReply::result(json::array({noKey})));
  EXPECT_THROW(runUntilComplete(sync().getNewSysDbLogs(0, "")), JsonDecodeError);

  server.on("GET", "/getSysDbLogs.do", FakeReply::result(json::array({json("l4")})));
  EXPECT_THROW(runUntilComplete(sync().getNewSysDbLogs(0, "")), JsonDecodeError);
}

TEST_F(SyncCalls, UploadSendsTheLogsAsAJsonArray) {
  server.on("POST", "/syncUserDb2Back.do", FakeReply::result(43));
  // Uploading no logs still posts a body, the empty array, and the number in the answer arrives as
  // data.
  const auto none = runUntilComplete(sync().syncUserDb(42, "u1", {}));
  EXPECT_EQ(none.data, 43);
  auto sent = *server.lastRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, "[]");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.query, (Query{{"expectedServerDbVersion", "42"}, {"userId", "u1"}}));

  const auto log = UserDbLogDto::fromJson(userLog("l1", "2024-03-05T08:09:10"));
  // The same log is passed twice and both copies travel: the upload does not merge duplicates.
  runUntilComplete(sync().syncUserDb(43, "u1", {log, log}));
  sent = *server.lastRequest();
  // Parsing into json sorts the keys by name, so the field order further down has to be searched
  // for in the raw text.
  const auto body = json::parse(sent.body);
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0]["createTime"], "2024-03-05T08:09:10.000");
  EXPECT_EQ(body[0]["updateTime"], "2024-03-05T08:09:10.000");
  // Each log keeps its field order on the wire.
  EXPECT_LT(sent.body.find("\"id\""), sent.body.find("\"userId\""));
  EXPECT_LT(sent.body.find("\"record\""), sent.body.find("\"createTime\""));
}

TEST_F(SyncCalls, AVersionMismatchIsAnAnswerNotAnError) {
  // A refusal in the reply's envelope does not throw: the caller gets success false with the code
  // and message, and has to look at success before using data.
  server.on("POST", "/syncUserDb2Back.do", FakeReply::failedResult("DB_VERSION_NOT_MATCH", "版本不一致"));
  const auto r = runUntilComplete(sync().syncUserDb(1, "u1", {}));
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.code, "DB_VERSION_NOT_MATCH");
  EXPECT_EQ(r.msg, "版本不一致");
  EXPECT_FALSE(r.data);
}

TEST_F(SyncCalls, RegeneratingSystemLogsReadsOnlyTheOutcome) {
  // The reply carries text as its data, and the call must succeed without needing it to be any
  // particular type.
  server.on("POST", "/admin/reGenerateSystemSyncLogs.do", FakeReply::result("已开始"));
  const auto r = runUntilComplete(sync().reGenerateSystemSyncLogs());
  EXPECT_TRUE(r.success);
  EXPECT_EQ(server.lastRequest()->method, "POST");
  EXPECT_TRUE(server.lastRequest()->body.empty());
}

}  // namespace

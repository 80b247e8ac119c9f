// The account, message, feedback and game hall endpoints: the requests they send and the answers they
// decode, bare answers included.
#include <gtest/gtest.h>

#include "app/api/api.h"
#include "app/api/endpoints/account_endpoints.h"
#include "app/api/endpoints/feedback_endpoints.h"
#include "app/api/endpoints/game_endpoints.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace vokra::test;
using nlohmann::json;

namespace {

// Calls the endpoint classes against a local fake HTTP server and checks both the request that
// arrived and the value decoded from the answer. Most cases are table rows: a name, a coroutine
// that makes the call, the method, the path, the query fields, the form fields, the expected
// content type and, where the answer matters, the reply the server gives. The JSON samples here
// are shared by those rows and by the last test, which copies a sample and removes one field to
// get an answer that must be refused.
const json kUser = {{"id", "u1"}, {"nickName", "小明"}};
// The sender and the receiver are full user objects, not ids. The time is a number of milliseconds
// since 1970, unlike the text form in kRequest, so between them the samples cover both ways a time
// arrives.
const json kMsg = {{"id", "m1"},      {"content", "你好"}, {"msgType", "Advice"},         {"fromUser", kUser},
                   {"toUser", kUser}, {"viewed", false},   {"createTime", 1700000000000}};
// The smallest request that still decodes: voteCount and creator are missing, and a row below
// expects both to come back empty. createTime has to stay, because the last test shows that a
// request without it is refused.
const json kRequest = {{"id", "f1"}, {"createTime", "2024-03-01T08:00:00"}};
const json kHall = {{"id", "h1"},     {"gameType", "PK"},  {"hallName", "初级"}, {"dictGroup", {{"id", "g"}, {"name", "n"}}},
                    {"basePoint", 10}, {"displayOrder", 1}, {"userCount", 0}};
// The outer braces of hallGroups and halls make arrays of one object each. The entry in halls
// bears the name 初级, the same text as the hallName of kHall, and a count of 3.0, while the hall
// and its group both say 0. A 3 in the groups can therefore only have come from the halls list.
const json kHallData = {{"hallGroups", {{{"id", "hg"}, {"gameType", "PK"}, {"groupName", "对战"}, {"displayOrder", 1},
                                         {"gameHalls", {kHall}}, {"userCount", 0}}}},
                        {"halls", {{{"name", "初级"}, {"userCount", 3.0}, {"system", "s"}}}},
                        {"topUserGames", json::array()}};

class LearnerEndpoints : public testing::Test {
 protected:
  FakeAppServer server;
  // Members are built in the order written and destroyed in reverse. The session needs a server
  // that already exists, and the client below must be fetched after the session, so keep this
  // order.
  FakeServerSession session{server};
  // A reference owns nothing. It holds only while Api keeps this same client, so a test of this
  // fixture must not call Api::resetClients() and then go on using it.
  const RestClient& client = *Api::client();
};

// The rows fix where each field travels as well as its value. The DELETE and GET calls put their
// fields in the query and expect no content type, while the PUT and POST calls send a form.
// sendAdvice does both: userId goes in the query, and content, clientType and imageFiles go in the
// form.
TEST_F(LearnerEndpoints, AccountAndMessagesSendWhatTheServerExpects) {
  const AccountEndpoints a(client);
  // A list becomes one repeated field: {"m1", "m2", "m3"} is sent as msgIds=m1, msgIds=m2,
  // msgIds=m3. An argument passed as nullopt leaves its field out, so setMsgTag sends just msgId
  // and adminUserId. Answers are read with some tolerance: an unviewedCount of 2.0 is taken as 2,
  // and an empty object as the data of getAdviceRequirements gives an empty result. The lambdas
  // are coroutines that capture by reference, so the endpoint object and the closures must live
  // until expectEndpoints returns.
  expectEndpoints(server, {
      {"sendEmailCode", [&]() -> Task<void> { co_await a.sendEmailCode("a@b.c", kEmailCodeLogin); }, "POST",
       "/sendEmailCode.do", {}, {{"email", "a@b.c"}, {"type", "LOGIN"}}, kForm},
      {"loginByEmailCode",
       [&]() -> Task<void> { EXPECT_EQ((co_await a.loginByEmailCode("a@b.c", "1234", "LINUX", "1.0.0")).data->nickName, "小明"); },
       "POST", "/loginByEmailCode.do", {}, {{"email", "a@b.c"}, {"code", "1234"}, {"clientType", "LINUX"}, {"clientVersion", "1.0.0"}},
       kForm, FakeReply::result(kUser)},
      {"verifyEmailCode", [&]() -> Task<void> { co_await a.verifyEmailCode("a@b.c", "1", kEmailCodeBindEmail); }, "POST",
       "/verifyEmailCode.do", {}, {{"email", "a@b.c"}, {"code", "1"}, {"type", "BIND_EMAIL"}}, kForm},
      {"unRegister", [&]() -> Task<void> { co_await a.unRegister("u1"); }, "DELETE", "/unRegister.do", {{"userId", "u1"}}, {},
       std::nullopt},
      {"getMsgCounts", [&]() -> Task<void> { EXPECT_EQ((co_await a.getMsgCounts("15118")).data->second, 4); }, "GET",
       "/getMsgCounts.do", {{"userId", "15118"}}, {}, std::nullopt, FakeReply::result({{"first", 9}, {"second", 4}})},
      {"getLastestMsgsBetweenUserAndSys",
       [&]() -> Task<void> { EXPECT_EQ((co_await a.getLastestMsgsBetweenUserAndSys("u1", 9999)).at(0).content, "你好"); },
       "GET", "/getLastestMsgsBetweenUserAndSys.do", {{"user", "u1"}, {"msgCount", "9999"}}, {}, std::nullopt,
       FakeReply::json(json::array({kMsg}))},
      {"setMsgsAsViewed", [&]() -> Task<void> { co_await a.setMsgsAsViewed({"m1", "m2", "m3"}, "u1"); }, "PUT",
       "/setMsgsAsViewed.do", {}, {{"msgIds", "m1"}, {"msgIds", "m2"}, {"msgIds", "m3"}, {"userId", "u1"}}, kForm},
      {"sendAdvice without images or user",
       [&]() -> Task<void> { EXPECT_FALSE((co_await a.sendAdvice("【截图】", "LINUX", std::nullopt, std::nullopt)).data); },
       "POST", "/sendAdvice.do", {}, {{"content", "【截图】"}, {"clientType", "LINUX"}}, kForm},
      {"sendAdvice with images", [&]() -> Task<void> { co_await a.sendAdvice("hi", "LINUX", "u1", R"(["a.png"])"); },
       "POST", "/sendAdvice.do", {{"userId", "u1"}}, {{"content", "hi"}, {"clientType", "LINUX"}, {"imageFiles", R"(["a.png"])"}},
       kForm, FakeReply::result(kUser)},
      {"getAdviceSessions",
       [&]() -> Task<void> { EXPECT_EQ((co_await a.getAdviceSessions(200)).at(0).unviewedCount, 2); }, "GET",
       "/getAdviceSessions.do", {{"limit", "200"}}, {}, std::nullopt,
       FakeReply::json(json::array({{{"userId", "u1"}, {"unviewedCount", 2.0}, {"totalCount", 5}, {"requirementCount", 0}}}))},
      {"getAdviceRequirements of an object", [&]() -> Task<void> { EXPECT_TRUE((co_await a.getAdviceRequirements()).data->empty()); },
       "GET", "/getAdviceRequirements.do", {}, {}, std::nullopt, FakeReply::result(json::object())},
      {"setMsgTag without a tag", [&]() -> Task<void> { co_await a.setMsgTag("m1", std::nullopt, "admin"); }, "POST",
       "/setMsgTag.do", {}, {{"msgId", "m1"}, {"adminUserId", "admin"}}, kForm},
      {"deleteMsg", [&]() -> Task<void> { co_await a.deleteMsg("m1", "admin"); }, "DELETE", "/deleteMsg.do",
       {{"msgId", "m1"}, {"adminUserId", "admin"}}, {}, std::nullopt},
      {"replyAdvice", [&]() -> Task<void> { co_await a.replyAdvice("好的", "u1", "admin", std::nullopt, "m1"); }, "POST",
       "/replyAdvice.do", {}, {{"content", "好的"}, {"toUserId", "u1"}, {"adminUserId", "admin"}, {"replyToId", "m1"}}, kForm},
      {"cleanupOldAdvice", [&]() -> Task<void> { EXPECT_EQ((co_await a.cleanupOldAdvice(30, "admin")).data, 12); }, "DELETE",
       "/cleanupOldAdvice.do", {{"daysAge", "30"}, {"adminUserId", "admin"}}, {}, std::nullopt, FakeReply::result(12)},
  });
}

// An empty string is not the same as an absent value: deleteSentence with "" still sends an empty
// userId, while saveErrorReport with two nullopt arguments sends no field for them. handSentence
// and footSentence split their fields, with currWord and userId in the query and the sentence id
// in the form.
TEST_F(LearnerEndpoints, FeedbackAndGamesSendWhatTheServerExpects) {
  const FeedbackEndpoints f(client);
  const GameEndpoints g(client);
  expectEndpoints(server, {
      {"getAllFeatureRequests",
       [&]() -> Task<void> {
         const auto list = co_await f.getAllFeatureRequests();
         // The sample has no vote count, and a missing count must stay empty and not turn into 0.
         EXPECT_FALSE(list.at(0).voteCount);
         EXPECT_FALSE(list.at(0).creator);
       },
       "GET", "/getAllFeatureRequests.do", {}, {}, std::nullopt, FakeReply::json(json::array({kRequest}))},
      {"createFeatureRequest", [&]() -> Task<void> { co_await f.createFeatureRequest("t", "c", "OTHER", "u1"); }, "POST",
       "/createFeatureRequest.do", {}, {{"title", "t"}, {"content", "c"}, {"category", "OTHER"}, {"userId", "u1"}}, kForm,
       FakeReply::result(kRequest)},
      {"voteFeatureRequest", [&]() -> Task<void> { co_await f.voteFeatureRequest("f1", "u1"); }, "POST",
       "/voteFeatureRequest.do", {}, {{"requestId", "f1"}, {"userId", "u1"}}, kForm},
      {"deleteFeatureRequest", [&]() -> Task<void> { co_await f.deleteFeatureRequest("f1", "admin"); }, "DELETE",
       "/deleteFeatureRequest.do", {{"requestId", "f1"}, {"adminUserId", "admin"}}, {}, std::nullopt},
      {"updateFeatureRequestStatus", [&]() -> Task<void> { co_await f.updateFeatureRequestStatus("f1", "COMPLETED", "admin"); },
       "PUT", "/updateFeatureRequestStatus.do", {}, {{"requestId", "f1"}, {"status", "COMPLETED"}, {"adminUserId", "admin"}}, kForm},
      {"saveFeatureRequestReport", [&]() -> Task<void> { co_await f.saveFeatureRequestReport("f1", "广告", "u1"); }, "POST",
       "/saveFeatureRequestReport.do", {}, {{"requestId", "f1"}, {"content", "广告"}, {"userId", "u1"}}, kForm,
       FakeReply::result("ok")},
      {"getAllFeatureRequestReports",
       [&]() -> Task<void> { EXPECT_FALSE((co_await f.getAllFeatureRequestReports()).at(0).featureRequest); }, "GET",
       "/getAllFeatureRequestReports.do", {}, {}, std::nullopt,
       FakeReply::json(json::array({{{"id", "r1"}, {"featureRequest", nullptr}, {"createTime", 1700000000000}}}))},
      {"saveErrorReport without screenshots or user",
       [&]() -> Task<void> { co_await f.saveErrorReport("apple", "释义错了", "LINUX", std::nullopt, std::nullopt); }, "POST",
       "/saveErrorReport.do", {}, {{"word", "apple"}, {"content", "释义错了"}, {"clientType", "LINUX"}}, kForm,
       FakeReply::result("ok")},
      {"uploadImg for an avatar",
       [&]() -> Task<void> {
         MultipartBody form;
         // This one part is the whole upload. The directory travels in the query as dir=avatar,
         // and the nullopt argument leaves no trace there, so the row lists a single query field
         // and expects a multipart content type.
         form.parts.push_back({"file", "png", std::nullopt, "a.png", "image/png"});
         EXPECT_EQ((co_await f.uploadImg(std::move(form), std::nullopt, "avatar")).data, "img/a.png");
       },
       "POST", "/uploadImg.do", {{"dir", "avatar"}}, {}, kMultipart, FakeReply::result("img/a.png")},
      {"deleteWordImage", [&]() -> Task<void> { co_await f.deleteWordImage("i1", "u1"); }, "DELETE", "/deleteImage.do",
       {{"id", "i1"}, {"userId", "u1"}}, {}, std::nullopt},
      {"deleteSentence", [&]() -> Task<void> { co_await f.deleteSentence("s1", "apple", ""); }, "DELETE", "/deleteSentence.do",
       {{"id", "s1"}, {"currWord", "apple"}, {"userId", ""}}, {}, std::nullopt},
      {"handSentence", [&]() -> Task<void> { co_await f.handSentence("s1", "apple", "u1"); }, "PUT", "/handSentence.do",
       {{"currWord", "apple"}, {"userId", "u1"}}, {{"id", "s1"}}, kForm},
      {"footSentence", [&]() -> Task<void> { co_await f.footSentence("s1", "apple", "u1"); }, "PUT", "/footSentence.do",
       {{"currWord", "apple"}, {"userId", "u1"}}, {{"id", "s1"}}, kForm},
      {"getHideK12Content", [&]() -> Task<void> { EXPECT_EQ((co_await f.getHideK12Content()).data, true); }, "GET",
       "/getHideK12Content.do", {}, {}, std::nullopt, FakeReply::result(true)},
      {"getGameHallData",
       [&]() -> Task<void> {
         auto data = co_await g.getGameHallData();
         // Changes the decoded data in place, which is why data is not const. The decoded counts
         // in the groups are 0 until this call brings in the 3 from halls.
         data.applyLiveCounts();
         EXPECT_EQ(data.hallGroups.at(0).gameHalls.at(0).userCount, 3);
         // The group has just one hall, so its total equals that hall's count.
         EXPECT_EQ(data.hallGroups.at(0).userCount, 3);
       },
       "GET", "/getGameHallData.do", {}, {}, std::nullopt, FakeReply::json(kHallData)},
      {"getUserRank", [&]() -> Task<void> { EXPECT_DOUBLE_EQ(*(co_await g.getUserRank("u1")).data, 87.5); }, "GET",
       "/getUserRank.do", {{"userId", "u1"}}, {}, std::nullopt, FakeReply::result(87.5)},
  });
}

// Two of the answers here are bare JSON and must not arrive inside the code and data envelope. A
// list is all or nothing: one element that lacks a required field fails the entire call, so a
// caller never works with a shortened list.
TEST_F(LearnerEndpoints, BareAnswersRefuseAnEnvelopeAndOneBadElementFailsTheList) {
  const AccountEndpoints a(client);
  const FeedbackEndpoints f(client);
  const GameEndpoints g(client);
  // The same sample that decodes well when sent bare is now wrapped by FakeReply::result, so the
  // envelope alone causes the failure.
  server.on("GET", "/getGameHallData.do", FakeReply::result(kHallData));
  EXPECT_THROW(runUntilComplete(g.getGameHallData()), JsonDecodeError);
  server.on("GET", "/getAllFeatureRequests.do", FakeReply::result(json::array({kRequest})));
  EXPECT_THROW(runUntilComplete(f.getAllFeatureRequests()), JsonDecodeError);

  // Each round removes one required field from a copy of the message. The intact message comes
  // first in the list and the damaged one second, so the exception also shows that elements
  // decoded earlier are not handed back on their own.
  for (const char* key : {"createTime", "fromUser", "toUser"}) {
    SCOPED_TRACE(key);
    // kMsg is const and used by other tests, so the field is erased from a copy.
    json bad = kMsg;
    bad.erase(key);
    server.on("GET", "/getLastestMsgsBetweenUserAndSys.do", FakeReply::json(json::array({kMsg, bad})));
    EXPECT_THROW(runUntilComplete(a.getLastestMsgsBetweenUserAndSys("u1", 200)), JsonDecodeError);
  }
  json noTime = kRequest;
  noTime.erase("createTime");
  server.on("GET", "/getAllFeatureRequests.do", FakeReply::json(json::array({kRequest, noTime})));
  EXPECT_THROW(runUntilComplete(f.getAllFeatureRequests()), JsonDecodeError);

  json noDictGroup = kHallData;
  // The damage sits three levels down, in a hall within a group within the answer. A fault that
  // deep must still fail the whole answer.
  noDictGroup["hallGroups"][0]["gameHalls"][0].erase("dictGroup");
  server.on("GET", "/getGameHallData.do", FakeReply::json(noDictGroup));
  EXPECT_THROW(runUntilComplete(g.getGameHallData()), JsonDecodeError);

  // Null data in an envelope is allowed here and gives an empty optional. That differs from the
  // empty object in the table above, which gives a value that is present but empty.
  server.on("GET", "/getAdviceRequirements.do", FakeReply::result(nullptr));
  EXPECT_FALSE(runUntilComplete(a.getAdviceRequirements()).data);
}

}  // namespace

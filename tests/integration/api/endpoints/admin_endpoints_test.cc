// The operations and content-administration endpoints: the requests they send and the answers they
// decode.
#include <gtest/gtest.h>

#include "app/api/api.h"
#include "app/api/endpoints/admin_endpoints.h"
#include "app/api/endpoints/operations_endpoints.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace vokra::test;
using nlohmann::json;

namespace {

// The creation time is a number here and updateTime is left out, so the tests below cover both the
// conversion of a numeric date and a missing one.
const json kStats = {{"id", "d1"},          {"name", "四级"},        {"ownerId", "15118"}, {"isShared", true},
                     {"isReady", true},     {"visible", true},       {"wordCount", 4500},  {"createTime", 1700000000000},
                     {"userSelectionCount", 3}, {"totalUsers", 25},  {"selectionRate", 12}};
const json kSentence = {{"id", "s1"}, {"theType", "AI"}, {"footCount", 0}, {"handCount", 2}, {"author", {{"id", "u"}}}};

// The client reference is bound while the fixture is built, so it comes last, after the session
// that is built on the server. Moving it up would dereference Api::client() before the session
// exists.
class AdminEndpointsTest : public testing::Test {
 protected:
  FakeAppServer server;
  FakeServerSession session{server};
  const RestClient& client = *Api::client();
};

TEST_F(AdminEndpointsTest, OperationsSendWhatTheServerExpects) {
  const OperationsEndpoints o(client);
  // Each row holds a label, the call, the expected method and path, the query pairs, the form
  // pairs, the kind of body (nullopt for none) and the answer to serve. The calls are coroutine
  // lambdas that reach their captures through the lambda object, so a row has to outlive the task
  // made from it. Note the getAllSysParams row: an object in place of a list gives empty data, not
  // an error. A nullopt comment in saveSysParam leaves its field out of the form.
  expectEndpoints(server, {
      {"getSysErrors", [&]() -> Task<void> { EXPECT_EQ((co_await o.getSysErrors()).data->at(0).errorType, "CLIENT_CRASH"); },
       "GET", "/admin/getSysErrors.do", {}, {}, std::nullopt,
       FakeReply::result(json::array({{{"id", "e1"}, {"errorType", "CLIENT_CRASH"}}}))},
      {"getAllSysParams of an object", [&]() -> Task<void> { EXPECT_TRUE((co_await o.getAllSysParams()).data->empty()); },
       "GET", "/admin/getAllSysParams.do", {}, {}, std::nullopt, FakeReply::result(json::object())},
      {"saveSysParam without a comment", [&]() -> Task<void> { co_await o.saveSysParam("k", "v", std::nullopt); }, "POST",
       "/admin/saveSysParam.do", {}, {{"paramName", "k"}, {"paramValue", "v"}}, kForm, FakeReply::result("ok")},
      {"deleteSysParam", [&]() -> Task<void> { co_await o.deleteSysParam("k"); }, "POST", "/admin/deleteSysParam.do", {},
       {{"paramName", "k"}}, kForm, FakeReply::result("ok")},
      {"getCdnRefreshUrls",
       [&]() -> Task<void> {
         // Takes the value out of the answer, because the awaited result is a temporary that is
         // gone at the end of this statement. The answer has no dirUrls, which does not stop
         // CdnUrlConfig from decoding.
         const auto map = *(co_await o.getCdnRefreshUrls()).data;
         EXPECT_EQ(CdnUrlConfig::fromJson(map.json).fileUrls, "https://a/x.mp3");
       },
       "GET", "/admin/getCdnRefreshUrls.do", {}, {}, std::nullopt, FakeReply::result({{"fileUrls", "https://a/x.mp3"}})},
      {"saveCdnRefreshUrls", [&]() -> Task<void> { co_await o.saveCdnRefreshUrls("f", "d"); }, "POST",
       "/admin/saveCdnRefreshUrls.do", {}, {{"fileUrls", "f"}, {"dirUrls", "d"}}, kForm, FakeReply::result("ok")},
      {"refreshCdnCache", [&]() -> Task<void> { co_await o.refreshCdnCache("https://a/\nhttps://b/", "Directory"); }, "POST",
       "/admin/refreshCdnCache.do", {}, {{"urls", "https://a/\nhttps://b/"}, {"objectType", "Directory"}}, kForm,
       FakeReply::result("ok")},
      {"queryAliyunResourcePackages", [&]() -> Task<void> { co_await o.queryAliyunResourcePackages(); }, "GET",
       "/admin/queryAliyunResourcePackages.do", {}, {}, std::nullopt, FakeReply::result(R"({"Instances":{}})")},
      {"queryAliyunBalance", [&]() -> Task<void> { co_await o.queryAliyunBalance(); }, "GET", "/admin/queryAliyunBalance.do",
       {}, {}, std::nullopt, FakeReply::result({{"currency", "CNY"}})},
      {"getEmbeddingStatus",
       [&]() -> Task<void> {
         const auto s = EmbeddingStatus::fromJsonMap(*(co_await o.getEmbeddingStatus()).data);
         // The answer holds nothing but totalWords, so "IDLE" is the value used when the status is
         // missing.
         EXPECT_EQ(s.reconstructStatus, "IDLE");
         // A fractional count is cut, not rounded: 9.7 becomes 9, where rounding would give 10.
         EXPECT_EQ(s.totalWords, 9);
       },
       "GET", "/ai/embedding/status.do", {}, {}, std::nullopt, FakeReply::result({{"totalWords", 9.7}})},
      {"triggerReconstruct without a body", [&]() -> Task<void> { co_await o.triggerReconstruct(); }, "POST",
       "/ai/embedding/reconstruct.do", {}, {}, std::nullopt, FakeReply::result("ok")},
  });

  // Replaces the answer for the same path with one whose only new kind of content is a numeric
  // createTime. The row above decoded without any createTime, so the field may be missing, but a
  // number in it fails the whole list.
  server.on("GET", "/admin/getSysErrors.do",
            FakeReply::result(json::array({{{"id", "e1"}, {"errorType", "X"}, {"createTime", 1700000000000}}})));
  EXPECT_THROW(runUntilComplete(o.getSysErrors()), JsonDecodeError);
}

TEST_F(AdminEndpointsTest, ContentAdministrationSendsWhatTheServerExpects) {
  const AdminEndpoints a(client);
  // Declared ahead of the table because the updateWord row captures it by reference and reads it
  // only when expectEndpoints runs the call.
  WordVo word;
  word.id = "w1";
  word.spell = "apple";
  // The rows separate "not given" from "given as zero": saveDictGroup sends no field for its two
  // nullopt arguments, yet displayIndex 0 goes out as "0". Likewise an update made of "d1" alone
  // sends just dictId. The place of the parameters differs between calls and is part of what is
  // checked: deleteSystemDict is a POST with its id in the query, while removeWordFromDict sends
  // its ids as a form.
  expectEndpoints(server, {
      {"getAllDicts", [&]() -> Task<void> { EXPECT_EQ((co_await a.getAllDicts()).data->at(0).id, "d1"); }, "GET",
       "/admin/getAllDicts.do", {}, {}, std::nullopt, FakeReply::result(json::array({{{"id", "d1"}}}))},
      {"getAllDictGroups", [&]() -> Task<void> { EXPECT_EQ((co_await a.getAllDictGroups()).data->at(0).name, "root"); }, "GET",
       "/admin/getAllDictGroups.do", {}, {}, std::nullopt, FakeReply::result(json::array({{{"id", "g"}, {"name", "root"}}}))},
      {"saveDictGroup for a new top group", [&]() -> Task<void> { co_await a.saveDictGroup(std::nullopt, "考研", std::nullopt, 0); },
       "POST", "/admin/saveDictGroup.do", {}, {{"name", "考研"}, {"displayIndex", "0"}}, kForm, FakeReply::result("ok")},
      {"deleteDictGroup", [&]() -> Task<void> { co_await a.deleteDictGroup("g"); }, "DELETE", "/admin/deleteDictGroup.do",
       {{"groupId", "g"}}, {}, std::nullopt, FakeReply::result("ok")},
      {"getSystemDictsWithStats",
       [&]() -> Task<void> {
         // The number passed in is sent unchanged as the "_" query parameter, so a fixed value
         // makes the request predictable.
         const auto rows = *(co_await a.getSystemDictsWithStats(1700000000123)).data;
         // The answer holds the integer 12, which has to be accepted for a floating-point field.
         EXPECT_DOUBLE_EQ(rows.at(0).selectionRate, 12.0);
         EXPECT_FALSE(rows.at(0).updateTime);
       },
       "GET", "/getSystemDictsWithStats.do", {{"_", "1700000000123"}}, {}, std::nullopt,
       FakeReply::result(json::array({kStats}))},
      {"updateSystemDict with only the id", [&]() -> Task<void> { co_await a.updateSystemDict({"d1"}); }, "POST",
       "/updateSystemDict.do", {}, {{"dictId", "d1"}}, kForm, FakeReply::result("ok")},
      {"updateSystemDict with halls",
       [&]() -> Task<void> {
         // The values are positional, so their order must follow that of the update's members. A
         // false is a given value and is sent as "false", not dropped like an absent one. The two
         // halls travel as one form field holding the JSON text ["h1","h2"], not as a repeated
         // field.
         co_await a.updateSystemDict({"d1", "四级", true, false, 5000, "g", std::vector<std::string>{"h1", "h2"}});
       },
       "POST", "/updateSystemDict.do", {},
       {{"dictId", "d1"}, {"name", "四级"}, {"isReady", "true"}, {"visible", "false"}, {"popularityLimit", "5000"},
        {"targetDictGroupId", "g"}, {"targetGameHallIds", R"(["h1","h2"])"}},
       kForm, FakeReply::result("ok")},
      {"searchSystemDicts", [&]() -> Task<void> { EXPECT_EQ((co_await a.searchSystemDicts("四")).data->at(0)["name"], "四级"); },
       "GET", "/import/searchSystemDicts", {{"keyword", "四"}}, {}, std::nullopt,
       FakeReply::result(json::array({{{"id", "d1"}, {"name", "四级"}}}))},
      {"deleteSystemDict", [&]() -> Task<void> { co_await a.deleteSystemDict("d1"); }, "POST", "/import/deleteSystemDict",
       {{"dictId", "d1"}}, {}, std::nullopt, FakeReply::result("ok")},
      {"getWordDicts", [&]() -> Task<void> { co_await a.getWordDicts("w1"); }, "GET", "/admin/getWordDicts.do",
       {{"wordId", "w1"}}, {}, std::nullopt, FakeReply::result(json::array())},
      {"removeWordFromDict", [&]() -> Task<void> { co_await a.removeWordFromDict("d1", "w1"); }, "POST",
       "/removeWordFromDict.do", {}, {{"dictId", "d1"}, {"wordId", "w1"}}, kForm, FakeReply::result("ok")},
      {"updateDictWord trims and leaves blanks out",
       [&]() -> Task<void> {
         // Shows trimming and dropping together: "  a fruit " is sent as "a fruit" and " 12 " as
         // "12", while the three spaces of longDesc trim to nothing, so that field is missing from
         // the expected form.
         DictWordUpdate u;
         u.wordId = "w1";
         u.spell = "apple";
         u.shortDesc = "  a fruit ";
         u.longDesc = "   ";
         u.popularity = " 12 ";
         co_await a.updateDictWord(u);
       },
       "POST", "/updateDictWord.do", {}, {{"wordId", "w1"}, {"spell", "apple"}, {"shortDesc", "a fruit"}, {"popularity", "12"}},
       kForm, FakeReply::result("ok")},
      {"getAdminWord", [&]() -> Task<void> { EXPECT_EQ((co_await a.getAdminWord("apple")).data->spell, "apple"); }, "GET",
       "/admin/getWord.do", {{"spell", "apple"}}, {}, std::nullopt, FakeReply::result({{"spell", "apple"}})},
      {"updateWord",
       [&]() -> Task<void> {
         co_await a.updateWord(word);
         // The row's form column is empty for a JSON body, so the content is checked here. The
         // call has been awaited by now, which makes this the last request the server saw.
         const auto sent = json::parse(server.lastRequest()->body);
         EXPECT_EQ(sent["spell"], "apple");
         EXPECT_EQ(sent["id"], "w1");
       },
       "POST", "/admin/updateWord.do", {}, {}, kJson,
       FakeReply::result("ok")},
      {"regenerateWordPronunciation", [&]() -> Task<void> { co_await a.regenerateWordPronunciation("w1"); }, "POST",
       "/admin/regenerateWordPronunciation.do", {}, {{"wordId", "w1"}}, kForm, FakeReply::result("ok")},
      {"getWordSentences", [&]() -> Task<void> { EXPECT_EQ((co_await a.getWordSentences("w1")).data->at(0).handCount, 2); },
       "GET", "/admin/getWordSentences.do", {{"wordId", "w1"}}, {}, std::nullopt, FakeReply::result(json::array({kSentence}))},
      {"updateAdminSentence", [&]() -> Task<void> { co_await a.updateAdminSentence("s1", "Hi.", "你好。"); }, "POST",
       "/admin/updateSentence.do", {}, {{"id", "s1"}, {"english", "Hi."}, {"chinese", "你好。"}}, kForm, FakeReply::result("ok")},
      {"deleteAdminSentence", [&]() -> Task<void> { co_await a.deleteAdminSentence("s1"); }, "POST", "/admin/deleteSentence.do",
       {}, {{"id", "s1"}}, kForm, FakeReply::result("ok")},
      {"regenerateAdminSentence", [&]() -> Task<void> { co_await a.regenerateAdminSentence(std::nullopt, "w1"); }, "POST",
       "/admin/regenerateSentence.do", {}, {{"wordId", "w1"}}, kForm, FakeReply::result(kSentence)},
      {"searchUsers with a blank keyword",
       [&]() -> Task<void> {
         // A keyword of only spaces counts as none and leaves no parameter in the query. The
         // filter for admins is sent as its number, "1".
         const auto page = *(co_await a.searchUsers("  ", 1, 20, UserFilter::admins)).data;
         // The total is taken from the answer and is not the number of rows: 41 users match while
         // the page holds one.
         EXPECT_EQ(page.total, 41);
         EXPECT_EQ(page.rows.at(0).id, "u1");
       },
       "GET", "/admin/searchUsers.do", {{"pageNo", "1"}, {"pageSize", "20"}, {"filterType", "1"}}, {}, std::nullopt,
       FakeReply::result({{"total", 41}, {"rows", {{{"id", "u1"}}}}})},
      {"getUserById", [&]() -> Task<void> { co_await a.getUserById("u1"); }, "GET", "/admin/getUserById.do",
       {{"userId", "u1"}}, {}, std::nullopt, FakeReply::result({{"id", "u1"}})},
      {"deleteUser", [&]() -> Task<void> { co_await a.deleteUser("u1"); }, "DELETE", "/admin/deleteUser.do",
       {{"userId", "u1"}}, {}, std::nullopt, FakeReply::result("ok")},
      {"updateAdminPermission", [&]() -> Task<void> { co_await a.updateAdminPermission("u1", true, false, true); }, "POST",
       "/admin/updateAdminPermission.do", {},
       {{"userId", "u1"}, {"isAdmin", "true"}, {"isSuperAdmin", "false"}, {"isInputor", "true"}}, kForm,
       FakeReply::result("ok")},
  });
}

TEST_F(AdminEndpointsTest, DatesAndTreesOfTheContentValues) {
  const auto stats = DictStatsVo::fromJson(kStats);
  const auto out = stats.toJson();
  // The date went in as a number of milliseconds and comes out as text, so writing a value back
  // does not reproduce the input's form.
  EXPECT_TRUE(out["createTime"].is_string());
  // A missing date is written as a null under its key instead of being left out.
  EXPECT_TRUE(out["updateTime"].is_null());
  // The input has 11 keys and the output 15: fields that were absent are written as well. Adding a
  // field to the JSON form of DictStatsVo changes this number.
  EXPECT_EQ(out.size(), 15u);
  // Groups are stricter than the statistics above: the same numeric date that DictStatsVo accepts
  // is refused here, as is text that is not a date.
  EXPECT_THROW(DictGroupVo::fromJson(json{{"id", "g"}, {"name", "n"}, {"createTime", 1700000000000}}), std::exception);
  EXPECT_THROW(DictGroupVo::fromJson(json{{"id", "g"}, {"name", "n"}, {"createTime", "not a date"}}), std::exception);

  // The children are added as 2, none, 1, so an implementation that kept the input order would
  // fail the check below. "top" stands before "root" to show that the name wins over the position.
  std::vector<DictGroupVo> groups;
  for (const auto& j : {json{{"id", "a"}, {"name", "top"}}, json{{"id", "r"}, {"name", "root"}, {"parentId", "a"}},
                        json{{"id", "c2"}, {"name", "二"}, {"parentId", "r"}, {"displayIndex", 2}},
                        json{{"id", "c0"}, {"name", "零"}, {"parentId", "r"}},
                        json{{"id", "c1"}, {"name", "一"}, {"parentId", "r"}, {"displayIndex", 1}}})
    groups.push_back(DictGroupVo::fromJson(j));
  // Stops the test on a null result, since the next line dereferences it.
  ASSERT_NE(dictGroupRoot(groups), nullptr);
  EXPECT_EQ(dictGroupRoot(groups)->id, "r");  // by name before the first without a parent
  std::vector<std::string> children;
  // Copies the ids out as strings, so no pointer to a group is held when the erase below changes
  // the vector.
  for (const auto* g : childGroupsOf(groups, "r")) children.push_back(g->id);
  // The group without a displayIndex comes first, ahead of 1 and 2.
  EXPECT_EQ(children, (std::vector<std::string>{"c0", "c1", "c2"}));
  // Removes "r", the group named root. The three children still name it as their parent, so "a" is
  // the only group left without a parentId and becomes the root.
  groups.erase(groups.begin() + 1);
  EXPECT_EQ(dictGroupRoot(groups)->id, "a");
}

}  // namespace

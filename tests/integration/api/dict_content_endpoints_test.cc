// The dictionary-content endpoints against the fake app server: what each sends and how its answer
// decodes.

#include <gtest/gtest.h>

#include "app/api/api.h"
#include "app/api/endpoints/dict_content_endpoints.h"
#include "tests/support/dict_res_sample.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::FakeReply;

// The session is built from the server, so the server is declared first: members are built in
// order of declaration and destroyed in reverse, which keeps the server alive for as long as the
// session.
class DictContentEndpointsTest : public testing::Test {
 protected:
  // Dereferences the shared client at each call, so it belongs inside a test body, where the
  // session member has already been built.
  DictContentEndpoints endpoints() { return DictContentEndpoints(*Api::client()); }
  test::FakeAppServer server;
  test::FakeServerSession session{server};
};

const json kBook = test::sampleDictRes({.words = 2})["dict"];

TEST_F(DictContentEndpointsTest, BookAndUserBaseDataAreQueriedByIdAndDecoded) {
  server.on("GET", "/getDictInfo.do", FakeReply::result(kBook));
  auto info = test::runUntilComplete(endpoints().getDictInfo("book 1"));
  // Comparing the whole list, not one value, also fails the test on an extra parameter. The space
  // in "book 1" must come back intact after the trip through the URL.
  EXPECT_EQ(server.lastRequest()->query, (std::vector<std::pair<std::string, std::string>>{{"dictId", "book 1"}}));
  ASSERT_TRUE(info.data);
  EXPECT_EQ(info.data->name, "样例词书");

  json steps = json::array({{{"userId", "u1"}, {"studyStep", "Ch2En"}, {"seq", 2}, {"state", "Active"},
                             {"createTime", "2024-05-01T08:00:00"}}});
  server.on("GET", "/getUserBaseData.do", FakeReply::result({{"rawDict", kBook}, {"studySteps", steps}}));
  auto base = test::runUntilComplete(endpoints().getUserBaseData("u1"));
  EXPECT_EQ(server.lastRequest()->queryValue("userId"), "u1");
  ASSERT_TRUE(base.data);
  // The answer carries rawDict but no masteredDict key, so the first is set and the second stays
  // empty without making the decoding fail.
  EXPECT_TRUE(base.data->rawDict);
  EXPECT_FALSE(base.data->masteredDict);
  EXPECT_EQ(base.data->studySteps->at(0).studyStep, "Ch2En");

  // A failure answer without data reaches the caller as such; a book that does not decode throws.
  server.on("GET", "/getDictInfo.do", FakeReply::failedResult("ERROR", "词典不存在"));
  auto failed = test::runUntilComplete(endpoints().getDictInfo("x"));
  EXPECT_FALSE(failed.success);
  EXPECT_FALSE(failed.data);
  // Works on a copy, since kBook is shared by the tests. Without ownerId the book is incomplete,
  // and the decoding error travels out of the task through runUntilComplete.
  json broken = kBook;
  broken.erase("ownerId");
  server.on("GET", "/getDictInfo.do", FakeReply::result(broken));
  EXPECT_THROW(test::runUntilComplete(endpoints().getDictInfo("x")), JsonDecodeError);
}

TEST_F(DictContentEndpointsTest, WordIdsArePagedWithAFixedLimit) {
  server.on("GET", "/api/getDictWordIds.do", FakeReply::result({{"wordIds", {"w1", "w2"}}, {"nextAfter", nullptr}}));
  auto page = test::runUntilComplete(endpoints().getDictWordIds("b1", ""));
  // The empty "after" of a first page is still sent as a parameter, and the limit of 5000 is added
  // by the endpoint, not by the caller.
  EXPECT_EQ(server.lastRequest()->query, (std::vector<std::pair<std::string, std::string>>{
                                             {"dictId", "b1"}, {"after", ""}, {"limit", "5000"}}));
  ASSERT_TRUE(page.data);
  EXPECT_EQ(page.data->json.at("wordIds"), json({"w1", "w2"}));
}

TEST_F(DictContentEndpointsTest, ContentByWordIdsPostsTheIdsAsAJsonArray) {
  const json data = test::sampleDictRes({.words = 2});
  server.on("POST", "/api/getDictContentByWordIds.do", FakeReply::result(data));
  auto res = test::runUntilComplete(endpoints().getDictContentByWordIds("b1", {"w0", "w\"1"}));
  const auto sent = *server.lastRequest();
  EXPECT_EQ(sent.formValue("dictId"), "b1");
  // The second id, w"1, holds a quote. It only survives parsing if the endpoint escapes it, which
  // joining the ids by hand would not do.
  EXPECT_EQ(json::parse(*sent.formValue("wordIds")), json({"w0", "w\"1"}));
  ASSERT_TRUE(res.data);
  EXPECT_EQ(res.data->words->size(), 2u);
  EXPECT_EQ(res.data->sentences->size(), 10u);

  server.on("POST", "/api/getFallbackWordsData.do", FakeReply::result({{"meaningItems", data["meaningItems"]}}));
  auto fallback = test::runUntilComplete(endpoints().getFallbackWordsData({"w0"}));
  // The fallback request carries the word ids alone: the exact comparison would fail if a dictId
  // were sent too.
  EXPECT_EQ(server.lastRequest()->formFields(),
            (std::vector<std::pair<std::string, std::string>>{{"wordIds", R"(["w0"])"}}));
  EXPECT_EQ(fallback.data->json.at("meaningItems").size(), 6u);
}

}  // namespace
}  // namespace vokra

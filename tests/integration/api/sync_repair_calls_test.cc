// The calls the repairs make, through the real endpoints, against the model of the app server: a
// book's word ids page by page, the content of some of its words, the learner's reserved books, the
// common dictionary's rows of some words, and the reachability probe.

#include <gtest/gtest.h>

#include <set>

#include "app/api/api.h"
#include "app/api/endpoints/dict_content_endpoints.h"
#include "app/api/endpoints/game_endpoints.h"
#include "tests/support/dict_res_sample.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::runUntilComplete;

std::vector<std::string> idsOf(const std::string& prefix, int n) {
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) ids.push_back(prefix + std::to_string(i));
  return ids;
}

template <class Row>
std::set<std::string> field(const std::optional<std::vector<Row>>& rows, std::string Row::*member) {
  std::set<std::string> out;
  if (rows)
    for (const auto& r : *rows) out.insert(r.*member);
  return out;
}

class RepairCalls : public testing::Test {
 protected:
  DictContentEndpoints content() { return DictContentEndpoints(*Api::client()); }
  test::FakeAppServer server;
  test::FakeServerSession session{server};
  test::FakeSyncServer model{server};
};

TEST_F(RepairCalls, WordIdPagesFollowTheCursorToTheLastPage) {
  constexpr int kPage = DictContentEndpoints::kWordIdsPageSize;
  struct Case {
    int words;
    int pages;
  };
  for (const Case c : {Case{0, 1}, Case{kPage, 1}, Case{kPage + 1, 2}, Case{2 * kPage + 3, 3}}) {
    SCOPED_TRACE(c.words);
    const auto ids = idsOf("w", c.words);
    model.setDictWordIds("b1", ids);
    server.clearRequests();
    std::vector<std::string> got;
    std::string after;
    int pages = 0;
    while (pages < 10) {
      const auto page = runUntilComplete(content().getDictWordIds("b1", after));
      ++pages;
      ASSERT_TRUE(page.success && page.data);
      const json& data = page.data->json;
      for (const auto& id : data.at("wordIds")) got.push_back(id.get<std::string>());
      const json next = data.value("nextAfter", json());
      if (next.is_null() || next.get<std::string>().empty()) break;
      // The cursor is the last id the page gave.
      EXPECT_EQ(next.get<std::string>(), got.back());
      after = next.get<std::string>();
    }
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(got, ids);
    for (const auto& r : server.requestsTo("/api/getDictWordIds.do")) EXPECT_EQ(r.queryValue("limit"), "5000");
  }
  // A book the server does not know has no words.
  const auto unknown = runUntilComplete(content().getDictWordIds("nope", ""));
  EXPECT_EQ(unknown.data->json.at("wordIds"), json::array());
}

TEST_F(RepairCalls, ContentByWordIdsHoldsOnlyTheAskedWordsOfThatBook) {
  model.setDictContent("b1", test::sampleDictRes({.words = 4}, "b1"));
  const auto res = runUntilComplete(content().getDictContentByWordIds("b1", {"w1", "w2"}));
  ASSERT_TRUE(res.success && res.data);
  const std::set<std::string> asked{"w1", "w2"};
  EXPECT_EQ(field(res.data->words, &WordDto::id), asked);
  EXPECT_EQ(field(res.data->dictWords, &DictWordDto::wordId), asked);
  EXPECT_EQ(field(res.data->meaningItems, &MeaningItemDto::wordId), asked);
  EXPECT_EQ(res.data->meaningItems->size(), 6u);
  // Sentences and synonyms belong to the asked words through their meanings (a synonym's wordId is
  // the other word), verb tenses through their word.
  EXPECT_EQ(field(res.data->sentences, &SentenceDto::meaningItemId), (std::set<std::string>{"w1-m0", "w2-m0"}));
  EXPECT_EQ(res.data->sentences->size(), 10u);
  EXPECT_EQ(field(res.data->synonyms, &SynonymDto::meaningItemId), (std::set<std::string>{"w1-m0", "w2-m0"}));
  EXPECT_EQ(field(res.data->verbTenses, &VerbTenseDto::id), (std::set<std::string>{"w1-t", "w2-t"}));
  EXPECT_EQ(field(res.data->images, &WordImageDto::wordId), asked);
  EXPECT_EQ(field(res.data->wordCoreImages, &WordCoreImageDto::wordId), asked);
  ASSERT_TRUE(res.data->dict);
  EXPECT_EQ(res.data->dict->id, "b1");

  // Another book, or a word the book lacks, gives no rows of these words.
  const auto other = runUntilComplete(content().getDictContentByWordIds("b2", {"w1"}));
  ASSERT_TRUE(other.success && other.data);
  EXPECT_TRUE(field(other.data->words, &WordDto::id).empty());
  const auto missing = runUntilComplete(content().getDictContentByWordIds("b1", {"w9"}));
  EXPECT_TRUE(field(missing.data->words, &WordDto::id).empty());

  // A scripted refusal reaches the caller once; then the model answers again.
  model.scriptNext("/api/getDictContentByWordIds.do", FakeReply::failedResult("ERROR", "词典不存在"));
  const auto refused = runUntilComplete(content().getDictContentByWordIds("b1", {"w1"}));
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.msg, "词典不存在");
  EXPECT_TRUE(runUntilComplete(content().getDictContentByWordIds("b1", {"w1"})).success);
}

TEST_F(RepairCalls, UserBaseDataIsTheLearnersOwn) {
  const json raw = test::sampleDictRes({.words = 1}, "raw-u1")["dict"];
  const json mastered = test::sampleDictRes({.words = 1}, "mastered-u1")["dict"];
  model.setUserBaseData("u1", {{"rawDict", raw}, {"masteredDict", mastered}});

  const auto mine = runUntilComplete(content().getUserBaseData("u1"));
  ASSERT_TRUE(mine.success && mine.data);
  ASSERT_TRUE(mine.data->rawDict && mine.data->masteredDict);
  EXPECT_EQ(mine.data->rawDict->id, "raw-u1");
  EXPECT_EQ(mine.data->masteredDict->id, "mastered-u1");

  // A learner the server holds nothing for has neither book.
  const auto other = runUntilComplete(content().getUserBaseData("u2"));
  ASSERT_TRUE(other.success && other.data);
  EXPECT_FALSE(other.data->rawDict);
  EXPECT_FALSE(other.data->masteredDict);
}

TEST_F(RepairCalls, FallbackDataHoldsTheThreeListsOfTheAskedWords) {
  model.setFallbackContent(test::sampleDictRes({.words = 3}, "common"));
  const auto r = runUntilComplete(content().getFallbackWordsData({"w2"}));
  ASSERT_TRUE(r.success && r.data);
  const json& data = r.data->json;
  std::set<std::string> parts;
  for (const auto& [key, _] : data.items()) parts.insert(key);
  EXPECT_EQ(parts, (std::set<std::string>{"dictWords", "meaningItems", "sentences"}));
  EXPECT_EQ(data.at("dictWords").size(), 1u);
  EXPECT_EQ(data.at("meaningItems").size(), 3u);
  EXPECT_EQ(data.at("sentences").size(), 5u);
  for (const char* part : {"dictWords", "meaningItems"})
    for (const auto& row : data.at(part)) EXPECT_EQ(row.at("wordId"), "w2") << part;
  for (const auto& row : data.at("sentences")) EXPECT_EQ(row.at("meaningItemId"), "w2-m0");

  const auto none = runUntilComplete(content().getFallbackWordsData({"w9"}));
  EXPECT_EQ(none.data->json.at("meaningItems"), json::array());
}

TEST_F(RepairCalls, TheProbeAnswersLikeTheGameHall) {
  // The probe's address is the game hall's: its answer must still read as one.
  const GameEndpoints game(*Api::client());
  const auto hall = runUntilComplete(game.getGameHallData());
  EXPECT_TRUE(hall.halls.empty());

  // Statuses below 500 say the server is there, others that it is not; scripted ones come once.
  for (const int status : {404, 503}) {
    SCOPED_TRACE(status);
    model.scriptNext("/getGameHallData.do", FakeReply::withStatus(status));
    try {
      runUntilComplete(game.getGameHallData());
      ADD_FAILURE() << "an error status was read as the game hall";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status(), status);
    }
  }
  EXPECT_NO_THROW(runUntilComplete(game.getGameHallData()));
}

}  // namespace
}  // namespace vokra

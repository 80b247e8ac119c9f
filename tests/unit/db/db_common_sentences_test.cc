// How common-dictionary meanings score against a meaning's part of speech and text, and how their
// sentences are ordered.

#include <gtest/gtest.h>

#include "app/db/ext/common_sentences.h"

namespace vokra {
namespace {

// All meanings share one word and one dictionary, so scores and order can depend only on the part
// of speech, the text and the popularity.
MeaningItem meaning(std::string id, std::string ciXing, std::string text, std::int64_t popularity = 0) {
  return MeaningItem{.id = std::move(id), .wordId = "w", .dictId = "0", .ciXing = std::move(ciXing),
                     .meaning = std::move(text), .popularity = popularity};
}

// Hand counts are votes for and foot counts votes against; their difference is what the ordering
// compares.
Sentence sentence(std::string id, std::string meaningId, std::int64_t hand, std::int64_t foot) {
  return Sentence{.id = std::move(id), .handCount = hand, .footCount = foot, .meaningItemId = std::move(meaningId)};
}

TEST(CommonSentences, MeaningScores) {
  struct Case {
    const char* name;
    const char* ciXing;
    const char* text;
    std::optional<std::string> pos, hint;
    int score;
  };
  // Equal texts score 50 and one text inside the other 30. Otherwise each character of the hint
  // that occurs in the meaning scores 1, so 果汁果 against 水果 gives 2. A matching part of speech adds
  // 20, which makes 70 with an equal text.
  const Case cases[] = {
      {"equal meaning", "n.", "苹果", std::nullopt, "苹果", 50},
      {"case and blanks ignored", "n.", " Apple ", std::nullopt, "apple", 50},
      {"the meaning contains the hint", "n.", "苹果树", std::nullopt, "苹果", 30},
      {"the hint contains the meaning", "n.", "果", std::nullopt, "苹果", 30},
      {"one shared character", "n.", "水果", std::nullopt, "苹果", 1},
      {"each occurrence in the hint counts", "n.", "水果", std::nullopt, "果汁果", 2},
      {"nothing shared", "n.", "香蕉", std::nullopt, "苹果", 0},
      {"an empty meaning matches no hint", "n.", "", std::nullopt, "苹果", 0},
      {"part of speech without dots, any case", "N", "x", "n.", std::nullopt, 20},
      {"part of speech blanks trimmed", " adj. ", "x", "ADJ", std::nullopt, 20},
      {"another part of speech", "v.", "x", "n.", std::nullopt, 0},
      {"a hint of only dots", "", "x", "..", std::nullopt, 0},
      {"both add up", "n.", "苹果", "n", "苹果", 70},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(commonMeaningScore(meaning("m", k.ciXing, k.text), k.pos, k.hint), k.score);
  }
}

std::vector<std::string> idsOf(const std::vector<MeaningItem>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

TEST(CommonSentences, RankingKeepsPopularityOrderForEqualScoresAndWithoutHints) {
  // The popularity numbers run from 1 to 4, and the lower number comes first.
  const std::vector<MeaningItem> byPopularity = {meaning("fruit", "n.", "水果", 1), meaning("tree", "n.", "苹果树", 2),
                                                 meaning("juice", "n.", "果汁", 3), meaning("apple", "n.", "苹果", 4)};
  using Ids = std::vector<std::string>;
  EXPECT_EQ(idsOf(rankCommonMeanings(byPopularity, std::nullopt, std::nullopt)), (Ids{"fruit", "tree", "juice", "apple"}));
  // Empty hints behave like absent ones and leave the order to popularity.
  EXPECT_EQ(idsOf(rankCommonMeanings(byPopularity, "", "")), (Ids{"fruit", "tree", "juice", "apple"}));
  // The scores are 50 for apple, 30 for tree and 1 each for fruit and juice, which share one
  // character with the hint. Fruit precedes juice because its popularity number is 1 against 3.
  EXPECT_EQ(idsOf(rankCommonMeanings(byPopularity, std::nullopt, "苹果")), (Ids{"apple", "tree", "fruit", "juice"}));
  // Given out of popularity order, equal scores still come by popularity.
  std::vector<MeaningItem> shuffled = {byPopularity[3], byPopularity[2], byPopularity[0], byPopularity[1]};
  // Each meaning scores 20 here for its part of speech, so the tie is settled by popularity and
  // not by the input order.
  EXPECT_EQ(idsOf(rankCommonMeanings(shuffled, "n", std::nullopt)), (Ids{"fruit", "tree", "juice", "apple"}));
}

TEST(CommonSentences, SentencesComeByMeaningRankThenNetVotesThenId) {
  const std::vector<MeaningItem> ranked = {meaning("first", "n.", "a"), meaning("second", "n.", "b")};
  // Under the first meaning the net votes are 4 for a (5 minus 1) and d, and 3 for b and c, with
  // ties going by id. Sentence z comes after them in spite of its 100 votes, because its meaning
  // ranks second. Sentence u names a meaning outside the ranking and goes last.
  auto ordered = orderBySentenceRank({sentence("z", "second", 100, 0), sentence("u", "unknown", 50, 0),
                                      sentence("b", "first", 3, 0), sentence("a", "first", 5, 1),
                                      sentence("d", "first", 4, 0), sentence("c", "first", 3, 0)},
                                     ranked);
  std::vector<std::string> ids;
  for (const auto& s : ordered) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "d", "b", "c", "z", "u"}));
}

}  // namespace
}  // namespace vokra

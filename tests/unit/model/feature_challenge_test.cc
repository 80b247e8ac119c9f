// The feature tip catalogue: 43 rows in their fixed order, whole questions, and the categories the
// handbook filters by, in order of first appearance.

#include "app/model/feature_challenge.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vokra {
namespace {

TEST(FeatureChallengeCatalogue, HoldsTheRowsInOrderWithUniqueIdsAndWholeQuestions) {
  // Asserted, because the pinned positions below reach index 42 and would read past the end of a
  // shorter table.
  ASSERT_EQ(featureChallenges.size(), 43u);
  // A sample of positions spread over the table, so that inserting, removing or moving a row shows
  // up at the first pinned row it shifts.
  const std::vector<std::pair<std::size_t, std::string_view>> pinned{
      {0, "tip_ai_assistant"},       {1, "tip_voice_asr"},          {5, "tip_pet_daily_diet"},
      {9, "tip_walkman_entries"},    {15, "tip_meaning_limit"},     {17, "tip_learning_pipeline"},
      {24, "tip_feed_pet"},          {25, "tip_daka_rate"},         {36, "tip_remove_book_word_handling"},
      {37, "tip_pet_talents"},       {39, "tip_brick_stack_pressure"}, {42, "tip_slide_first_action"}};
  for (const auto& [pos, id] : pinned) EXPECT_EQ(featureChallenges[pos].id, id) << pos;

  std::set<std::string_view> ids;
  for (const auto& c : featureChallenges) {
    SCOPED_TRACE(std::string(c.id));
    // The insertion reports false when the id is already in the set.
    EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id";
    EXPECT_EQ(c.id.substr(0, 4), "tip_");
    EXPECT_FALSE(c.title.empty());
    EXPECT_FALSE(c.question.empty());
    EXPECT_FALSE(c.explanation.empty());
    for (const auto& o : c.options) EXPECT_FALSE(o.empty());
    // A set drops repeats, so three entries mean that no two options read the same.
    EXPECT_EQ(std::set<std::string_view>(c.options.begin(), c.options.end()).size(), 3u) << "options differ";
    // The right answer is the first option in every row but the voice one, where it is the second.
    // A new row with another index has to be added here.
    EXPECT_EQ(c.correctIndex, c.id == "tip_voice_asr" ? 1 : 0);
    // Compares addresses: the lookup must return the catalogue's own row, not a copy of it.
    EXPECT_EQ(findFeatureChallenge(c.id), &c);
  }
  EXPECT_EQ(findFeatureChallenge("tip_missing"), nullptr);
}

TEST(FeatureChallengeCatalogue, NineCategoriesInOrderOfFirstAppearance) {
  std::vector<std::string_view> seen;
  // A linear search keeps the categories in the order they first appear, which a sorted set would
  // lose. The list is then compared with the fixed expected order, and so is the separate category
  // table, so a new category must be added to both.
  for (const auto& c : featureChallenges)
    if (std::find(seen.begin(), seen.end(), c.category) == seen.end()) seen.push_back(c.category);
  const std::vector<std::string_view> expected{"功能技巧", "学习操作", "陪伴宠物", "随身听", "常用设置",
                                               "学习规划", "词书功能", "数据指标", "趣味彩蛋"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(std::vector<std::string_view>(featureChallengeCategories.begin(), featureChallengeCategories.end()),
            expected);
}

TEST(FeatureChallengeCatalogue, TheGivenRowsAreWordForWord) {
  const auto& ai = featureChallenges[0];
  EXPECT_EQ(ai.title, "单词详情页 AI 助教");
  // Option 0 is the correct answer of this row, and option 1 is that of the voice row below.
  EXPECT_EQ(ai.options[0], "切换到顶部的「AI 助教」Tab 即可提问");
  const auto& voice = featureChallenges[1];
  EXPECT_EQ(voice.options[1], "直接开口说出答案（中文释义或英文单词）");
  EXPECT_EQ(voice.explanation, "背单词时直接开口说出答案，无需手动点按。不方便开口时，把答题方式切到「写」即可。");
  const auto& diet = featureChallenges[5];
  EXPECT_EQ(diet.question, "首页陪伴的小馋宝，一天的正常饭量是几颗智慧果？");
  EXPECT_EQ(diet.explanation, "小馋宝一天吃两颗智慧果。当天完成学习会攒够 3 颗并吃掉 2 颗，第二天醒来背篓剩 1 颗。");
}

}  // namespace
}  // namespace vokra

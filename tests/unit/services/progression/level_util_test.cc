/*
 * Checks a fixed table of 18 levels and what is read from it. A word count is looked up to find
 * its level, and the level and count together give one to five stars; the value object must carry
 * that same level's fields. Input beyond either end is expected to settle on the nearest level or
 * star count instead of failing.
 */
#include "app/services/progression/level_util.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vokra {
namespace {

TEST(LevelUtilTest, ACountFindsItsLevelAndStars) {
  struct Case {
    std::int64_t count;
    int level;
    int stars;
  };
  // The pairs 7/8 and 9999/10000 straddle level edges. 10000 is the first count of level 17 yet
  // has five stars, so the last level does not climb from one, and 1000000000 stays there although
  // it exceeds the table's last maxWords.
  const Case cases[] = {{0, 0, 1},   {4, 0, 3},    {7, 0, 5},     {8, 1, 1},          {240, 6, 3}, {299, 6, 5},
                        {9999, 16, 5}, {10000, 17, 5}, {1000000000, 17, 5}, {-3, 0, 1}, {45, 3, 1},  {79, 3, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const Level& l = LevelUtil::levelOfCount(c.count);
    EXPECT_EQ(l.index, c.level);
    EXPECT_EQ(LevelUtil::getStarsInLevel(l, c.count), c.stars);
  }
  // Below its level's minimum a count has one star.
  EXPECT_EQ(LevelUtil::getStarsInLevel(LevelUtil::getTitle(6), 10), 1);
}

TEST(LevelUtilTest, TheTableIsContiguousAndComplete) {
  const auto levels = LevelUtil::levels();
  // Stops here on a shorter table, before levels[7] and back() are read below.
  ASSERT_EQ(levels.size(), 18u);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(levels[i].index, static_cast<int>(i));
    EXPECT_EQ(levels[i].quotes.size(), 5u);
    if (i + 1 < levels.size()) EXPECT_EQ(levels[i].maxWords + 1, levels[i + 1].minWords);
  }
  EXPECT_EQ(levels.back().maxWords, 99999999);
  EXPECT_EQ(levels[7].quotes[0], "也别太努力, 否则会有黑眼圈。");  // the ASCII comma is part of the motto
}

TEST(LevelUtilTest, TheValueObjectCarriesTheLevel) {
  const LevelVo vo = LevelUtil::getLevelVoByWordCount(45);
  EXPECT_EQ(vo.id, "3");
  EXPECT_EQ(vo.level, 3);
  EXPECT_EQ(vo.name, "皮皮虾");
  EXPECT_EQ(vo.figure, "🦐");
  EXPECT_EQ(vo.minScore, 45);
  EXPECT_EQ(vo.maxScore, 79);
  EXPECT_EQ(vo.style, "color:black;");
}

TEST(LevelUtilTest, StarsTextAndTitlesClamp) {
  EXPECT_EQ(LevelUtil::starsText(-2), "☆☆☆☆☆");
  EXPECT_EQ(LevelUtil::starsText(3), "★★★☆☆");
  EXPECT_EQ(LevelUtil::starsText(9), "★★★★★");
  EXPECT_EQ(LevelUtil::getTitle(-1).index, 0);
  EXPECT_EQ(LevelUtil::getTitle(18).index, 17);
  const auto& quotes = LevelUtil::getTitle(3).quotes;
  for (int i = 0; i < 20; ++i) {
    const std::string q = LevelUtil::getTitleQuote(3);
    EXPECT_NE(std::find(quotes.begin(), quotes.end(), q), quotes.end()) << q;
  }
}

}  // namespace
}  // namespace vokra

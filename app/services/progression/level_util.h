#pragma once
// The eighteen levels a learner climbs by mastered words (0 to 17, an animal each) and the stars
// inside a level: each level's span up to the next level's minimum is cut into five equal fifths.
// Pure functions over a constant table.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/vo/user_vo.h"

namespace vokra {

struct Level {
  std::string_view name;
  std::string_view emoji;
  std::vector<std::string_view> quotes;  // five mottoes spoken by the animal
  std::uint32_t color = 0;               // ARGB, the level's theme colour
  int index = 0;                         // equals the position in the table
  std::int64_t minWords = 0;
  std::int64_t maxWords = 0;
  std::string_view cssStyle;  // the `style` of the level's LevelVo
};

class LevelUtil {
 public:
  static constexpr int kLevelCount = 18;
  static constexpr int kTopIndex = kLevelCount - 1;

  static std::span<const Level> levels();
  // The highest level whose minimum is at most `count`; level 0 for a negative count.
  static const Level& levelOfCount(std::int64_t count);
  static LevelVo getLevelVoByWordCount(std::int64_t count);
  // 1..5; always 5 in the last level.
  static int getStarsInLevel(const Level& level, std::int64_t count);
  // Five characters: the clamped count of "★" then "☆".
  static std::string starsText(int stars);
  // The level of an index clamped to 0..17.
  static const Level& getTitle(int index);
  // One motto of that level, picked at random on every call; "" for a level without mottoes.
  static std::string getTitleQuote(int index);
};

}  // namespace vokra

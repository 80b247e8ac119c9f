#pragma once
// What a check-in poster shows of the learner.

#include <cstdint>
#include <string>

namespace vokra {

struct PosterData {
  std::string name;
  std::int64_t streakDays = 0;
  std::int64_t wordsPerDay = 0;
  std::int64_t dakaRatioPercent = 0;
  std::int64_t masteredWords = 0;
  std::string dateText;  // "YYYY.MM.DD"

  bool operator==(const PosterData&) const = default;
};

}  // namespace vokra

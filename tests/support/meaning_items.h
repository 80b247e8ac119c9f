#pragma once
// A meaning item as stored in a book, for tests of meaning matching and rendering.

#include <cstdint>
#include <optional>
#include <string>

#include "app/api/vo/word_vo.h"

namespace vokra::test {

inline MeaningItemVo meaningItem(std::optional<std::string> ciXing, std::optional<std::string> meaning,
                                 std::optional<std::int64_t> popularity = std::nullopt) {
  MeaningItemVo m;
  m.ciXing = std::move(ciXing);
  m.meaning = std::move(meaning);
  m.popularityPercent = popularity;
  return m;
}

}  // namespace vokra::test

#pragma once
// Meaning items and words as stored in a book, for tests of meaning matching and rendering.

#include <cstdint>
#include <memory>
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

// A word with only its id and spelling.
inline std::shared_ptr<WordVo> wordOf(std::optional<std::string> id, const std::string& spell) {
  auto w = std::make_shared<WordVo>();
  w->id = std::move(id);
  w->spell = spell;
  return w;
}

}  // namespace vokra::test

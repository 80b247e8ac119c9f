#pragma once
// One entry per part of speech for the word lookup card: meanings of the same part of speech are
// merged, their pieces kept once, in first-seen order.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokra::meaning {

// Trimmed, with trailing ; ； , ， 。 removed one by one (trimming after each); absent gives "".
std::string normalizeCiXing(const std::optional<std::string>& ciXing);

// The meanings `earlier` and `later` as one text: parts (split at ; | ；) in first-seen order, each
// part's pieces (split at ， | ,) trimmed, without empty or already used pieces, joined by "，",
// parts joined by "；".
std::string mergeMeaningTexts(std::string_view earlier, std::string_view later);

// Items with the fields `ciXing` and `meaning` (optional texts) and `synonyms` (an optional list of
// values that compare equal when they are the same synonym). An item whose part of speech was seen
// before is merged with the latest such item: the merged one (part of speech normalised, meanings
// and synonyms of both, nothing else) moves to the end.
template <class Item>
std::vector<Item> mergeMeaningItems(const std::vector<Item>& items) {
  std::vector<Item> result;
  for (const Item& item : items) {
    const std::string key = normalizeCiXing(item.ciXing);
    auto earlier = std::find_if(result.rbegin(), result.rend(),
                                [&](const Item& r) { return normalizeCiXing(r.ciXing) == key; });
    if (earlier == result.rend()) {
      result.push_back(item);
      continue;
    }
    Item merged{};
    merged.ciXing = key;
    merged.meaning = mergeMeaningTexts(earlier->meaning.value_or(""), item.meaning.value_or(""));
    if (earlier->synonyms || item.synonyms) {
      auto& list = merged.synonyms.emplace();
      const Item& first = *earlier;
      for (const Item* from : {&first, &item}) {
        if (!from->synonyms) continue;
        for (const auto& s : *from->synonyms) {
          if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
        }
      }
    }
    result.erase(std::next(earlier).base());
    result.push_back(std::move(merged));
  }
  return result;
}

}  // namespace vokra::meaning

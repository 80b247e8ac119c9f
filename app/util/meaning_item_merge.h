#pragma once
// One entry per part of speech for the word lookup card: meaning items of the same part of speech
// are merged, their pieces kept once, in first-seen order. (The word domain's folding of meanings from
// several books is app/util/meaning_merge.h.)

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/util/meaning_merge.h"

namespace vokra::meaning {

namespace detail {
// Synonym records are the same synonym when they name the same word; plain values when equal.
template <class S>
bool sameSynonym(const S& a, const S& b) {
  if constexpr (requires { a.spell; a.wordId; }) {
    return a.spell == b.spell && a.wordId == b.wordId;
  } else {
    return a == b;
  }
}
}  // namespace detail

// The part of speech as vokra::normalizeCiXing reads it.
inline std::string normalizeCiXing(const std::optional<std::string>& ciXing) {
  return vokra::normalizeCiXing(ciXing ? std::optional<std::string_view>(*ciXing) : std::nullopt);
}

// The meanings `earlier` and `later` as one text: parts (split at ; | ；) in first-seen order, each
// part's pieces (split at ， | ,) trimmed, without empty or already used pieces, joined by "，",
// parts joined by "；".
std::string mergeMeaningTexts(std::string_view earlier, std::string_view later);

// Items with the fields `ciXing` and `meaning` (optional texts) and `synonyms` (an optional list of
// synonyms). An item whose part of speech was seen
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
          if (std::none_of(list.begin(), list.end(), [&](const auto& o) { return detail::sameSynonym(o, s); })) {
            list.push_back(s);
          }
        }
      }
    }
    result.erase(std::next(earlier).base());
    result.push_back(std::move(merged));
  }
  return result;
}

}  // namespace vokra::meaning

#pragma once
// The phonetic a word shows: the learner's accent first, then the general one, then the other accent
// (marked as a fallback).

#include <optional>
#include <string>
#include <type_traits>

namespace vokra {

struct WordPronounce {
  std::string phonetic;
  std::string label;  // "美", "英" or empty for the general phonetic
  bool isFallback = false;
  bool operator==(const WordPronounce&) const = default;
};

WordPronounce wordPronounceWithAccent(const std::optional<std::string>& americaPronounce,
                                      const std::optional<std::string>& pronounce,
                                      const std::optional<std::string>& britishPronounce);

namespace detail {
template <typename T>
std::optional<std::decay_t<T>> pronounceOf(const std::optional<T>& v) {
  return v;
}
template <typename T>
std::optional<T> pronounceOf(const T& v) {
  return v;
}
}  // namespace detail

template <typename Word>
WordPronounce wordPronounceWithAccent(const Word& word) {
  return wordPronounceWithAccent(detail::pronounceOf(word.americaPronounce), detail::pronounceOf(word.pronounce),
                                 detail::pronounceOf(word.britishPronounce));
}

template <typename Word>
std::string wordDefaultPronounce(const Word& word) {
  return wordPronounceWithAccent(word).phonetic;
}

}  // namespace vokra

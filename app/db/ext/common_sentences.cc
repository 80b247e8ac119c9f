/*
 * Scores dictionary meanings against a part of speech and a meaning text, sorts them by that
 * score, and orders sentences by where their meaning landed. The ranked list from the first sort
 * is meant as input to the second, which uses only the position of each meaning id. Both sorts
 * take their vector by value and return it, so a caller that moves its list in avoids a copy.
 */
#include "app/db/ext/common_sentences.h"

#include <glib.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "app/util/text.h"

namespace vokra {

namespace {

// Dots go before trimming, so "N. " and "n" compare equal; blanks inside the text stay.
std::string normalisedPartOfSpeech(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '.') out += c;
  }
  return text::toLower(text::trim(out));
}

std::string normalisedMeaning(std::string_view text) { return text::toLower(text::trim(text)); }

std::vector<gunichar> codePoints(const std::string& text) {
  // Stepping by lead byte needs well-formed UTF-8; a truncated last character could carry the
  // pointer past the terminator.
  const std::string valid = text::validUtf8(text);
  std::vector<gunichar> out;
  for (const char* p = valid.c_str(); *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
  return out;
}

int meaningScore(const std::string& hint, const std::string& meaning) {
  if (hint.empty()) return 0;
  if (hint == meaning) return 50;
  // An empty meaning is contained in every hint but matches none of it.
  if (!meaning.empty() && (text::contains(meaning, hint) || text::contains(hint, meaning))) return 30;
  const auto inMeaning = codePoints(meaning);
  const std::set<gunichar> present(inMeaning.begin(), inMeaning.end());
  int score = 0;
  // Repeats in the hint count each time: hint "abca" against meaning "xaz" scores 2, one for each
  // "a".
  for (gunichar c : codePoints(hint)) score += present.count(c) ? 1 : 0;
  return score;
}

bool hasText(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

int commonMeaningScore(const MeaningItem& meaning, const std::optional<std::string>& partOfSpeechHint,
                       const std::optional<std::string>& meaningHint) {
  int score = 0;
  if (partOfSpeechHint) {
    const std::string pos = normalisedPartOfSpeech(*partOfSpeechHint);
    // A hint of only dots or blanks normalises to empty and must not earn points by equalling an
    // empty part of speech.
    if (!pos.empty() && pos == normalisedPartOfSpeech(meaning.ciXing)) score += 20;
  }
  return score + meaningScore(normalisedMeaning(meaningHint.value_or("")), normalisedMeaning(meaning.meaning));
}

std::vector<MeaningItem> rankCommonMeanings(std::vector<MeaningItem> meanings,
                                            const std::optional<std::string>& partOfSpeechHint,
                                            const std::optional<std::string>& meaningHint) {
  if (!hasText(partOfSpeechHint) && !hasText(meaningHint)) return meanings;
  std::vector<std::pair<int, MeaningItem>> scored;
  scored.reserve(meanings.size());
  for (auto& m : meanings) {
    const int score = commonMeaningScore(m, partOfSpeechHint, meaningHint);
    // The score is taken on its own line first, because the move empties `m`.
    scored.emplace_back(score, std::move(m));
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second.popularity < b.second.popularity;
  });
  std::vector<MeaningItem> out;
  out.reserve(scored.size());
  for (auto& [score, m] : scored) out.push_back(std::move(m));
  return out;
}

std::vector<Sentence> orderBySentenceRank(std::vector<Sentence> sentences, const std::vector<MeaningItem>& rankedMeanings) {
  constexpr std::size_t kUnranked = 999;
  std::unordered_map<std::string, std::size_t> rank;
  // For a repeated meaning id, emplace keeps the earlier and therefore better position.
  for (std::size_t i = 0; i < rankedMeanings.size(); ++i) rank.emplace(rankedMeanings[i].id, i);
  auto rankOf = [&](const Sentence& s) {
    auto it = rank.find(s.meaningItemId);
    return it == rank.end() ? kUnranked : it->second;
  };
  std::stable_sort(sentences.begin(), sentences.end(), [&](const Sentence& a, const Sentence& b) {
    if (rankOf(a) != rankOf(b)) return rankOf(a) < rankOf(b);
    // Net votes decide within one meaning: 5 up and 1 down (4) comes before 9 up and 6 down (3).
    const std::int64_t netA = a.handCount - a.footCount, netB = b.handCount - b.footCount;
    if (netA != netB) return netA > netB;
    return a.id < b.id;
  });
  return sentences;
}

}  // namespace vokra

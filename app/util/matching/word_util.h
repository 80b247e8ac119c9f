#pragma once
// Which of a word's meanings a Chinese answer names, and the core-keyword checks of sentence
// translations.
//
// A word's meanings are its merged meaning items (one per part of speech, in order); each item's text
// such as "工资；薪水" splits on semicolons into meaning parts, addressed by (item index, part index)
// over the non-empty pieces. A part wholly in brackets ("（口语）", "[复数]") is a usage note: never
// counted, never required. The matcher takes plain texts so that every owner of a word (study session,
// word lists) can call it; the per-word state it fills is the caller's.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/util/pinyin/pinyin.h"
#include "engine/async/task.h"

namespace vokra {

// (merged item index, part index)
using MeaningPartAddress = std::pair<int, int>;

struct MeaningMatchResult {
  int totalCount = 0;     // parts of the word that count
  int matchedCount = 0;   // parts named so far, this call included
  int newMatchCount = 0;  // parts this call named first

  bool operator==(const MeaningMatchResult&) const = default;
  std::size_t hashCode() const;
  std::string toString() const;
};

// The non-empty pieces of a meaning text between ";" and "；" (not trimmed).
std::vector<std::string> splitMeaning2Parts(std::string_view meaning);
bool isWhollyBracketed(std::string_view part);
// `meanings`: the meaning texts of the word's merged items, in order ("" for an item without one).
int countMeaningParts(const std::vector<std::string>& meanings);

// Matches the answers against every counted part not yet in `matchedMeaningParts`, appending each part
// an answer names. `spelling` is for the log. `pinyinCache` (may be null) is the word's reading cache.
// `strict` for dictation: each part must be covered by a same-length stretch of an answer.
MeaningMatchResult matchInputChineseWithMeaningItems(std::string_view spelling, const std::vector<std::string>& meanings,
                                                     std::vector<MeaningPartAddress>& matchedMeaningParts,
                                                     PinyinCache* pinyinCache, const std::vector<std::string>& inputs,
                                                     bool strict = false);

// Whether the answers name any counted part; no cache, no state.
bool chineseInputMatchesAnyMeaning(const std::vector<std::string>& meanings, const std::vector<std::string>& inputs,
                                   bool strict);

// The trimmed, non-empty insides of the reference's <b>…</b> marks (any case), in order.
std::vector<std::string> sentenceKeywords(std::string_view reference);

// A Chinese translation keeps the sentence's core: it names a marked keyword, or else one of the word's
// meanings; with neither marked keywords nor meanings there is nothing to miss.
bool isChineseSentenceCoreKeywordsMatched(std::string_view answer, std::string_view reference,
                                          const std::vector<std::string>& meanings, PinyinCache* cache);

// An English translation keeps every word of the marked keywords (or, without marks, of the word's
// spelling): each equals an answer word or sounds at least 75 alike.
Task<bool> isEnglishSentenceCoreKeywordsMatched(std::string answer, std::string reference, std::string spelling);

// Lower-cased words of an English text: runs of letters, digits and apostrophes; "a" and "i" stay,
// "s", "'s" and other one-letter pieces go.
std::vector<std::string> englishKeywordWords(std::string_view text);

}  // namespace vokra

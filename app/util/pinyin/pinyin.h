#pragma once
// Whether a Chinese answer contains an expected Chinese phrase by sound.
//
// Typed, handwritten and recognised answers all bring wrong characters that sound right (homophones,
// z/zh, n/l, a syllable heard twice). Every character becomes its Mandarin syllables, syllables are
// compared with graded tables (pinyin_syllable.h), and windows of the answer are aligned against each
// comma-separated unit of the expected part. Only CJK characters (U+4E00–U+9FA5) and commas take part,
// so an answer typed as pinyin letters matches nothing. Bracketed notes of the expected part are
// never required.
//
// Readings are computed once: per character in a process-wide cache, per expected text in the
// caller's per-word cache, per search text in a process-wide cache. Everything runs on one thread.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/util/pinyin/pinyin_syllable.h"

namespace vokra {

// The caller's per-word cache: text → one entry per character, that character's parsed readings.
using PinyinCache = std::unordered_map<std::string, std::vector<std::vector<PinyinParser>>>;

// The readings of one character, most common first. Throws std::runtime_error when the converter's
// dictionary cannot be read.
std::vector<std::string> hanziToPinyin(std::string_view character);

// Loads the converter's dictionary ahead of the first match, timing it; never throws.
void prewarmPinyin();

// Whether the answer contains `expectedPart` (one meaning part, already split on semicolons) by sound.
// `strict`: each unit must be covered by a stretch of the answer of its own length, syllable by
// syllable (dictation), instead of the tolerant alignment. `cache` may be null. Never throws.
bool fuzzyChineseContains(std::string_view input, std::string_view expectedPart, PinyinCache* cache,
                          bool strict = false);
// True when any of the answers does; false for none.
bool fuzzyChineseContains(const std::vector<std::string>& inputs, std::string_view expectedPart, PinyinCache* cache,
                          bool strict = false);

// The alignment score (0..1) of one answer window against one expected unit, both CJK text, before the
// length thresholds and the collapse of repeated characters.
double pinyinAlignmentScore(std::string_view window, std::string_view unit, PinyinCache* cache);

// Pinyin forms of a name for the book search, lower-case: syllables joined ("gongzi") and their
// initials ("gz"). Empty when the converter fails.
struct SearchPinyin {
  std::string full;
  std::string initials;
  bool operator==(const SearchPinyin&) const = default;
};
SearchPinyin toSearchPinyin(std::string_view text);

// A name's syllables for the book search: per character its distinct readings without tone, most
// common first; a character without readings stands for itself. Blanks are left out.
using SearchSyllables = std::vector<std::vector<std::string>>;
// Computed once per lower-cased text; empty when the converter fails.
const SearchSyllables& searchSyllablesOf(std::string_view text);
// Whether `letters` occur in the syllables joined, or in their initials, under some reading of each
// character: 长难句 is found by "cnj" and "changnanju" as well as "znj". The letters are matched
// across characters without trying each combination, so a name of many polyphonic characters costs
// no more than its length times its readings.
bool searchSyllablesContain(const SearchSyllables& syllables, std::string_view letters);

}  // namespace vokra

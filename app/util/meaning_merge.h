#pragma once
// Folding a word's meanings from several books into one entry per part of speech: repeated parts are
// dropped, each remaining part keeps the weight of the meaning it first came from, "vt." and "vi."
// with the same text fold into "v.", and an entry without part of speech that says nothing new goes.
// Also the short multi-line text shown for the folded meanings. Works on texts only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokra {

// One meaning as stored: part of speech, text whose parts are separated by ";" or "；" (and inside a
// part by ",", "，" or "、"), and its weight in percent.
struct MeaningText {
  std::optional<std::string> ciXing;
  std::optional<std::string> meaning;
  std::optional<std::int64_t> popularityPercent;
};

struct MergedMeaningPart {
  std::string text;
  std::optional<std::int64_t> popularityPercent;  // of the meaning the part first came from
};

struct MergedMeaning {
  std::string ciXing;   // normalised; empty for meanings without part of speech
  std::string meaning;  // the distinct parts, each followed by "；"
  std::optional<std::int64_t> popularityPercent;  // the largest weight of the group
  std::vector<MergedMeaningPart> parts;
};

// Trimmed, without trailing ";", "；", ",", "，" or "。" (a plain "." stays: "n." is a label).
std::string normalizeCiXing(std::optional<std::string_view> ciXing);

// Groups by normalised part of speech in order of first occurrence and merges each group.
std::vector<MergedMeaning> mergeMeanings(const std::vector<MeaningText>& meanings);

// One line per merged meaning: "<ciXing> <meaning>" with the separators tidied; no final line break.
std::string meaningDisplayText(const std::vector<MergedMeaning>& merged);

}  // namespace vokra

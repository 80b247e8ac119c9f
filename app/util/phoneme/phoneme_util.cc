/*
 * Scores from 0 to 100 how alike two English texts sound. similarity fetches the variants of both
 * texts from the dictionary and hands them to similarityOf, which compares phonemes where it has
 * them, a spelling-based guess for one side that lacks them, and plain spelling when both do. The
 * phoneme comparison is a weighted edit distance in which near sounds are cheap to swap and weak
 * sounds cheap to drop. Penalties for differing word, syllable and phoneme counts then lower the
 * score. The dictionary in use is shared process-wide state, either installed by a caller or
 * created on first use.
 */
#include "app/util/phoneme/phoneme_util.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <unordered_map>

#include "app/util/logger.h"
#include "app/util/matching/edit_distance.h"
#include "app/util/scheduler.h"
#include "app/util/text.h"
#include "engine/binding.h"

namespace vokra {

namespace {

// Not owned: whoever installs a dictionary must keep it alive until it is replaced or reset to
// null.
PhonemeDictionary* installedDictionary = nullptr;

std::string withoutDigits(std::string_view p) {
  std::string out;
  for (char c : p)
    if (c < '0' || c > '9') out.push_back(c);
  return out;
}

// Bit g is set when the phoneme belongs to group g of near sounds.
std::uint32_t nearGroups(const std::string& p) {
  // Built once on first use. Groups overlap and nearness is not transitive: B is near P and near
  // V, but P and V share no group. A mask has 32 bits, so there can be at most 32 groups. Keys
  // carry no stress digits.
  static const std::unordered_map<std::string, std::uint32_t> masks = [] {
    const std::vector<std::vector<const char*>> groups = {
        {"V", "L", "B", "F", "W"}, {"L", "R", "ER"}, {"B", "P"}, {"D", "T"}, {"G", "K"}, {"S", "Z"},
        {"T", "CH", "SH"}, {"D", "JH"}, {"CH", "JH"}, {"JH", "R"}, {"IY", "IH", "Y"}, {"EY", "EH", "AE", "@"},
        {"AA", "AH", "AO"}, {"UH", "UW", "W"}, {"OW", "OY", "AO"}, {"M", "N", "NG"}, {"Y", "@"}, {"W", "@"},
        {"R", "@"}, {"L", "@"}, {"ER", "@"}, {"AH", "@"}, {"TH", "S", "T", "F"}, {"DH", "Z", "D", "V"},
        {"F", "HH"}, {"OW", "UW"}};
    std::unordered_map<std::string, std::uint32_t> m;
    for (std::size_t g = 0; g < groups.size(); ++g)
      for (const char* p : groups[g]) m[p] |= 1u << g;
    return m;
  }();
  const auto it = masks.find(p);
  return it == masks.end() ? 0 : it->second;
}

bool isOneOf(const std::string& p, std::initializer_list<const char*> set) {
  for (const char* s : set)
    if (p == s) return true;
  return false;
}

bool isLiquidOrGlide(const std::string& p) { return isOneOf(p, {"L", "R", "ER", "W", "Y"}); }
bool isNasal(const std::string& p) { return isOneOf(p, {"M", "N", "NG"}); }
bool isObstruent(const std::string& p) {
  return isOneOf(p, {"P", "B", "T", "D", "K", "G", "CH", "JH", "F", "V", "TH", "DH", "S", "Z", "SH", "ZH", "HH"});
}

// Cost of leaving seq[k] unmatched. A weak vowel "@" is cheap, more so at the end, and so is an R
// after T, D or "@"; the last case covers the R that _weakenPhonemes makes out of ER.
double gapCost(const std::vector<std::string>& seq, std::size_t k) {
  if (seq[k] == "@") return k + 1 == seq.size() ? 0.4 : 0.8;
  if (seq[k] == "R" && k > 0 && isOneOf(seq[k - 1], {"T", "D", "@"})) return 0.4;
  return 1.0;
}

int roundHalfAway(double x) { return static_cast<int>(std::lround(x)); }  // lround rounds halves away from 0

// A hyphen separates words like a space, so "ice-cream" and "ice cream" both count as two.
std::vector<std::string> wordsOf(const std::string& text) {
  std::string spaced = text;
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  return text::splitWhitespace(spaced);
}

bool isLetterVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

}  // namespace

PhonemeDictionary& PhonemeUtil::dictionary() {
  // Tested first, so that with an installed dictionary neither the engine binding nor the packaged
  // asset is needed.
  if (installedDictionary) return *installedDictionary;
  static PhonemeDictionary packaged(
      PhonemeDictionary::fileLoader(engine::Binding::ensureInitialized().assetsDir() + "/" + kAssetName),
      Scheduler::mainLoop(), appLogger());
  return packaged;
}

void PhonemeUtil::useDictionary(PhonemeDictionary* dictionary) { installedDictionary = dictionary; }

Task<void> PhonemeUtil::load() { return dictionary().load(); }
Task<bool> PhonemeUtil::ensureReady() { return dictionary().ensureReady(); }
Task<std::vector<PhonemeVariant>> PhonemeUtil::lookup(std::string text) { return dictionary().lookup(std::move(text)); }
Task<int> PhonemeUtil::similarity(std::string a, std::string b) {
  return similarity(dictionary(), std::move(a), std::move(b));
}

// The dictionary is held by reference across the waits and must outlive the task. Texts equal but
// for case and outer blanks return before any lookup, so they never wait for a load.
Task<int> PhonemeUtil::similarity(PhonemeDictionary& dictionary, std::string a, std::string b) {
  if (a.empty() || b.empty()) co_return 0;
  if (text::toLower(text::trim(a)) == text::toLower(text::trim(b))) co_return 100;
  const std::vector<PhonemeVariant> va = co_await dictionary.lookup(a);
  const std::vector<PhonemeVariant> vb = co_await dictionary.lookup(b);
  co_return similarityOf(a, b, va, vb);
}

// Computes the score without waiting; empty va or vb means that the text has no known
// pronunciation. best is the raw likeness and picks the penalty factor, while base is what the
// penalties are taken from.
int PhonemeUtil::similarityOf(std::string_view a, std::string_view b, const std::vector<PhonemeVariant>& va,
                              const std::vector<PhonemeVariant>& vb) {
  if (a.empty() || b.empty()) return 0;
  const std::string la = text::toLower(text::trim(a));
  const std::string lb = text::toLower(text::trim(b));
  if (la == lb) return 100;

  const std::vector<std::string> wa = wordsOf(la);
  const std::vector<std::string> wb = wordsOf(lb);
  const int na = static_cast<int>(wa.size());
  const int nb = static_cast<int>(wb.size());
  const bool countsDiffer = na != nb;
  // True when b's words occur in a as a run of whole words, not the other way round. The added
  // spaces stop "art" from being found in "start".
  const bool contained =
      countsDiffer && text::contains(" " + text::join(wa, " ") + " ", " " + text::join(wb, " ") + " ");

  const bool anyEmpty = va.empty() || vb.empty();
  // A guess is made just for the side without variants; the other vector stays empty and is not
  // read.
  const std::vector<std::string> pa = va.empty() ? _convertToPseudoPhonemes(la) : std::vector<std::string>{};
  const std::vector<std::string> pb = vb.empty() ? _convertToPseudoPhonemes(lb) : std::vector<std::string>{};

  int best = 0;
  int base = 0;
  if (!va.empty() && !vb.empty()) {
    for (const auto& x : va)
      for (const auto& y : vb) {
        // Four tenths come from the phonemes as stored, stress digits included, and six tenths
        // from the weakened forms, so differences between vowels count less than differences
        // between consonants. The best pair of variants wins.
        const int s = roundHalfAway(0.4 * _phonemeSimilarity(x, y, countsDiffer) +
                                    0.6 * _phonemeSimilarity(_weakenPhonemes(x), _weakenPhonemes(y), countsDiffer));
        best = std::max(best, s);
      }
    base = best;
  } else if (!va.empty() || !vb.empty()) {
    const auto& known = va.empty() ? vb : va;
    const auto& pseudo = va.empty() ? pa : pb;
    // The known side is weakened because the guess writes its vowels as "@" too.
    for (const auto& x : known) best = std::max(best, _phonemeSimilarity(_weakenPhonemes(x), pseudo, countsDiffer));
    // Two points less, because one side is guessed. This may go below zero until the final clamp.
    base = best - 2;
  } else {
    const int d = EditDistance::forStrings(la, lb);
    const int m = static_cast<int>(std::max(text::toUtf16(la).size(), text::toUtf16(lb).size()));
    // The spelling score is the unchanged share of the longer text: 2 edits in 8 units give 75.
    best = base = m == 0 ? 0 : roundHalfAway(std::clamp((m - d) * 100.0 / m, 0.0, 100.0));
  }

  // Scales the penalties below. Finding "cream" inside "ice cream" gives 0.3: one extra word costs
  // 1.5, rounded to 2, one extra syllable 2.4, rounded to 2, and the bonus of 10 leaves a net gain
  // of 6. Otherwise a likeness above 75 halves the penalties, unless a has fewer words than b.
  const double f = contained ? 0.3 : (best <= 75 || na < nb ? 1.0 : 0.5);
  const int wordPenalty = roundHalfAway(std::abs(na - nb) * 5 * f);
  // Counts come from the main variant, which need not be the one that scored best.
  const auto& firstA = va.empty() ? pa : va.front();
  const auto& firstB = vb.empty() ? pb : vb.front();
  const int syllablePenalty = roundHalfAway(std::abs(_countSyllables(firstA) - _countSyllables(firstB)) * 8 * f);
  int score = base - wordPenalty - syllablePenalty + (contained ? 10 : 0);

  const double lengthA = static_cast<double>(firstA.size());
  const double lengthB = static_cast<double>(firstB.size());
  // The first test avoids dividing by zero: a text without Latin letters gives an empty guess.
  if (std::max(lengthA, lengthB) > 0 && !contained) {
    const double ratio = std::min(lengthA, lengthB) / std::max(lengthA, lengthB);
    const double threshold = anyEmpty ? 0.75 : 0.6;
    // With 3 phonemes against 6 the ratio is 0.5; at factor 1 that costs 7.5, rounded to 8, when
    // both sides are known, and 12.5, rounded to 13, when one is guessed.
    if (ratio < threshold) score -= roundHalfAway((1 - ratio) * (anyEmpty ? 25 : 15) * f);
  }
  return std::clamp(score, 0, 100);
}

// Guesses phonemes from spelling for words the dictionary lacks. Characters outside a to z add
// nothing, so the result may be empty.
std::vector<std::string> PhonemeUtil::_convertToPseudoPhonemes(std::string_view input) {
  const std::string s = text::toLower(input);
  std::vector<std::string> out;
  const auto at = [&](std::size_t i) { return i < s.size() ? s[i] : '\0'; };
  static const std::pair<const char*, std::vector<const char*>> kPairs[] = {
      {"ch", {"CH"}}, {"sh", {"SH"}}, {"th", {"TH"}}, {"ph", {"F"}},
      {"ck", {"K"}},  {"ng", {"NG"}}, {"qu", {"K", "W"}}};
  std::size_t i = 0;
  while (i < s.size()) {
    bool paired = false;
    // Letter pairs go first, or "ch" would be read as two separate letters. "qu" also consumes its
    // u, which therefore yields no "@".
    for (const auto& [letters, symbols] : kPairs) {
      if (s.compare(i, 2, letters) == 0) {
        out.insert(out.end(), symbols.begin(), symbols.end());
        i += 2;
        paired = true;
        break;
      }
    }
    if (paired) continue;
    const char c = s[i];
    const char next = at(i + 1);
    const bool softNext = next == 'e' || next == 'i' || next == 'y';
    if (isLetterVowel(c)) {
      out.emplace_back("@");
    } else if (c == 'g' && softNext) {
      out.emplace_back("JH");
    } else if (c == 'c' && softNext) {
      out.emplace_back("S");
    } else if (c == 'x') {
      out.emplace_back("K");
      out.emplace_back("S");
    } else if (c >= 'a' && c <= 'z') {
      // A closing l that does not follow a vowel letter gets an "@" in front, so that it counts as
      // a syllable.
      if (c == 'l' && i + 1 == s.size() && i > 0 && !isLetterVowel(s[i - 1])) out.emplace_back("@");
      out.emplace_back(1, static_cast<char>(c - 'a' + 'A'));
    }
    ++i;
  }
  // Collapses equal neighbours, so double letters and vowel pairs count once: "running" gives R @
  // N @ NG and "queen" gives K W @ N.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Stress digits are ignored. "@" is not a vowel here, so _countSyllables tests for it separately.
bool PhonemeUtil::isVowel(std::string_view phoneme) {
  static constexpr std::string_view kVowels[] = {"AA", "AE", "AH", "AO", "AW", "AY", "EH", "ER",
                                                 "EY", "IH", "IY", "OW", "OY", "UH", "UW"};
  return std::find(std::begin(kVowels), std::end(kVowels), withoutDigits(phoneme)) != std::end(kVowels);
}

std::vector<std::string> PhonemeUtil::_weakenPhonemes(const PhonemeVariant& variant) {
  std::vector<std::string> out;
  out.reserve(variant.size() + 2);
  for (const std::string& raw : variant) {
    std::string p = withoutDigits(raw);
    // Must come before the vowel test, which also accepts ER and would lose the R. T IY1 CH ER0
    // becomes T @ CH @ R, with the syllable count unchanged.
    if (p == "ER") {
      out.emplace_back("@");
      out.emplace_back("R");
    } else if (isVowel(p)) {
      out.emplace_back("@");
    } else {
      out.push_back(std::move(p));
    }
  }
  return out;
}

int PhonemeUtil::_countSyllables(const std::vector<std::string>& phonemes) {
  int n = 0;
  for (const std::string& raw : phonemes) {
    const std::string p = withoutDigits(raw);
    if (p == "@" || isVowel(p)) ++n;
  }
  return n;
}

double PhonemeUtil::_phonemeMatchCost(const std::string& p, const std::string& q) {
  if (p == q) return 0;
  // Tested before the sound classes, because near sounds may belong to opposing ones: L against V
  // costs 0.2, not 1.9.
  if (nearGroups(p) & nearGroups(q)) return 0.2;
  const auto liquidAgainst = [](const std::string& x, const std::string& y) {
    return isLiquidOrGlide(x) && (isNasal(y) || isObstruent(y));
  };
  // Just under 2.0, the price of dropping two ordinary phonemes, so such a pair is hardly ever
  // worth matching.
  if (liquidAgainst(p, q) || liquidAgainst(q, p)) return 1.9;
  if ((isNasal(p) && isObstruent(q)) || (isNasal(q) && isObstruent(p))) return 1.9;
  return 1.2;
}

// Edit distance that keeps two rows of the table. With freeEnds, b may match any stretch of a, and
// what surrounds that stretch is free: K R @ M against @ S K R @ M costs 0, but 1.8 without it.
// The caller therefore passes the longer sequence as a.
double PhonemeUtil::_weightedPhonemeDistance(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                             bool freeEnds) {
  const std::size_t rows = a.size();
  const std::size_t cols = b.size();
  std::vector<double> previous(cols + 1);
  std::vector<double> current(cols + 1);
  // Row zero is not free even with freeEnds: phonemes of b left unmatched are still paid for.
  for (std::size_t j = 1; j <= cols; ++j) previous[j] = previous[j - 1] + gapCost(b, j - 1);
  double best = previous[cols];
  for (std::size_t i = 1; i <= rows; ++i) {
    // Zero lets the match start at any phoneme of a; taking the least last-column value over the
    // rows lets it end at any.
    current[0] = freeEnds ? 0 : previous[0] + gapCost(a, i - 1);
    for (std::size_t j = 1; j <= cols; ++j) {
      current[j] = std::min({previous[j - 1] + _phonemeMatchCost(a[i - 1], b[j - 1]), previous[j] + gapCost(a, i - 1),
                             current[j - 1] + gapCost(b, j - 1)});
    }
    std::swap(previous, current);
    best = std::min(best, previous[cols]);
  }
  // After the swap the finished row is in previous, also when a is empty and the loop did not run.
  return freeEnds ? best : previous[cols];
}

int PhonemeUtil::_phonemeSimilarity(const std::vector<std::string>& x, const std::vector<std::string>& y,
                                    bool countsDiffer) {
  if (x.empty() || y.empty()) return 0;
  const auto& longer = x.size() >= y.size() ? x : y;
  const auto& shorter = x.size() >= y.size() ? y : x;
  double score;
  // With differing word counts the shorter side is sought inside the longer and sets the scale;
  // otherwise both are aligned in full and the longer sets it. T @ CH @ R against T @ CH @ has
  // distance 0.4, which gives 92 in full alignment and 100 when sought inside.
  if (countsDiffer) {
    const double d = _weightedPhonemeDistance(longer, shorter, true);
    score = (static_cast<double>(shorter.size()) - d) * 100 / static_cast<double>(shorter.size());
  } else {
    const double d = _weightedPhonemeDistance(longer, shorter, false);
    score = (static_cast<double>(longer.size()) - d) * 100 / static_cast<double>(longer.size());
  }
  // The clamp is needed because a mismatch can cost more than 1: two unrelated single phonemes at
  // 1.2 would give -20.
  return roundHalfAway(std::clamp(score, 0.0, 100.0));
}

}  // namespace vokra

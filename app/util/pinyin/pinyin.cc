/*
 * Turns Chinese text into Mandarin syllables, to tell whether an answer sounds like an expected
 * phrase and which letters find a name in a search. For matching, both texts are cut down to
 * Chinese characters and commas, the expected one is split into units, and windows of the answer
 * are scored against each unit, by a tolerant alignment or position by position. For searching, a
 * name becomes toneless syllables and initials, which are matched letter by letter. Readings come
 * from the installed table, and process-wide caches keep results until another table is installed.
 */
#include "app/util/pinyin/pinyin.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <unordered_set>

#include "app/util/logger.h"
#include "app/util/pinyin/pinyin_readings.h"
#include "app/util/text.h"

namespace vokra {

namespace {

using Readings = std::vector<PinyinParser>;
using TextReadings = std::vector<Readings>;

// Process-wide caches, emptied when another readings table is installed.
struct Caches {
  // The table generation the entries were computed from.
  unsigned generation = 0;
  std::unordered_map<char32_t, Readings> charPinyins;  // _charPinyinsCache
  std::unordered_map<std::string, SearchPinyin> searchPinyin;  // _searchPinyinCache
  std::unordered_map<std::string, SearchSyllables> searchSyllables;
};

// Fetch the maps through here, so that the generation check runs before an entry is read. After an
// install the next call empties them, which ends the references handed out earlier.
Caches& caches() {
  static Caches c;
  if (c.generation != PinyinReadings::generation()) {
    c.charPinyins.clear();
    c.searchPinyin.clear();
    c.searchSyllables.clear();
    c.generation = PinyinReadings::generation();
  }
  return c;
}

bool isHanzi(char32_t c) { return c >= 0x4E00 && c <= 0x9FA5; }
bool isComma(char32_t c) { return c == U',' || c == U'，'; }

std::string utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) text::appendUtf8(out, c);
  return out;
}

// The replacements come before the table lookup: 嗯 is read as 恩 and 儿 as 而, while 哟 and 唷 get
// fixed readings without consulting the table. Throws when the table cannot be loaded, so matching
// goes through readingsOrNone.
std::vector<std::string> readingsOf(char32_t c) {
  if (c == U'嗯') c = U'恩';
  if (c == U'儿') c = U'而';
  if (c == U'哟' || c == U'唷') return {"yo1", "yao1", "you1"};
  std::vector<std::string> readings = PinyinReadings::current().of(c);
  if (c == U'枝') std::erase(readings, "qi2");
  return readings;
}

// The converter's readings, or none when the converter fails: matching never throws.
std::vector<std::string> readingsOrNone(char32_t c) {
  try {
    return readingsOf(c);
  } catch (const std::exception&) {
    return {};
  }
}

// _parsedPinyinsOfChar: the answer side, the converter's readings as they are.
const Readings& parsedPinyinsOfChar(char32_t c) {
  auto& cache = caches().charPinyins;
  if (auto it = cache.find(c); it != cache.end()) return it->second;
  Readings parsed;
  for (std::string& r : readingsOrNone(c)) parsed.emplace_back(std::move(r));
  // A failed conversion is stored too, as an empty list, and stays until the next install.
  // References into an unordered_map survive later insertions, which lets alignmentScore hold
  // pointers to several characters' readings while it looks up more.
  return cache.emplace(c, std::move(parsed)).first->second;
}

// The expected side of the alignment: readings reduced to [a-z1-5]; a character without any reads as
// its own text. Answers from the cache when it has the text, else from `scratch`.
const TextReadings& unitPinyins(std::u32string_view unit, const std::string& key, PinyinCache* cache,
                                TextReadings& scratch) {
  if (cache)
    if (auto it = cache->find(key); it != cache->end()) return it->second;
  scratch.clear();
  for (char32_t c : unit) {
    Readings parsed;
    for (const std::string& r : readingsOrNone(c)) {
      std::string cleaned;
      for (char ch : text::toLower(r))
        if ((ch >= 'a' && ch <= 'z') || (ch >= '1' && ch <= '5')) cleaned.push_back(ch);
      if (!cleaned.empty()) parsed.emplace_back(std::move(cleaned));
    }
    if (parsed.empty()) parsed.emplace_back(text::toLower(utf8(std::u32string_view(&c, 1))));
    // One entry per character, so the size of the result is the unit length that thresholdFor
    // receives.
    scratch.push_back(std::move(parsed));
  }
  if (!cache) return scratch;
  // The move empties the scratch, so callers must read the returned reference, not the scratch
  // they passed in.
  return (*cache)[key] = std::move(scratch);
}

// _pinyinsOf: both sides of the strict cover, the converter's readings as they are.
const TextReadings& pinyinsOf(std::u32string_view s, PinyinCache* cache, TextReadings& scratch) {
  const std::string key = cache ? utf8(s) : std::string();
  if (cache)
    if (auto it = cache->find(key); it != cache->end()) return it->second;
  scratch.clear();
  for (char32_t c : s) scratch.push_back(parsedPinyinsOfChar(c));
  if (!cache) return scratch;
  // The strict cover stores windows of the answer here as well as expected units, so the caller's
  // cache grows with the answers checked.
  return (*cache)[key] = std::move(scratch);
}

// Takes the best pair of readings, so a character with several readings counts by whichever fits.
// An empty list on either side gives 0. The answer's reading goes first, and the order can matter,
// since some finals have a different value in each direction.
double bestSimilarity(const Readings& answer, const Readings& expected) {
  double best = 0;
  for (const PinyinParser& a : answer)
    for (const PinyinParser& e : expected) best = std::max(best, similarityOf2ParsedPinyin(a, e));
  return best;
}

// One sound shared by any two readings is enough, and tones do not count.
bool repeatsSound(const Readings& a, const Readings& b) {
  for (const PinyinParser& x : a)
    for (const PinyinParser& y : b)
      if (x.sameSound(y)) return true;
  return false;
}

// Finds the in-order pairing of window and unit characters with the highest summed similarity;
// characters on either side may be skipped at no cost. A unit of two found perfectly in a window
// of three totals 2, which is 1 per unit character and 0.67 per window character, so the score is
// 1. The extra character is charged in thresholdFor instead.
double alignmentScore(std::u32string_view window, const TextReadings& expected) {
  const std::size_t n = expected.size();
  const std::size_t m = window.size();
  if (m == 0 || n == 0) return 0;
  std::vector<const Readings*> answer(m);
  for (std::size_t j = 0; j < m; ++j) answer[j] = &parsedPinyinsOfChar(window[j]);
  std::vector<bool> stutter(m, false);  // window character j repeats the syllable before it
  for (std::size_t j = 1; j < m; ++j) stutter[j] = repeatsSound(*answer[j], *answer[j - 1]);

  const std::size_t w = m + 1;
  std::vector<double> d((n + 1) * w, 0.0);  // D[i][j] at i * w + j
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const double s = bestSimilarity(*answer[j - 1], expected[i - 1]);
      const double up = d[(i - 1) * w + j];
      double f = d[(i - 1) * w + j - 1] + s;
      // An equal tone alone is worth 0.1, so without this a syllable heard twice could collect a
      // little for the next unit character as well.
      if (s <= 0.3 && j >= 2 && stutter[j - 1] && up > 0.9) f = up;  // a repeated syllable earns nothing
      d[i * w + j] = std::max({f, up, d[i * w + j - 1]});
    }
  }
  const double total = d[n * w + m];
  const double perUnit = total / static_cast<double>(n);
  const double perWindow = total / static_cast<double>(m);
  // A short window whose characters nearly all fit gets the mean of both ratios: two perfect
  // characters for a unit of three give (0.67 + 1) / 2 = 0.83, above the 0.76 needed there.
  if (perWindow > 0.92) return m < n ? (perUnit + perWindow) / 2 : perWindow;
  return perUnit;
}

// Each window character beyond the unit's length raises the bar by 0.1: a unit of two needs more
// than 0.72, 0.82 or 0.92 in windows of two, three or four. A window shorter than the unit gets no
// discount.
double thresholdFor(std::size_t unitLength, std::size_t windowLength) {
  const double base = unitLength == 1 ? 0.82 : unitLength == 2 ? 0.72 : unitLength == 3 ? 0.76 : unitLength == 4 ? 0.74 : 0.70;
  return base + 0.1 * static_cast<double>(windowLength > unitLength ? windowLength - unitLength : 0);
}

// _matchSingleCandidate
bool matchSingleCandidate(std::u32string_view window, const TextReadings& unit) {
  if (window.empty()) return false;
  if (alignmentScore(window, unit) > thresholdFor(unit.size(), window.size())) return true;
  if (window.size() < 2) return false;
  // Second attempt with runs of one character reduced to a single one, which shrinks the window
  // and its surcharge together: for a unit of two, 苹苹果果 drops from four characters and a bar of
  // 0.92 to two and 0.72.
  std::u32string collapsed(window);
  collapsed.erase(std::unique(collapsed.begin(), collapsed.end()), collapsed.end());
  if (collapsed.size() == window.size()) return false;
  return alignmentScore(collapsed, unit) > thresholdFor(unit.size(), collapsed.size());
}

// _asrCandidates: substrings of n − … n + 2 characters, shortest first, left to right, each once.
std::vector<std::u32string_view> asrCandidates(std::u32string_view answer, std::size_t n) {
  // The views point into the answer, which must outlive them. An answer shorter than the unit
  // still yields its whole text as the first window. Five characters and a unit of two give at
  // most 4 + 3 + 2 = 9 windows.
  std::vector<std::u32string_view> out;
  std::unordered_set<std::u32string_view> seen;
  for (std::size_t len = std::min(answer.size(), n); len <= n + 2 && len <= answer.size(); ++len)
    for (std::size_t p = 0; p + len <= answer.size(); ++p)
      if (seen.insert(answer.substr(p, len)).second) out.push_back(answer.substr(p, len));
  return out;
}

// _coversUnit
bool coversUnit(std::u32string_view window, std::u32string_view unit, PinyinCache* cache) {
  if (window.size() != unit.size() || unit.empty()) return false;
  TextReadings answerScratch;
  TextReadings expectedScratch;
  const TextReadings& answer = pinyinsOf(window, cache, answerScratch);
  const TextReadings& expected = pinyinsOf(unit, cache, expectedScratch);
  double sum = 0;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    const double best = bestSimilarity(answer[i], expected[i]);
    // A single poor syllable rejects the window, however well the others fit.
    if (best < 0.6) return false;
    sum += best;
  }
  // Short units need the higher mean: similarities of 1 and 0.8 average 0.9 and fail for two
  // characters, while 1, 1 and 0.8 average 0.93 and pass for three.
  return sum / static_cast<double>(unit.size()) >= (unit.size() > 2 ? 0.9 : 0.92);
}

// Drops the span from the first `open` to the last `close` after it, as a greedy bracket pattern does.
void dropBracketSpan(std::u32string& s, std::u32string_view opens, std::u32string_view closes) {
  // Text between two notes goes as well: 苹果（水果）树（植物） leaves 苹果. Without a closing bracket after
  // the opening one, nothing is dropped.
  const std::size_t first = s.find_first_of(opens);
  if (first == std::u32string::npos) return;
  const std::size_t last = s.find_last_of(closes);
  if (last == std::u32string::npos || last <= first) return;
  s.erase(first, last - first + 1);
}

// Commas stay because unitsOf splits on them. In an answer they stay too and take up a place in
// its windows.
std::u32string keepChinese(std::u32string s) {
  std::erase_if(s, [](char32_t c) { return !isHanzi(c) && !isComma(c); });
  return s;
}

std::vector<std::u32string> unitsOf(std::string_view expectedPart) {
  std::u32string s = text::toCodePoints(expectedPart);
  // Brackets must go before keepChinese, which would erase the signs and leave the note's
  // characters behind.
  dropBracketSpan(s, U"（(", U"）)");
  dropBracketSpan(s, U"[", U"]");
  s = keepChinese(std::move(s));
  std::vector<std::u32string> units;
  std::u32string unit;
  for (char32_t c : s) {
    if (isComma(c)) {
      // Empty stretches between commas make no unit, so the matching code sees a length of at
      // least 1.
      if (!unit.empty()) units.push_back(std::move(unit));
      unit.clear();
    } else {
      unit.push_back(c);
    }
  }
  if (!unit.empty()) units.push_back(std::move(unit));
  return units;
}

}  // namespace

// Converts the first code point only. Unlike matching, it lets the converter's exception through.
std::vector<std::string> hanziToPinyin(std::string_view character) {
  const std::u32string c = text::toCodePoints(character);
  return c.empty() ? std::vector<std::string>{} : readingsOf(c[0]);
}

void prewarmPinyin() {
  const auto start = std::chrono::steady_clock::now();
  try {
    // The result is dropped; the call is made so that PinyinReadings::current() loads its table.
    hanziToPinyin("热");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    appLogger().i("🔊 [Pinyin] 拼音词典预热完成，耗时: " + std::to_string(ms.count()) + "ms");
  } catch (const std::exception& e) {
    appLogger().w(std::string("🔊 [Pinyin] 预热拼音词典失败: ") + e.what(), std::current_exception());
  }
}

bool fuzzyChineseContains(std::string_view input, std::string_view expectedPart, PinyinCache* cache, bool strict) {
  const std::u32string answer = keepChinese(text::toCodePoints(input));
  if (answer.empty()) return false;
  // One matching unit is enough: for 苹果，梨 an answer with either fruit passes. An expected part
  // without Chinese characters has no units and gives false.
  for (const std::u32string& unit : unitsOf(expectedPart)) {
    const std::size_t n = unit.size();
    if (strict) {
      // Written as a sum because n may exceed the answer's length, where an unsigned subtraction
      // would wrap around.
      for (std::size_t p = 0; p + n <= answer.size(); ++p)
        if (coversUnit(std::u32string_view(answer).substr(p, n), unit, cache)) return true;
    } else {
      TextReadings scratch;
      const TextReadings& expected = unitPinyins(unit, utf8(unit), cache, scratch);
      for (std::u32string_view window : asrCandidates(answer, n))
        if (matchSingleCandidate(window, expected)) return true;
    }
  }
  return false;
}

bool fuzzyChineseContains(const std::vector<std::string>& inputs, std::string_view expectedPart, PinyinCache* cache,
                          bool strict) {
  for (const std::string& input : inputs)
    if (fuzzyChineseContains(input, expectedPart, cache, strict)) return true;
  return false;
}

double pinyinAlignmentScore(std::string_view window, std::string_view unit, PinyinCache* cache) {
  const std::u32string w = keepChinese(text::toCodePoints(window));
  const std::u32string u = keepChinese(text::toCodePoints(unit));
  TextReadings scratch;
  return alignmentScore(w, unitPinyins(u, utf8(u), cache, scratch));
}

SearchPinyin toSearchPinyin(std::string_view input) {
  const std::string key = text::toLower(input);
  auto& cache = caches().searchPinyin;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  SearchPinyin result;
  try {
    for (char32_t c : text::toCodePoints(key)) {
      if (c == U' ' || c == U'\t' || c == U'\u3000') continue;
      // Only the first reading counts here; searchSyllablesOf keeps the alternatives.
      const std::vector<std::string> readings = readingsOf(c);
      std::string syllable;
      if (readings.empty()) {
        text::appendUtf8(syllable, c);
      } else {
        for (char ch : readings.front())
          if (ch < '0' || ch > '9') syllable.push_back(ch);
      }
      if (syllable.empty()) continue;
      result.full += syllable;
      // Decoded to code points because a character without readings is its own syllable and may
      // take several bytes.
      const std::u32string first = text::toCodePoints(syllable);
      text::appendUtf8(result.initials, first.front());
    }
  } catch (const std::exception&) {
    // Drops the part already converted, so a failure never yields half a name. The empty result is
    // cached like any other.
    result = {};
  }
  cache.emplace(key, result);
  return result;
}

const SearchSyllables& searchSyllablesOf(std::string_view input) {
  const std::string key = text::toLower(input);
  auto& cache = caches().searchSyllables;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  SearchSyllables result;
  try {
    for (char32_t c : text::toCodePoints(key)) {
      if (c == U' ' || c == U'\t' || c == U'\u3000') continue;
      std::vector<std::string> choices;
      for (const std::string& reading : readingsOf(c)) {
        std::string syllable;
        for (char ch : reading)
          if (ch < '0' || ch > '9') syllable.push_back(ch);
        // Readings that differ only in tone collapse into one choice: "zhang3" and "zhang4" both
        // become "zhang".
        if (!syllable.empty() && std::find(choices.begin(), choices.end(), syllable) == choices.end())
          choices.push_back(std::move(syllable));
      }
      if (choices.empty()) {
        std::string self;
        text::appendUtf8(self, c);
        choices.push_back(std::move(self));
      }
      result.push_back(std::move(choices));
    }
  } catch (const std::exception&) {
    result.clear();
  }
  // The reference points into the cache and lasts until the first cache access after another table
  // is installed.
  return cache.emplace(key, std::move(result)).first->second;
}

namespace {

// Whether `letters` occur in the concatenation of one choice per position. `states` holds how many
// letters a run begun at an earlier position has matched up to the current position's start; a run may
// begin inside a choice and end inside one.
bool containsUnderSomeChoice(const std::vector<std::vector<std::string_view>>& positions, std::string_view letters) {
  if (letters.empty()) return true;
  std::vector<bool> states(letters.size(), false);  // states[k]: k letters matched, k > 0
  for (const auto& choices : positions) {
    // Starts empty at each position, so a run that fits no choice here ends.
    std::vector<bool> next(letters.size(), false);
    for (std::string_view choice : choices) {
      // Runs that go on through this choice from its start.
      for (std::size_t k = 1; k < letters.size(); ++k) {
        if (!states[k]) continue;
        const std::string_view rest = letters.substr(k);
        if (rest.size() <= choice.size()) {
          if (choice.starts_with(rest)) return true;
        } else if (rest.starts_with(choice)) {
          // The index stays in range because the choice is shorter than what remains of the
          // letters.
          next[k + choice.size()] = true;
        }
      }
      // Runs that begin inside this choice.
      for (std::size_t from = 0; from < choice.size(); ++from) {
        // For "ngz" over "gong" and "zi", the tail "ng" records two matched letters, and the
        // remaining "z" then begins "zi", so the letters are found.
        const std::string_view tail = choice.substr(from);
        if (letters.size() <= tail.size()) {
          if (tail.starts_with(letters)) return true;
        } else if (letters.starts_with(tail)) {
          next[tail.size()] = true;
        }
      }
    }
    states = std::move(next);
  }
  return false;
}

}  // namespace

// Letters are compared byte for byte with lower-case syllables, so they must come in lower case.
// Full syllables and initials are searched separately: "changnj" does not find 长难句. A name without
// syllables is never found, even by empty letters.
bool searchSyllablesContain(const SearchSyllables& syllables, std::string_view letters) {
  if (syllables.empty()) return false;
  std::vector<std::vector<std::string_view>> full, initials;
  full.reserve(syllables.size());
  initials.reserve(syllables.size());
  for (const auto& choices : syllables) {
    auto& f = full.emplace_back();
    auto& i = initials.emplace_back();
    for (const std::string& s : choices) {
      f.emplace_back(s);
      // The first letter, or the whole of a character that stands for itself.
      const unsigned char lead = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
      // The lead byte of a UTF-8 character tells its length: 1 for a pinyin letter, 3 for a common
      // Chinese character.
      const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      const std::string_view first(s.data(), std::min(width, s.size()));
      if (std::find(i.begin(), i.end(), first) == i.end()) i.push_back(first);
    }
  }
  return containsUnderSomeChoice(full, letters) || containsUnderSomeChoice(initials, letters);
}

}  // namespace vokra

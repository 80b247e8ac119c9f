/*
 * Normalises recognised text and target, then looks for the candidate closest to the target.
 * Selection first tries cheap text matches on the leading candidate, then asks whether that
 * candidate is another form of the word, and only then scores all candidates. Each score tries
 * pronunciation first and falls back to spelling, which blends edit distance with shared pieces.
 * Number spelling and abbreviation expansion feed the comparison; phrase extraction stands apart
 * and serves the recogniser's priming. The only shared state is constant tables and regexes built
 * on first use.
 */
#include "app/util/matching/asr_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <regex>

#include "app/util/logger.h"
#include "app/util/matching/edit_distance.h"
#include "app/util/matching/word_form_judge.h"
#include "app/util/phoneme/phoneme_util.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr const char* kOnes[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
constexpr const char* kTeens[] = {"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                  "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// The first two entries are empty because values below 20 come from the other tables.
constexpr const char* kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
constexpr const char* kChineseDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// Clamps before rounding, so the result stays within 0 to 100; 66.5 becomes 67.
int clampRound(double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 100.0))); }

std::string lowerTrim(std::string_view s) { return text::toLower(text::trim(s)); }

// Expects 0 to 999 and gives an empty string for 0, so callers add a separator only before a
// non-zero rest. 342 gives "three hundred", a space, then "forty two".
std::string convertLessThanThousand(std::int64_t m) {
  std::string out;
  if (m >= 100) {
    out = std::string(kOnes[m / 100]) + " hundred";
    if (m % 100 > 0) out += " ";
  }
  const std::int64_t r = m % 100;
  if (r >= 20) {
    out += kTens[r / 10];
    if (r % 10 > 0) out += std::string(" ") + kOnes[r % 10];
  } else if (r >= 10) {
    out += kTeens[r - 10];
  } else if (r > 0) {
    out += kOnes[r];
  }
  return out;
}

// 1..99 as Chinese numerals ("十", "十五", "二十", "二十四").
std::string chineseBelowHundred(std::int64_t n) {
  if (n < 10) return kChineseDigits[n];
  // 10 to 19 go without a leading "一"; callers put it back after a hundred or a thousand.
  std::string out = n < 20 ? "" : kChineseDigits[n / 10];
  out += "十";
  if (n % 10 != 0) out += kChineseDigits[n % 10];
  return out;
}

// 100..999.
std::string chineseHundreds(std::int64_t n) {
  std::string out = std::string(kChineseDigits[n / 100]) + "百";
  const std::int64_t r = n % 100;
  if (r == 0) return out;
  // An empty tens place is read as "零": 105 is "一百零五", while 110 takes the next branch and becomes
  // "一百一十".
  if (r < 10) return out + "零" + kChineseDigits[r];
  if (r < 20) return out + "一" + chineseBelowHundred(r);
  return out + chineseBelowHundred(r);
}

// Every maximal run of ASCII digits replaced by `words(n)`; a run beyond 64 bits stays.
template <class Words>
std::string replaceDigitRuns(const std::string& text, Words words) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::int64_t n = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + end, n);
    // The number is used only when from_chars took the whole run without a range error. Leading
    // zeros are lost: "007" is passed on as 7.
    out += ec == std::errc() && ptr == text.data() + end ? words(n) : text.substr(i, end - i);
    i = end;
  }
  return out;
}

// The patterns capture only "sb" or "sth", so whatever is not "sb" is "sth".
const char* writtenOut(std::string abbreviation) {
  return text::toLower(abbreviation) == "sb" ? "somebody" : "something";
}

// Every match of `pattern` replaced by `replace(match)`.
template <class Replace>
std::string replaceAll(const std::string& text, const std::regex& pattern, Replace replace) {
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    // `last` is the end of the previous match, so this copies the untouched text between two
    // matches.
    out.append(last, (*it)[0].first);
    out += replace(*it);
    last = (*it)[0].second;
  }
  out.append(last, text.cend());
  return out;
}

bool isOpening(char32_t c) { return c == U'(' || c == U'（'; }
bool isClosing(char32_t c) { return c == U')' || c == U'）'; }
bool isPhraseSeparator(char32_t c) { return c == U'；' || c == U';' || c == U'，' || c == U','; }
bool isCjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FA5; }

// From the first opening bracket to the last closing one after it, line by line (a note such as
// "（口语）" or "(美)" says nothing the learner speaks).
std::u32string withoutBracketedNotes(const std::u32string& text) {
  std::u32string out;
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    std::size_t lineEnd = text.find_first_of(U"\n\r", lineStart);
    if (lineEnd == std::u32string::npos) lineEnd = text.size();
    std::u32string line = text.substr(lineStart, lineEnd - lineStart);
    const auto open = std::find_if(line.begin(), line.end(), isOpening);
    const auto close = std::find_if(line.rbegin(), line.rend(), isClosing);
    // close.base() points one past the closing bracket, hence the -1 for the bracket itself. It
    // must lie after the opening one, so ")(" stays whole. The cut is greedy: "a(b)c(d)e" becomes
    // "ae".
    if (open != line.end() && close != line.rend() && close.base() - 1 > open) line.erase(open, close.base());
    out += line;
    if (lineEnd < text.size()) out.push_back(text[lineEnd]);
    lineStart = lineEnd + 1;
  }
  return out;
}

// `n` must not exceed either length, here and in sharesSuffix; the caller bounds it by the shorter
// text.
bool sharesPrefix(const std::u16string& a, const std::u16string& b, std::size_t n) {
  return std::equal(a.begin(), a.begin() + n, b.begin());
}
bool sharesSuffix(const std::u16string& a, const std::u16string& b, std::size_t n) {
  return std::equal(a.end() - n, a.end(), b.end() - n);
}

// Expects lower-cased text: capitals, spaces, punctuation and all non-ASCII bytes are dropped.
std::string onlyLettersAndDigits(const std::string& s) {
  std::string out;
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  return out;
}

std::string withoutSpaces(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out.push_back(c);
  return out;
}

}  // namespace

const AsrUtil::SymbolWords& AsrUtil::spokenSymbolWords() {
  static const SymbolWords table = {
      {"-", {"dash", "hyphen", "minus"}}, {"–", {"dash", "hyphen", "minus"}}, {"—", {"dash", "hyphen", "minus"}},
      {".", {"dot", "period", "point"}},  {",", {"comma"}},                   {"?", {"question mark"}},
      {"!", {"exclamation mark"}},        {"&", {"and"}},                     {"@", {"at"}},
      {"/", {"slash"}},                   {"_", {"underscore"}},              {"~", {"tilde"}},
      {"%", {"percent"}},                 {"*", {"star", "asterisk"}},        {"+", {"plus"}},
      {"=", {"equal", "equals"}},
  };
  return table;
}

bool AsrUtil::symbolStandsFor(std::string_view symbol, std::string_view word) {
  // The order of the arguments matters: "-" stands for "dash", but "dash" does not stand for "-".
  for (const auto& [s, words] : spokenSymbolWords())
    if (s == symbol) return std::find(words.begin(), words.end(), word) != words.end();
  return false;
}

std::string AsrUtil::_convertArabicToEnglish(std::int64_t n) {
  if (n < 0 || n > 999999) return std::to_string(n);
  if (n == 0) return "zero";
  if (n < 1000) return convertLessThanThousand(n);
  // Both halves are below 1000 here: 21345 splits into 21 and 345, giving "twenty one thousand
  // three hundred forty five".
  std::string out = convertLessThanThousand(n / 1000) + " thousand";
  if (n % 1000 > 0) out += " " + convertLessThanThousand(n % 1000);
  return out;
}

std::string AsrUtil::_convertArabicToChinese(std::int64_t n) {
  if (n == 0) return "零";
  if (n < 0 || n > 9999) return std::to_string(n);
  if (n < 100) return chineseBelowHundred(n);
  if (n < 1000) return chineseHundreds(n);
  std::string out = std::string(kChineseDigits[n / 1000]) + "千";
  const std::int64_t r = n % 1000;
  if (r == 0) return out;
  // Any rest below 100 leaves the hundreds place empty and needs one "零": 2005 is "二千零五", 1024 is
  // "一千零二十四". From 100 on there is no gap, so 1100 is "一千一百".
  if (r < 10) return out + "零" + kChineseDigits[r];
  if (r < 20) return out + "零一" + chineseBelowHundred(r);
  if (r < 100) return out + "零" + chineseBelowHundred(r);
  return out + chineseHundreds(r);
}

std::string AsrUtil::preprocessEnglish(std::string_view input) {
  if (input.empty()) return std::string(input);
  // Digits inside a word are converted too, so "mp3" becomes "mpthree".
  return replaceDigitRuns(lowerTrim(input), &AsrUtil::_convertArabicToEnglish);
}

std::string AsrUtil::preprocess(std::string_view input) {
  if (input.empty()) return std::string(input);
  std::string out = replaceDigitRuns(lowerTrim(input), &AsrUtil::_convertArabicToChinese);
  // Compares UTF-8 bytes, since the full-width marks take three each. The loop stops after one
  // removal: "好吗？！" becomes "好吗？".
  for (std::string_view mark : {"。", "，", "！", "？", "、", ",", "!", "?"}) {
    if (out.size() >= mark.size() && out.compare(out.size() - mark.size(), mark.size(), mark) == 0) {
      out.resize(out.size() - mark.size());
      break;
    }
  }
  return out;
}

std::string AsrUtil::expandAbbreviations(std::string_view input) {
  if (input.empty()) return std::string(input);
  static const auto flags = std::regex::ECMAScript | std::regex::icase;
  static const std::regex pair(R"(\b(sb|sth)\s*\.?\s*/\s*(sb|sth)\s*\.?)", flags);
  static const std::regex possessive(R"(\b(sb|sth)\s*'s\b)", flags);
  static const std::regex single(R"(\b(sb|sth)\b\.?)", flags);
  // Pairs go first, while the abbreviations are still there to match; the single pattern would
  // turn "sb/sth" into "somebody/something" and keep the slash. Dots inside the pair are dropped.
  std::string out = replaceAll(std::string(input), pair, [](const std::smatch& m) {
    return std::string(writtenOut(m[1].str())) + " " + writtenOut(m[2].str());
  });
  // Goes before the single pattern so that a space ahead of the "'s" is removed too: "sb 's"
  // becomes "somebody's".
  out = replaceAll(out, possessive, [](const std::smatch& m) { return std::string(writtenOut(m[1].str())) + "'s"; });
  return replaceAll(out, single, [](const std::smatch& m) {
    // The match may have taken in a full stop, which is put back.
    return std::string(writtenOut(m[1].str())) + (m[0].str().back() == '.' ? "." : "");
  });
}

// Characters that are neither separators nor CJK vanish without splitting a phrase. "（口语）苹果；an 水果"
// loses its note, then yields "苹果" and "水果".
std::vector<std::string> AsrUtil::extractContextualPhrases(const std::vector<std::optional<std::string>>& meanings) {
  std::vector<std::string> phrases;
  try {
    for (const auto& meaning : meanings) {
      const std::u32string text = withoutBracketedNotes(text::toCodePoints(meaning.value_or("")));
      std::string piece;
      const auto flush = [&] {
        piece = text::trim(piece);
        if (!piece.empty()) phrases.push_back(std::move(piece));
        // A moved-from string has an unspecified value, so it is emptied before the next piece.
        piece.clear();
      };
      for (char32_t c : text) {
        if (isPhraseSeparator(c)) {
          flush();
        } else if (isCjk(c)) {
          text::appendUtf8(piece, c);
        }
      }
      // The last phrase has no separator after it.
      flush();
    }
  } catch (const std::exception& e) {
    // A failure ends the extraction, but the phrases gathered so far are still returned.
    appLogger().d(std::string("提取上下文短语失败: ") + e.what());
  }
  return phrases;
}

// Scores the longest shared beginning or ending against the shorter text. "running" and "runner"
// share "runn", so 4 of 6 characters give 67. Fewer than three shared characters count as nothing.
int AsrUtil::_calculateOverlapSimilarity(std::string_view a8, std::string_view b8) {
  const std::u16string a = text::toUtf16(a8);
  const std::u16string b = text::toUtf16(b8);
  const std::size_t k = std::min(a.size(), b.size());
  if (k < 3) return 0;
  std::size_t best = 0;
  // Stops at the first mismatch, because no longer prefix can match after it. Suffixes are tried
  // at every length and the longer of the two results wins.
  for (std::size_t i = 3; i <= k && sharesPrefix(a, b, i); ++i) best = i;
  for (std::size_t i = 3; i <= k; ++i)
    if (sharesSuffix(a, b, i)) best = std::max(best, i);
  // A shared piece in the middle is worth exactly 4, however long it is, so the search is skipped
  // once a beginning or ending has reached that.
  if (k > 3 && best < 4) {
    for (std::size_t at = 0; at + 4 <= a.size(); ++at) {
      if (b.find(a.substr(at, 4)) != std::u16string::npos) {
        best = 4;
        break;
      }
    }
  }
  return clampRound(static_cast<double>(best) * 100.0 / static_cast<double>(k));
}

int AsrUtil::_calculateSimilarityScore(std::string_view a, std::string_view b) {
  const std::string x = lowerTrim(a);
  const std::string y = lowerTrim(b);
  if (x == y) return 100;
  if (symbolStandsFor(x, y)) return 100;
  const int d = EditDistance::forStrings(x, y);
  // Dividing by the longer text keeps the edit share relative to the whole: an edit distance of 3
  // over 7 units gives 57.
  const auto m = static_cast<int>(std::max(text::toUtf16(x).size(), text::toUtf16(y).size()));
  if (m == 0) return 0;
  const int edit = clampRound((m - d) * 100.0 / m);
  const int overlap = _calculateOverlapSimilarity(x, y);
  // With 57 for edits and 67 for overlap, "running" against "runner" scores 39.9 + 20.1 = 60.
  const int result = clampRound(0.7 * edit + 0.3 * overlap);
  appLogger().d("ASR: Calculated spelling similarity for '" + x + "' vs '" + y + "': " + std::to_string(result) +
                " (edit: " + std::to_string(edit) + ", overlap: " + std::to_string(overlap) + ")");
  return result;
}

// The strings are taken by value so that the coroutine's frame owns them while it is suspended.
Task<int> AsrUtil::calculateOverallSimilarity(std::string recognised, std::string target) {
  if (symbolStandsFor(lowerTrim(recognised), lowerTrim(target))) co_return 100;
  std::exception_ptr failure;
  try {
    co_return co_await PhonemeUtil::similarity(recognised, target);
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().d("计算音素相似度失败: " + engine::describeError(failure));
  co_return _calculateSimilarityScore(recognised, target);
}

Task<AsrCandidateResult> AsrUtil::selectBestCandidateWithPhonemeAndScore(std::vector<std::string> candidates,
                                                                         std::string target) {
  if (candidates.empty()) co_return AsrCandidateResult{};
  const std::string t = expandAbbreviations(lowerTrim(target));
  // Counted after the expansion, so "sb/sth" is two words here.
  const bool singleWord = t.find(' ') == std::string::npos;
  std::vector<std::string> p;
  p.reserve(candidates.size());
  for (const std::string& c : candidates) p.push_back(expandAbbreviations(preprocessEnglish(c)));
  // Stays valid because `p` is not changed from here on.
  const std::string& f = p.front();

  // Only the first candidate can take this shortcut. For a single-word target, spaces and
  // punctuation are ignored, so "key board" passes for "keyboard"; a target of several words needs
  // an exact match or a symbol.
  const bool accepted = f == t || (singleWord && onlyLettersAndDigits(f) == onlyLettersAndDigits(t)) ||
                        symbolStandsFor(f, t) ||
                        (singleWord && f.find(' ') != std::string::npos && withoutSpaces(f) == t);
  if (accepted) co_return AsrCandidateResult{candidates.front(), 100, false};

  co_await PhonemeUtil::ensureReady();  // without the dictionary the scores fall back by themselves

  // Has to come before the scoring: another form can sound close to the target, and a lower
  // candidate could otherwise win and hide the mistake. The result returns at once with the flag
  // set.
  if (co_await WordFormJudge::judge(f, t) == WordFormRelation::differentForm) {
    const int score = co_await calculateOverallSimilarity(f, t);
    appLogger().d("ASR FORM: 第一候选 '" + f + "' 是目标词 '" + t + "' 的另一个词形，得分 " + std::to_string(score));
    co_return AsrCandidateResult{candidates.front(), score, true};
  }

  std::vector<Task<int>> scoring;
  // Runs parallel to `scoring`. For the target "keyboard", the candidates "key bored" and
  // "keyboard" make three entries, the first one again without its space, so this holds 0, 0, 1.
  std::vector<std::size_t> candidateOf;  // of each scored entry
  for (std::size_t i = 0; i < p.size(); ++i) {
    scoring.push_back(calculateOverallSimilarity(p[i], t));
    candidateOf.push_back(i);
    if (singleWord && p[i].find(' ') != std::string::npos) {
      scoring.push_back(calculateOverallSimilarity(withoutSpaces(p[i]), t));
      candidateOf.push_back(i);
    }
  }
  const std::vector<int> entryScores = co_await engine::whenAll(std::move(scoring));
  std::vector<int> scores(p.size(), 0);
  // Folds the entries back, leaving each candidate the better of its spaced and joined scores.
  for (std::size_t e = 0; e < entryScores.size(); ++e)
    scores[candidateOf[e]] = std::max(scores[candidateOf[e]], entryScores[e]);
  std::size_t best = 0;
  // The strict comparison leaves a tie with the earlier candidate, which the recogniser ranked
  // higher.
  for (std::size_t i = 1; i < scores.size(); ++i)
    if (scores[i] > scores[best]) best = i;
  appLogger().d("~~~~~ASR SELECTION: Best candidate is '" + candidates[best] + "' with score " +
                std::to_string(scores[best]) + " for target '" + t + "'");
  co_return AsrCandidateResult{candidates[best], scores[best], false};
}

}  // namespace vokra

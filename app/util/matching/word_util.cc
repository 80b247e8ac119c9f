/*
 * Checks answers against a word's meanings and against the marked keywords of a sentence. Meaning
 * texts are split into parts and walked by forEachCountedPart, which all the meaning checks go
 * through, so counting and matching agree on which parts count and how they are addressed. Chinese
 * answers are compared by fuzzyChineseContains, English ones word by word, by equality or sound.
 * What lasts from call to call, the matched addresses and the pinyin cache, belongs to the caller.
 */
#include "app/util/matching/word_util.h"

#include <functional>

#include "app/util/logger.h"
#include "app/util/phoneme/phoneme_util.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// Inclusive: a similarity of exactly 75 passes.
constexpr int kKeywordSoundsAlike = 75;

bool enclosedBy(std::string_view s, std::string_view open, std::string_view close) {
  return s.size() >= open.size() + close.size() && s.starts_with(open) && s.ends_with(close);
}

std::string listText(const std::vector<std::string>& items) { return "[" + text::join(items, ", ") + "]"; }

// Calls `visit(item, part index, part)` for every counted part, in order.
void forEachCountedPart(const std::vector<std::string>& meanings,
                        const std::function<bool(int, int, const std::string&)>& visit) {
  // Skipped notes keep their index: in "（口语）；工资" the part 工资 is (0, 1), although it is the only
  // one counted. A false from visit ends the whole walk, not just the current item.
  for (std::size_t i = 0; i < meanings.size(); ++i) {
    const std::vector<std::string> parts = splitMeaning2Parts(meanings[i]);
    for (std::size_t j = 0; j < parts.size(); ++j) {
      if (isWhollyBracketed(parts[j])) continue;
      if (!visit(static_cast<int>(i), static_cast<int>(j), parts[j])) return;
    }
  }
}

bool answerNamesAnyPart(const std::vector<std::string>& meanings, const std::vector<std::string>& inputs,
                        PinyinCache* cache, bool strict) {
  bool found = false;
  forEachCountedPart(meanings, [&](int, int, const std::string& part) {
    found = fuzzyChineseContains(inputs, part, cache, strict);
    // A hit returns false, which stops the walk at the first part named.
    return !found;
  });
  return found;
}

}  // namespace

// Built from the same fields that == compares, so equal results hash alike.
std::size_t MeaningMatchResult::hashCode() const {
  const std::hash<int> h;
  return h(totalCount) ^ h(matchedCount) ^ h(newMatchCount);
}

std::string MeaningMatchResult::toString() const {
  return "MeaningMatchResult{totalCount: " + std::to_string(totalCount) + ", matchedCount: " +
         std::to_string(matchedCount) + ", newMatchCount: " + std::to_string(newMatchCount) + "}";
}

// An empty piece takes no index: "a;;b" gives a as part 0 and b as part 1.
std::vector<std::string> splitMeaning2Parts(std::string_view meaning) {
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i < meaning.size();) {
    // The full-width semicolon is 3 bytes in UTF-8, hence the comparison and the step of 3; other
    // characters are copied byte by byte.
    if (meaning[i] == ';' || meaning.substr(i, 3) == "；") {
      if (!part.empty()) parts.push_back(std::move(part));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      part.clear();
      i += meaning[i] == ';' ? 1 : 3;
    } else {
      part.push_back(meaning[i++]);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// Both brackets must be of the same kind, and blanks around them are ignored.
bool isWhollyBracketed(std::string_view part) {
  const std::string t = text::trim(part);
  return enclosedBy(t, "(", ")") || enclosedBy(t, "（", "）") || enclosedBy(t, "[", "]");
}

int countMeaningParts(const std::vector<std::string>& meanings) {
  int count = 0;
  forEachCountedPart(meanings, [&](int, int, const std::string&) {
    ++count;
    return true;
  });
  return count;
}

// With the meanings "工资；薪水" and "（口语）；支付" the total is 3; if (0, 0) is already matched and the
// inputs name only 薪水, the result is total 3, matched 2, new 1. Addresses are positions, so the
// list passed in must have been filled from the same meanings in the same order.
MeaningMatchResult matchInputChineseWithMeaningItems(std::string_view spelling, const std::vector<std::string>& meanings,
                                                     std::vector<MeaningPartAddress>& matchedMeaningParts,
                                                     PinyinCache* pinyinCache, const std::vector<std::string>& inputs,
                                                     bool strict) {
  Logger& log = appLogger();
  const int total = countMeaningParts(meanings);
  log.d("🔍 [ASR-Match] 开始中文匹配。word: " + std::string(spelling));
  log.d("🔍 [ASR-Match] 所有候选词列表 inputs: " + listText(inputs));
  int newMatches = 0;
  forEachCountedPart(meanings, [&](int i, int j, const std::string& part) {
    const MeaningPartAddress address{i, j};
    if (std::find(matchedMeaningParts.begin(), matchedMeaningParts.end(), address) != matchedMeaningParts.end()) {
      log.d("ℹ️ [ASR-Match] 义项已匹配过，跳过: " + part);
      return true;
    }
    for (const std::string& input : inputs) {
      if (fuzzyChineseContains(input, part, pinyinCache, strict)) {
        matchedMeaningParts.push_back(address);
        ++newMatches;
        log.d("✅ [ASR-Match] 匹配成功: " + part + " ← " + input);
        // Leaving at the first input that fits enters the address once; the walk goes on to the
        // next part, which the same input may name too.
        return true;
      }
    }
    log.d("❌ [ASR-Match] 未匹配: " + part);
    return true;
  });
  // Includes the parts that earlier calls put in the list.
  const int matched = static_cast<int>(matchedMeaningParts.size());
  log.d("📊 [ASR-Match] 匹配结束。newMatchCount: " + std::to_string(newMatches) +
        ", matchedCount: " + std::to_string(matched) + "/" + std::to_string(total));
  return {total, matched, newMatches};
}

bool chineseInputMatchesAnyMeaning(const std::vector<std::string>& meanings, const std::vector<std::string>& inputs,
                                   bool strict) {
  return answerNamesAnyPart(meanings, inputs, nullptr, strict);
}

std::vector<std::string> sentenceKeywords(std::string_view reference) {
  const std::string lower = text::asciiLower(reference);  // same byte positions as the reference
  std::vector<std::string> keywords;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = lower.find("<b>", at);
    if (open == std::string::npos) break;
    const std::size_t close = lower.find("</b>", open + 3);
    // An unclosed mark ends the scan, and the keywords found before it are kept.
    if (close == std::string::npos) break;
    // The 3 is the length of the opening mark: with marks found at 2 and 12, the keyword is the 7
    // bytes from 5.
    std::string keyword = text::trim(reference.substr(open + 3, close - open - 3));
    if (!keyword.empty()) keywords.push_back(std::move(keyword));
    at = close + 4;
  }
  return keywords;
}

bool isChineseSentenceCoreKeywordsMatched(std::string_view answer, std::string_view reference,
                                          const std::vector<std::string>& meanings, PinyinCache* cache) {
  // A mark around blanks yields no keyword, so a reference with only such marks counts as
  // unmarked.
  const std::vector<std::string> keywords = sentenceKeywords(reference);
  for (const std::string& keyword : keywords)
    if (fuzzyChineseContains(answer, keyword, cache)) return true;
  if (answerNamesAnyPart(meanings, {std::string(answer)}, cache, false)) return true;
  return keywords.empty() && meanings.empty();
}

// Other bytes end a word: it’s with a typographic apostrophe gives it and a dropped s, while it's
// with a plain one stays whole.
std::vector<std::string> englishKeywordWords(std::string_view input) {
  const std::string lower = text::toLower(input);
  std::vector<std::string> words;
  std::string piece;
  const auto flush = [&] {
    if (piece == "a" || piece == "i" || (piece.size() >= 2 && piece != "'s")) words.push_back(piece);
    piece.clear();
  };
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'') {
      piece.push_back(c);
    } else {
      flush();
    }
  }
  // The last word may have no separator after it, so it is flushed here.
  flush();
  return words;
}

Task<bool> isEnglishSentenceCoreKeywordsMatched(std::string answer, std::string reference, std::string spelling) {
  const std::vector<std::string> answerWords = englishKeywordWords(answer);
  // An answer without words fails before the required words are looked at.
  if (answerWords.empty()) co_return false;
  std::vector<std::string> keywordWords;
  const std::vector<std::string> keywords = sentenceKeywords(reference);
  for (const std::string& keyword : keywords)
    for (std::string& w : englishKeywordWords(keyword)) keywordWords.push_back(std::move(w));
  if (keywords.empty()) keywordWords = englishKeywordWords(spelling);
  for (const std::string& keywordWord : keywordWords) {
    bool met = false;
    for (const std::string& answerWord : answerWords) {
      // Equality is tested first, so the awaited sound comparison runs only for words spelt
      // differently. One answer word may satisfy several keyword words.
      met = answerWord == keywordWord || co_await PhonemeUtil::similarity(answerWord, keywordWord) >= kKeywordSoundsAlike;
      if (met) break;
    }
    if (!met) co_return false;
  }
  co_return true;
}

}  // namespace vokra

/*
 * Splits sentences into tokens and decides which of them to highlight, mask or follow with a
 * blank. The English side rests on splitEnglishText: bold marks become positions in its token
 * list, and englishSpans reads those positions, or tests each token with isFormOf when the
 * sentence has no marks. Masking works on runs of letters in the raw text instead, so that
 * everything between the words stays as it was. Chinese text is not tokenised but cut at its marks
 * or at a fallback word. The functions share no changing state.
 */
#include "app/util/sentence_text.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <regex>
#include <utility>

#include "app/util/text.h"

namespace vokra::sentence {

namespace {

// The apostrophe is in this set and the hyphen is not: "don't" splits into three tokens, while
// "well-known" stays one.
constexpr std::string_view kPunctuation = ".,!?;:\"()[]{}'";
// Tokens after which a blank may follow, and tokens that take no blank before them.
constexpr std::array<std::string_view, 9> kClosing = {".", ",", "!", "?", ";", ":", ")", "]", "}"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isClosing(std::string_view token) {
  return std::find(kClosing.begin(), kClosing.end(), token) != kClosing.end();
}

std::string removeAll(std::string text, std::string_view part) {
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
  return text;
}

std::string withoutBoldTags(std::string_view text) {
  return removeAll(removeAll(std::string(text), "<b>"), "</b>");
}

}  // namespace

bool isPunctuationToken(std::string_view token) {
  return token.size() == 1 && kPunctuation.find(token[0]) != std::string_view::npos;
}

std::vector<std::string> splitEnglishText(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  // Does nothing while no word is pending, so runs of blanks yield no empty tokens.
  auto flush = [&] {
    if (!current.empty()) tokens.push_back(std::exchange(current, {}));
  };
  for (char c : text) {
    if (isBlank(c)) {
      flush();
    } else if (kPunctuation.find(c) != std::string_view::npos) {
      flush();
      tokens.emplace_back(1, c);
    } else {
      // Bytes of multi-byte characters end up here, since both tests above match ASCII only; UTF-8
      // words therefore stay whole.
      current.push_back(c);
    }
  }
  flush();
  return tokens;
}

std::vector<int> getBoldWordIndices(std::string_view sentence) {
  // The regex iterators point into this copy, so it has to outlive the loop and stay unchanged.
  const std::string text(sentence);
  static const std::regex bold("<b>(.*?)</b>");
  static const std::regex tag("<.*?>");
  const std::vector<std::string> tokens = splitEnglishText(std::regex_replace(text, tag, ""));
  std::vector<int> positions;
  size_t p = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), bold); it != std::sregex_iterator(); ++it) {
    // The search starts at the mark's own place, so that an earlier equal word is not taken for it.
    const std::string before = std::regex_replace(text.substr(0, static_cast<size_t>(it->position())), tag, "");
    // The number of tokens before the mark is the index of its first word. In "a cat <b>cat</b>"
    // the text before gives 2, so the second "cat" is marked and not the first.
    size_t start = splitEnglishText(before).size();
    if (start > 0 && !isBlank(before.back()) && kPunctuation.find(before.back()) == std::string_view::npos) {
      --start;  // the mark continues the last word
    }
    // p only moves forward, which keeps the positions ascending and free of duplicates across
    // marks.
    p = std::max(p, start);
    for (const std::string& wanted : splitEnglishText((*it)[1].str())) {
      while (p < tokens.size() && tokens[p] != wanted) ++p;
      if (p >= tokens.size()) break;
      positions.push_back(static_cast<int>(p));
      ++p;
    }
  }
  return positions;
}

std::vector<std::string> getAllPossibleFormsOfWord(std::string_view lowerWord) {
  const std::string w(lowerWord);
  std::vector<std::string> forms = {w, w + "s", w + "es", w + "'s"};
  // back() below needs a non-empty word.
  if (w.empty()) return forms;
  const bool endsInE = w.back() == 'e';
  if (w.back() == 'y') forms.push_back(w.substr(0, w.size() - 1) + "ies");
  // "bake" gives "baked" and "baking"; "try" gives "tries" above, then "tryed" and "trying".
  forms.push_back(endsInE ? w + "d" : w + "ed");
  forms.push_back((endsInE ? w.substr(0, w.size() - 1) : w) + "ing");
  return forms;
}

bool isFormOf(std::string_view token, std::string_view spell) {
  const auto forms = getAllPossibleFormsOfWord(text::toLower(spell));
  const std::string pure = purifySpell(text::toLower(token));
  return std::find(forms.begin(), forms.end(), pure) != forms.end();
}

// Rebuilds the sentence from the gaps between letter runs, copied as they are, and the runs,
// copied or masked. With the word "cat", "Cats sleep." becomes "____ sleep.".
std::optional<std::string> maskWordInSentence(std::string_view sentence, std::string_view word) {
  const std::string text = withoutBoldTags(sentence);
  // Apostrophes and hyphens belong to a run, so "cat's" is tested whole and "well-known" is not
  // masked for "well".
  static const std::regex run("[A-Za-z][A-Za-z'\\-]*");
  std::string out;
  bool replaced = false;
  size_t last = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), run); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    out.append(text, last, static_cast<size_t>(m.position()) - last);
    if (isFormOf(m.str(), word)) {
      // A run is pure ASCII, so its byte length is also its number of characters.
      out.append(static_cast<size_t>(m.length()), '_');
      replaced = true;
    } else {
      out.append(m.str());
    }
    last = static_cast<size_t>(m.position() + m.length());
  }
  out.append(text, last, std::string::npos);
  if (!replaced) return std::nullopt;
  return out;
}

std::vector<EnglishSpan> englishSpans(std::string_view sentence, std::string_view spell) {
  const std::string trimmed = text::trim(sentence);
  std::vector<EnglishSpan> spans;
  const bool marked = trimmed.find("<b>") != std::string::npos;
  std::vector<std::string> tokens = splitEnglishText(marked ? withoutBoldTags(trimmed) : trimmed);
  std::vector<int> bold;
  // The positions index the tokens above as long as bold tags are the only tags in the sentence,
  // because both lists are then split from the same text.
  if (marked) bold = getBoldWordIndices(trimmed);
  for (size_t i = 0; i < tokens.size(); ++i) {
    EnglishSpan span;
    span.text = tokens[i];
    span.punctuation = isPunctuationToken(tokens[i]);
    // Marks take precedence: once there is one, spell is ignored and other forms of the word stay
    // plain.
    span.highlighted = marked ? std::find(bold.begin(), bold.end(), static_cast<int>(i)) != bold.end()
                              : !span.punctuation && isFormOf(tokens[i], spell);
    if (i + 1 < tokens.size()) {
      const std::string& next = tokens[i + 1];
      // After punctuation, a blank follows only a closing token and not before another one: ","
      // then a word gets a blank, "." then ")" does not. The apostrophe is not closing, so "don",
      // "'" and "t" join up again as "don't".
      span.blankAfter = span.punctuation ? isClosing(span.text) && !isClosing(next) && next != "'"
                                         : !isPunctuationToken(next);
    }
    spans.push_back(std::move(span));
  }
  return spans;
}

std::vector<ChineseSegment> chineseSegments(std::string_view text, std::string_view fallbackHighlightWord) {
  std::vector<ChineseSegment> segments;
  auto add = [&](std::string piece, bool highlighted) {
    // Dropping empty pieces means that a mark at the very start or end, or two adjacent marks,
    // leave no blank segments.
    if (!piece.empty()) segments.push_back({std::move(piece), highlighted});
  };
  const std::string whole(text);
  if (whole.find("<b>") != std::string::npos) {
    static const std::regex bold("<b>(.*?)</b>", std::regex::icase);
    size_t last = 0;
    for (auto it = std::sregex_iterator(whole.begin(), whole.end(), bold); it != std::sregex_iterator(); ++it) {
      add(whole.substr(last, static_cast<size_t>(it->position()) - last), false);
      add((*it)[1].str(), true);
      last = static_cast<size_t>(it->position() + it->length());
    }
    add(whole.substr(last), false);
    // A marked text never falls back to the given word.
    return segments;
  }
  const std::string word = text::trim(fallbackHighlightWord);
  if (const size_t at = word.empty() ? std::string::npos : whole.find(word); at != std::string::npos) {
    add(whole.substr(0, at), false);
    add(word, true);
    add(whole.substr(at + word.size()), false);
    return segments;
  }
  add(whole, false);
  return segments;
}

MaskBoxSize maskBoxSize(std::string_view hiddenText, std::optional<double> fontSize) {
  const double size = fontSize.value_or(13.5);
  // g_utf8_strlen expects valid UTF-8. It counts characters, so two Chinese characters at font
  // size 20 give a box 50 wide and 27 high; an empty text is as wide as one character.
  const std::string valid = text::validUtf8(hiddenText);
  const auto chars = static_cast<long>(g_utf8_strlen(valid.c_str(), static_cast<gssize>(valid.size())));
  return {static_cast<double>(std::clamp(chars, 1L, 8L)) * size + 10, size * 1.35};
}

}  // namespace vokra::sentence

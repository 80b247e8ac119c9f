#pragma once
// Word rules of example sentences: tokens, the inflected forms of a word, cleaning a tapped token,
// cloze masks, the server's bold marks, and how a sentence is laid out as rich text (which token is
// highlighted, where a blank follows). Toolkit-free; the rich-text views are app/widget/sentence_text_view.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/util/spell_variants.h"  // purifySpell cleans a tapped token

namespace vokra::sentence {

// One of .,!?;:"()[]{}' (each is a token of its own).
bool isPunctuationToken(std::string_view token);

// Blanks separate tokens; every punctuation character is a token of its own.
std::vector<std::string> splitEnglishText(std::string_view text);

// Positions, in the tokens of the sentence without its tags, of the words between "<b>" and "</b>":
// each word of a mark is looked for from the mark's own place on.
std::vector<int> getBoldWordIndices(std::string_view sentence);

// w, ws, wes, w's, (w-y)ies for a final y, wd or wed, and the -ing form (final e dropped).
std::vector<std::string> getAllPossibleFormsOfWord(std::string_view lowerWord);

// Every form of `word` in the sentence replaced by as many "_" as it has characters; nothing when the
// word does not occur.
std::optional<std::string> maskWordInSentence(std::string_view sentence, std::string_view word);

// A token of an English sentence as it is shown.
struct EnglishSpan {
  std::string text;
  bool punctuation = false;
  bool highlighted = false;
  bool blankAfter = false;
};
// The tokens of a (trimmed) sentence: the bold-marked ones highlighted when it has marks, otherwise
// every form of `spell`.
std::vector<EnglishSpan> englishSpans(std::string_view sentence, std::string_view spell);
// Whether `token` is a form of `spell` (both compared lower-cased, the token purified).
bool isFormOf(std::string_view token, std::string_view spell);

// A piece of a Chinese sentence: highlighted (the bold-marked part, or the first occurrence of the
// fallback word) or plain.
struct ChineseSegment {
  std::string text;
  bool highlighted = false;
};
std::vector<ChineseSegment> chineseSegments(std::string_view text, std::string_view fallbackHighlightWord = {});

// The striped box that hides a highlighted part: clamp(characters, 1, 8) × font size + 10 wide,
// 1.35 × font size high (13.5 when the style has none).
struct MaskBoxSize {
  double width;
  double height;
};
MaskBoxSize maskBoxSize(std::string_view hiddenText, std::optional<double> fontSize);

}  // namespace vokra::sentence

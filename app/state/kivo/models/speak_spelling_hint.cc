/*
 * Builds the coloured letters and the remaining underscores that hint at a spelling while an
 * answer is being heard. The answer is first judged as a whole, exact, a correct beginning or
 * astray, which fixes the base and matched colours. Each character then takes its colour from the
 * mark at its position.
 */
#include "app/state/kivo/models/speak_spelling_hint.h"

#include "app/services/study/text_field_controller.h"
#include "app/util/text.h"

namespace vokra {

SpellingHint buildSpellingHint(std::string_view answer, std::string_view spelling, bool dark, Color primary) {
  SpellingHint hint;
  // Only a truly empty answer stops here; one of blanks alone goes on, and trimmed to nothing it
  // counts as a correct beginning.
  if (answer.empty()) return hint;
  hint.empty = false;
  const std::string typed = text::asciiLower(text::trim(answer));
  const std::string target = text::asciiLower(spelling);
  hint.exact = typed == text::asciiLower(text::trim(spelling));
  hint.baseColor = hint.exact ? (dark ? Color(0xFFFFFFFF) : Color(0xFF1D1D1F)) : primary;
  // For "apple", "ap" is on track and keeps the base colour, while "apl" is not, so its matching
  // letters turn coral.
  const bool onTrack = hint.exact || target.starts_with(typed);
  hint.matchedColor = onTrack ? hint.baseColor : kSpellingHintCoral;
  hint.letterSpacing = hint.exact ? kSpellingHintExactSpacing : kSpellingHintSpacing;

  // The letters compared by position, as the session's spelling field marks them.
  SpellingFieldController marking([s = std::string(spelling)] { return s; });
  marking.setText(std::string(answer));
  const auto marks = marking.marks();
  const auto points = text::toCodePoints(answer);
  for (std::size_t i = 0; i < points.size(); ++i) {
    SpellingHintPiece piece;
    text::appendUtf8(piece.text, points[i]);
    // Characters past the end of the marks count as plain.
    switch (i < marks.size() ? marks[i] : SpellingMark::plain) {
      case SpellingMark::correct: piece.color = hint.matchedColor; break;
      case SpellingMark::wrong: piece.color = kSpellingHintWrong; break;
      case SpellingMark::plain: piece.color = hint.baseColor; break;
    }
    hint.answer.push_back(std::move(piece));
  }
  const std::size_t spellingLength = text::toCodePoints(spelling).size();
  // "app" against "apple" has 3 of 5 characters, so the placeholder starts at index 3 and reads
  // "__". An answer as long as the spelling gets none, even when wrong.
  if (!hint.exact && points.size() < spellingLength) {
    hint.placeholder = spellingUnderlines(spelling, points.size());
    hint.placeholderColor = dark ? Color(0xFFFFFFFF).withOpacity(0.28) : Color(0xFF000000).withOpacity(0.22);
  }
  return hint;
}

// Counts `start` in code points, not bytes; at or past the end the result is empty.
std::string spellingUnderlines(std::string_view spelling, std::size_t start) {
  const auto points = text::toCodePoints(spelling);
  std::string out;
  for (std::size_t i = start; i < points.size(); ++i) {
    if (text::isAsciiLetter(points[i])) {
      out += '_';
    } else {
      text::appendUtf8(out, points[i]);
    }
  }
  return out;
}

}  // namespace vokra

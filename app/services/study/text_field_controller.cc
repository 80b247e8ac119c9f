/*
 * Compares the typed text with the target by code points, not bytes, so that a character of
 * several bytes takes one position.
 */
#include "app/services/study/text_field_controller.h"

#include "app/util/text.h"

namespace vokra {

namespace {
char32_t lowerAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }
}  // namespace

std::vector<SpellingMark> SpellingFieldController::marks() const {
  const auto typed = text::toCodePoints(text());
  const auto target = text::toCodePoints(targetSpelling());
  std::vector<SpellingMark> out;
  out.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (!text::isAsciiLetter(typed[i])) {
      out.push_back(SpellingMark::plain);
    } else {
      // With target "cat", typing "Cot" gives correct, wrong, correct; a fourth letter would be
      // wrong.
      const bool same = i < target.size() && lowerAscii(typed[i]) == lowerAscii(target[i]);
      out.push_back(same ? SpellingMark::correct : SpellingMark::wrong);
    }
  }
  return out;
}

}  // namespace vokra

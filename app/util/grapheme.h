#pragma once
// User-perceived characters (extended grapheme clusters) of UTF-8 text.
//
// GLib has no grapheme segmentation of its own (only Pango's, which drags in the text stack), and
// ICU is a large dependency for one rule set. The boundary rules of Unicode's text segmentation
// annex are short, so they are implemented here over GLib's character properties: general category
// for controls and marks, the line-break class for Hangul syllables, regional indicators and the
// zero-width joiner, and a small range table for the pictographic characters that emoji sequences
// join. The rare Indic conjunct rule is not applied: such text splits after each virama.

#include <string>
#include <string_view>
#include <vector>

namespace vokra {

// Splits `text` into grapheme clusters, in order. Invalid UTF-8 is repaired with U+FFFD first.
std::vector<std::string> splitGraphemes(std::string_view text);

}  // namespace vokra

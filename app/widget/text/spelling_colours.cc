/*
 * Builds a fresh Pango attribute list from the field's marks, one attribute per coloured letter,
 * and sets it on the entry in place of the previous list.
 */
#include "app/widget/text/spelling_colours.h"

#include <pangomm/attrlist.h>

#include "app/util/text.h"

namespace vokra {

namespace {

// Repeating the byte turns 8-bit channels into Pango's 16-bit ones: 255 * 257 = 65535. The end
// index is exclusive.
Pango::Attribute foregroundBetween(Color color, unsigned start, unsigned end) {
  auto a = Pango::Attribute::create_attr_foreground(color.red() * 257, color.green() * 257, color.blue() * 257);
  a.set_start_index(start);
  a.set_end_index(end);
  return a;
}

}  // namespace

void colourSpelling(Gtk::Entry& entry, const SpellingFieldController& field, Color correct) {
  const std::string text = entry.get_text();
  std::vector<SpellingMark> marks;
  if (field.text() == text) {
    marks = field.marks();
  } else {
    // A throwaway controller with the same target does the marking, so `field` stays unchanged.
    SpellingFieldController probe([target = field.targetSpelling()] { return target; });
    probe.setText(text);
    marks = probe.marks();
  }
  Pango::AttrList list;
  // Pango counts bytes, the marks count code points: an "é" moves `byte` by 2 and `i` by 1.
  unsigned byte = 0;
  std::size_t i = 0;
  for (char32_t c : text::toCodePoints(text)) {
    std::string piece;
    text::appendUtf8(piece, c);
    const unsigned next = byte + static_cast<unsigned>(piece.size());
    if (i < marks.size() && marks[i] != SpellingMark::plain) {
      auto attr = foregroundBetween(marks[i] == SpellingMark::correct ? correct : kSpellingWrong, byte, next);
      list.insert(attr);
    }
    byte = next;
    ++i;
  }
  entry.set_attributes(list);
}

}  // namespace vokra

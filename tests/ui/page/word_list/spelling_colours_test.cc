// Typed spellings coloured in an entry by the shared helper, read back from the entry's attributes.

#include "app/widget/text/spelling_colours.h"

#include <gtest/gtest.h>

#include "app/services/study/word_wrapper.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "app/util/text.h"

namespace vokra {
namespace {

// The colour of each byte range the attributes colour, as "#rrggbb" per character.
std::vector<std::string> coloursOf(Gtk::Entry& entry) {
  const std::string text = entry.get_text();
  std::vector<std::string> out;
  PangoAttrList* list = gtk_entry_get_attributes(entry.gobj());
  // Pango gives attribute ranges in UTF-8 bytes, so the walk keeps a byte offset while the result
  // gets one entry per character. A character of three bytes moves the offset by three.
  unsigned byte = 0;
  for (char32_t c : text::toCodePoints(text)) {
    std::string piece;
    text::appendUtf8(piece, c);
    std::string colour = "base";
    if (list) {
      PangoAttrIterator* it = pango_attr_list_get_iterator(list);
      // A fresh iterator already stands on its first range, so the body must run before the first
      // step to the next one.
      do {
        gint start = 0, end = 0;
        pango_attr_iterator_range(it, &start, &end);
        // Ranges are half-open: the byte at `end` belongs to the next range.
        if (static_cast<gint>(byte) >= start && static_cast<gint>(byte) < end)
          if (auto* a = reinterpret_cast<PangoAttrColor*>(pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND))) {
            char buf[8];
            // Pango channels are 16 bits wide, and the shift keeps the high byte, so 0x9797 prints
            // as 97. Eight bytes hold "#", six digits and the closing zero.
            std::snprintf(buf, sizeof buf, "#%02X%02X%02X", a->color.red >> 8, a->color.green >> 8, a->color.blue >> 8);
            colour = buf;
          }
      } while (pango_attr_iterator_next(it));
      pango_attr_iterator_destroy(it);
    }
    out.push_back(colour);
    byte += static_cast<unsigned>(piece.size());
  }
  return out;
}

TEST(SpellingColours, TypedLettersTakeTheWordListColoursAgainstTheWord) {
  const std::string teal = "#0097A7", red = "#F44336";
  struct Case {
    std::string spell, typed;
    std::vector<std::string> colours;
  };
  // In "ice-crx" the hyphen keeps the base colour, "c" and "r" match, and "x" stands where the
  // word has "e". The last "s" of "apples" lies past the word's end and is red too.
  const std::vector<Case> cases = {
      {"apple", "Apple", {teal, teal, teal, teal, teal}},
      {"apple", "apples", {teal, teal, teal, teal, teal, red}},
      {"ice-cream", "ice-crx", {teal, teal, teal, "base", teal, teal, red}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto word = std::make_shared<WordVo>();
    word->spell = c.spell;
    WordWrapper row(word);
    Gtk::Window window;
    Gtk::Entry entry;
    entry.signal_changed().connect([&] {
      // The controller must take the new text first, because the colouring on the next line reads
      // the controller.
      row.spellController().setText(entry.get_text());
      colourSpelling(entry, row.spellController(), kWordListCorrect);
    });
    window.add(entry);
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    test::focusWindow(window);
    entry.grab_focus();
    test::typeKeys(window, c.typed);
    EXPECT_EQ(entry.get_text(), c.typed);
    EXPECT_EQ(coloursOf(entry), c.colours);
  }
}

}  // namespace
}  // namespace vokra

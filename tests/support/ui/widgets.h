#pragma once
// Finding widgets in UI tests by the names the app gives them.

#include <string>

namespace Gtk {
class Label;
class Widget;
}

typedef struct _PangoLayout PangoLayout;

namespace vokra::test {

// The first widget under `root` (itself included, depth first) with this name that is visible when
// `visibleOnly`; null when there is none.
Gtk::Widget* findWidget(Gtk::Widget& root, const std::string& name, bool visibleOnly = true);
// The text of the label found so, "" when there is none.
std::string labelText(Gtk::Widget& root, const std::string& name);
// The widget's rendered text size in pixels. GTK hands CSS pixel sizes to Pango as points at the
// screen resolution, which Pango turns back into the same pixels.
double fontPx(Gtk::Widget& widget);
// The room in pixels between the ink of a one-line label's last glyph and the ink of the glyph before
// it, as the label lays them out and draws them (negative: the two overlap, and the last one is lost
// in the other). 0 for a label of fewer than two glyphs.
double inkGapBeforeLastGlyph(Gtk::Label& label);
// The same between the `n`th glyph with ink (from 0) of a one-line layout and the next one with ink.
double inkGapAfterGlyph(PangoLayout* layout, int n);
// The widget's text colour in its current state, "#rrggbb".
std::string colourOf(Gtk::Widget& widget);

// Watches a widget's object: finalized once the last reference is gone, and with it the C++ object of a
// managed widget, its subscriptions and its timers.
class FinalizeWatch {
 public:
  explicit FinalizeWatch(Gtk::Widget& widget);
  ~FinalizeWatch();
  FinalizeWatch(const FinalizeWatch&) = delete;
  FinalizeWatch& operator=(const FinalizeWatch&) = delete;
  bool finalized() const { return _object == nullptr; }

 private:
  void* _object;
};

// One 8-bit channel of a 0xRRGGBB colour: shift 16 for red, 8 for green, 0 for blue.
inline unsigned colourChannel(unsigned rgb, int shift) { return (rgb >> shift) & 0xFF; }
// Whether two 0xRRGGBB colours differ by at most `tolerance` in every channel (anti-aliasing, blending).
inline bool coloursNear(unsigned a, unsigned b, int tolerance = 24) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>(colourChannel(a, shift)) - static_cast<int>(colourChannel(b, shift));
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

}  // namespace vokra::test

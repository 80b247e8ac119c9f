/*
 * Reads from live widgets what a test can check: whether they are there, their text, font size,
 * colour and the spacing of their glyphs. Values come from the resolved style and the Pango layout
 * rather than from drawn pixels. Pango measures in units of 1/PANGO_SCALE pixel, and the functions
 * here convert only at the end.
 */
#include "tests/support/ui/widgets.h"

#include <gtkmm.h>

#include <vector>

namespace vokra::test {

Gtk::Widget* findWidget(Gtk::Widget& root, const std::string& name, bool visibleOnly) {
  // A hidden widget closes off its whole subtree, so a match is visible together with its
  // ancestors up to `root`. It need not be mapped.
  if (visibleOnly && !root.get_visible()) return nullptr;
  if (root.get_name() == name) return &root;
  auto* container = dynamic_cast<Gtk::Container*>(&root);
  if (!container) return nullptr;
  for (Gtk::Widget* child : container->get_children())
    if (auto* found = findWidget(*child, name, visibleOnly)) return found;
  return nullptr;
}

// GObject sets `_object` to null through the address registered here, so the watch must stay where
// it is; that is why it cannot be copied.
FinalizeWatch::FinalizeWatch(Gtk::Widget& widget) : _object(widget.gobj()) {
  g_object_add_weak_pointer(G_OBJECT(_object), &_object);
}

FinalizeWatch::~FinalizeWatch() {
  // Takes the address back while the object still lives, or GObject would later write into a watch
  // that is gone. Once null, nothing is registered.
  if (_object) g_object_remove_weak_pointer(G_OBJECT(_object), &_object);
}

std::string labelText(Gtk::Widget& root, const std::string& name) {
  // A missing widget and one that is not a label both end as null, and so as "".
  auto* label = dynamic_cast<Gtk::Label*>(findWidget(root, name));
  return label ? std::string(label->get_text()) : std::string();
}

double fontPx(Gtk::Widget& widget) {
  PangoFontDescription* desc = nullptr;
  auto ctx = widget.get_style_context();
  gtk_style_context_get(ctx->gobj(), static_cast<GtkStateFlags>(ctx->get_state()), "font", &desc, nullptr);
  double size = static_cast<double>(pango_font_description_get_size(desc)) / PANGO_SCALE;
  // Sizes that are not absolute are in points: 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels.
  // The setting holds 1024 times the dpi, and 96 stands in when it is not set.
  if (!pango_font_description_get_size_is_absolute(desc)) {
    const int xftDpi = Gtk::Settings::get_default()->property_gtk_xft_dpi().get_value();
    size *= (xftDpi > 0 ? xftDpi / 1024.0 : 96.0) / 72.0;
  }
  // The style context hands out a copy that the caller must free.
  pango_font_description_free(desc);
  return size;
}

std::string colourOf(Gtk::Widget& w) {
  const auto c = w.get_style_context()->get_color(w.get_state_flags());
  // Room for "#", six digits and the closing zero. Adding 0.5 rounds: a channel of 0.5 gives 128,
  // "80".
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<int>(c.get_red() * 255 + 0.5),
                static_cast<int>(c.get_green() * 255 + 0.5), static_cast<int>(c.get_blue() * 255 + 0.5));
  return hex;
}

namespace {

// Horizontal bounds in Pango units, from the layout's left edge.
struct Ink {
  int left, right;
};

// The ink of each glyph of a one-line layout that has any, left to right.
std::vector<Ink> glyphInks(PangoLayout* layout) {
  std::vector<Ink> inks;
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    // Pango gives a null run at the end of a line; `continue` in a do-while still goes through the
    // step to the next run.
    if (!run) continue;
    PangoRectangle runRect;
    pango_layout_iter_get_run_extents(it, nullptr, &runRect);
    int pen = runRect.x;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = run->glyphs->glyphs[i];
      PangoRectangle ink;
      pango_font_get_glyph_extents(run->item->analysis.font, g.glyph, &ink, nullptr);
      const int x = pen + g.geometry.x_offset + ink.x;
      // A space has no ink and is not listed, but the pen still moves past it, so the next glyph
      // keeps its place.
      if (ink.width > 0) inks.push_back({x, x + ink.width});
      pen += g.geometry.width;
    }
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  return inks;
}

}  // namespace

double inkGapBeforeLastGlyph(Gtk::Label& label) {
  const std::vector<Ink> inks = glyphInks(label.get_layout()->gobj());
  if (inks.size() < 2) return 0;
  return static_cast<double>(inks.back().left - inks[inks.size() - 2].right) / PANGO_SCALE;
}

double inkGapAfterGlyph(PangoLayout* layout, int n) {
  const std::vector<Ink> inks = glyphInks(layout);
  // Negative `n` is ruled out before the cast, since -1 would wrap round to 0 after the addition
  // and pass. With three inks, 0 and 1 are valid.
  if (n < 0 || static_cast<std::size_t>(n) + 1 >= inks.size()) return 0;
  return static_cast<double>(inks[n + 1].left - inks[n].right) / PANGO_SCALE;
}

}  // namespace vokra::test

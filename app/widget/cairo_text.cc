/*
 * Lays out, measures and draws text with Pango on a Cairo context, and adds colour and
 * rounded-rectangle helpers. Measuring and drawing build their layout through the same function,
 * so a measured size matches what is drawn with the same context and style. Drawing also reports
 * its text to the innermost live log on the current thread, which lets a caller check what was
 * painted.
 */
#include "app/widget/cairo_text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vokra {

namespace {

thread_local CairoTextLog* cairoTextLogTop = nullptr;

// Returns a new reference that the caller must unref. A negative maxWidth means no wrapping; zero
// still sets a width.
PangoLayout* makeCairoTextLayout(cairo_t* cr, const std::string& text, const CairoTextStyle& style) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // Metrics independent of the context's scale, so a poster lays out alike on screen and in a PNG.
  PangoContext* context = pango_layout_get_context(layout);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  // The layout has to be told that its context's font options were changed after it was created.
  pango_layout_context_changed(layout);

  // No emoji family in the list: it would take the digits (grey, wide keycap bases). Emoji still come
  // through fontconfig's fallback.
  PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC, Noto Sans");
  // An absolute size is in device units rather than points, so the font resolution does not affect
  // it.
  pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
  pango_font_description_set_weight(font, static_cast<PangoWeight>(style.weight));
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoAttrList* attrs = pango_attr_list_new();
  if (style.letterSpacing != 0)
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(style.letterSpacing * PANGO_SCALE)));
  pango_layout_set_attributes(layout, attrs);
  // The layout holds its own reference to the list.
  pango_attr_list_unref(attrs);
  if (style.lineHeight > 0) pango_layout_set_line_spacing(layout, static_cast<float>(style.lineHeight));
  if (style.maxWidth >= 0) {
    pango_layout_set_width(layout, static_cast<int>(style.maxWidth * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, style.align == CairoTextStyle::Align::center  ? PANGO_ALIGN_CENTER
                                       : style.align == CairoTextStyle::Align::right ? PANGO_ALIGN_RIGHT
                                                                                     : PANGO_ALIGN_LEFT);
  }
  return layout;
}

// Converts Pango units to Cairo units (20480 / 1024 = 20). The baseline is that of the first line,
// measured from the layout's top.
CairoTextSize cairoLayoutSize(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE),
          pango_layout_get_baseline(layout) / double(PANGO_SCALE)};
}

}  // namespace

CairoTextSize measureCairoText(cairo_t* cr, const std::string& text, const CairoTextStyle& style) {
  PangoLayout* layout = makeCairoTextLayout(cr, text, style);
  const CairoTextSize size = cairoLayoutSize(layout);
  g_object_unref(layout);
  return size;
}

CairoTextSize drawCairoText(cairo_t* cr, const std::string& text, double x, double y, const CairoTextStyle& style) {
  PangoLayout* layout = makeCairoTextLayout(cr, text, style);
  const CairoTextSize size = cairoLayoutSize(layout);
  double left = x;
  // x is the left edge, centre or right edge, depending on the alignment. Centred at x = 100,
  // unwrapped text 50 wide starts at 75; with maxWidth 80 the box starts at 60 and Pango centres
  // the lines inside it.
  if (style.maxWidth < 0) {
    if (style.align == CairoTextStyle::Align::center) left = x - size.width / 2;
    if (style.align == CairoTextStyle::Align::right) left = x - size.width;
  } else if (style.align == CairoTextStyle::Align::center) {
    left = x - style.maxWidth / 2;
  } else if (style.align == CairoTextStyle::Align::right) {
    left = x - style.maxWidth;
  }
  CairoTextLog::record(text);
  cairo_save(cr);
  setCairoColor(cr, style.color);
  // y is the top of the layout, not its baseline.
  cairo_move_to(cr, left, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
  return size;
}

// Logs form a per-thread stack, so they must be destroyed in reverse order on the thread that
// created them. While an inner log lives, the outer one receives nothing.
CairoTextLog::CairoTextLog() : _outer(cairoTextLogTop) { cairoTextLogTop = this; }

CairoTextLog::~CairoTextLog() { cairoTextLogTop = _outer; }

// Matches a whole drawn string, not a part of one.
bool CairoTextLog::contains(const std::string& text) const {
  return std::find(_texts.begin(), _texts.end(), text) != _texts.end();
}

void CairoTextLog::record(const std::string& text) {
  if (cairoTextLogTop != nullptr) cairoTextLogTop->_texts.push_back(text);
}

// The factor multiplies the colour's own opacity: 0.5 with a factor of 0.5 paints at 0.25.
void setCairoColor(cairo_t* cr, Color c, double alphaFactor) {
  cairo_set_source_rgba(cr, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity() * alphaFactor);
}

// Only builds the path; the caller fills or strokes it. The arcs run clockwise from the top right
// corner, and cairo_arc joins them with the straight edges. Keep r within half the shorter side,
// or the corners overlap.
void cairoRoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  constexpr double q = std::numbers::pi / 2;
  // Without a new sub-path, a line would join any current point to the first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -q, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, q);
  cairo_arc(cr, x + r, y + h - r, r, q, 2 * q);
  cairo_arc(cr, x + r, y + r, r, 2 * q, 3 * q);
  cairo_close_path(cr);
}

}  // namespace vokra

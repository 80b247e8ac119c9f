/*
 * Fills a Pango font map on a worker thread and hands it to the window's thread through a future.
 * The constructor reads the texts, predicts the text settings with fromDesktop and starts layOut;
 * adopt waits for the map and installs it only if ofScreen confirms the prediction. The worker
 * gets its own copies of its input and the map is passed on only when finished, so no lock is
 * needed.
 */
#include "engine/text_warm_up.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <fstream>
#include <future>
#include <sstream>

#include "engine/debug_print.h"
#include "engine/gobject_ptr.h"

namespace vokra::engine {

std::vector<WarmText> parseWarmTexts(std::string_view content) {
  std::vector<WarmText> texts;
  while (!content.empty()) {
    const auto end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    const auto tab = line.find('\t');
    // "Sans 12\tHello" has its tab at 7 and gives font "Sans 12" and text "Hello". "\tHello" fails
    // on tab 0, and "Sans 12\t" on 7 + 1 == 8. Further tabs stay in the text.
    if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size()) continue;
    texts.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
  }
  return texts;
}

namespace {

// Takes ownership of `options`. Copies of the settings, the worker's among them, then share one
// object that is no longer modified.
std::shared_ptr<const cairo_font_options_t> ownOptions(cairo_font_options_t* options) {
  return {options, &cairo_font_options_destroy};
}

// The fallback lets a caller tell a setting the display does not have (-1 below) from one set to
// 0.
int intSetting(GdkScreen* screen, const char* name, int fallback) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_INT);
  const int result = gdk_screen_get_setting(screen, name, &value) ? g_value_get_int(&value) : fallback;
  g_value_unset(&value);
  return result;
}

std::string stringSetting(GdkScreen* screen, const char* name) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  std::string result;
  // A setting can be found and still hold a null string, from which no std::string may be built.
  if (gdk_screen_get_setting(screen, name, &value) && g_value_get_string(&value)) result = g_value_get_string(&value);
  g_value_unset(&value);
  return result;
}

}  // namespace

// The toolkit's own rules for these settings: hinted metrics always; the hint style only when hinting
// is on; sub-pixel antialiasing when a sub-pixel order is known; a resolution scaled by GDK_DPI_SCALE.
TextContextSettings TextContextSettings::fromDesktop(GdkScreen* screen) {
  TextContextSettings s;
  if (!screen) return s;
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  // -1, not set, matches neither branch below and leaves cairo's default hint style.
  const int hinting = intSetting(screen, "gtk-xft-hinting", -1);
  cairo_hint_style_t hintStyle = CAIRO_HINT_STYLE_DEFAULT;
  if (hinting == 0) {
    hintStyle = CAIRO_HINT_STYLE_NONE;
  } else if (hinting == 1) {
    const std::string style = stringSetting(screen, "gtk-xft-hintstyle");
    if (style == "hintnone") hintStyle = CAIRO_HINT_STYLE_NONE;
    else if (style == "hintslight") hintStyle = CAIRO_HINT_STYLE_SLIGHT;
    else if (style == "hintmedium") hintStyle = CAIRO_HINT_STYLE_MEDIUM;
    else if (style == "hintfull") hintStyle = CAIRO_HINT_STYLE_FULL;
  }
  cairo_font_options_set_hint_style(options, hintStyle);
  const std::string rgba = stringSetting(screen, "gtk-xft-rgba");
  cairo_subpixel_order_t order = CAIRO_SUBPIXEL_ORDER_DEFAULT;
  if (rgba == "rgb") order = CAIRO_SUBPIXEL_ORDER_RGB;
  else if (rgba == "bgr") order = CAIRO_SUBPIXEL_ORDER_BGR;
  else if (rgba == "vrgb") order = CAIRO_SUBPIXEL_ORDER_VRGB;
  else if (rgba == "vbgr") order = CAIRO_SUBPIXEL_ORDER_VBGR;
  cairo_font_options_set_subpixel_order(options, order);
  const int antialias = intSetting(screen, "gtk-xft-antialias", -1);
  cairo_antialias_t mode = CAIRO_ANTIALIAS_DEFAULT;
  // With antialiasing on, "rgb" gives sub-pixel mode; an empty or unknown order gives grey.
  if (antialias == 0) mode = CAIRO_ANTIALIAS_NONE;
  else if (antialias == 1) mode = order != CAIRO_SUBPIXEL_ORDER_DEFAULT ? CAIRO_ANTIALIAS_SUBPIXEL : CAIRO_ANTIALIAS_GRAY;
  cairo_font_options_set_antialias(options, mode);
  s.options = ownOptions(options);
  const int dpi = intSetting(screen, "gtk-xft-dpi", -1);  // 1024 × dots per inch
  // A setting of 98304 gives 96 dots per inch; a missing or non-positive one gives -1.
  s.resolution = dpi > 0 ? dpi / 1024.0 : -1;
  if (const char* scale = g_getenv("GDK_DPI_SCALE")) {
    // Parses with a decimal point whatever the locale. Text that is no number gives 0 and is
    // ignored; 1.5 turns 96 into 144, while an unset resolution stays -1.
    const double factor = g_ascii_strtod(scale, nullptr);
    if (factor != 0 && s.resolution > 0) s.resolution *= factor;
  }
  return s;
}

TextContextSettings TextContextSettings::ofScreen(GdkScreen* screen) {
  TextContextSettings s;
  if (!screen) return s;
  gtk_settings_get_for_screen(screen);  // the toolkit's settings put theirs on the screen when made
  // The screen keeps ownership of its options, so they are copied before being wrapped.
  if (const cairo_font_options_t* options = gdk_screen_get_font_options(screen))
    s.options = ownOptions(cairo_font_options_copy(options));
  s.resolution = gdk_screen_get_resolution(screen);
  return s;
}

bool TextContextSettings::operator==(const TextContextSettings& other) const {
  if (resolution != other.resolution) return false;
  // Null options equal only null ones, and cairo's comparison is reached only with two real
  // objects.
  if (!options || !other.options) return !options && !other.options;
  return cairo_font_options_equal(options.get(), other.options.get());
}

namespace {

using FontMapPtr = GObjectPtr<PangoFontMap>;

FontMapPtr layOut(const std::vector<WarmText>& texts, const TextContextSettings& settings) {
  FontMapPtr map(pango_cairo_font_map_new());
  PangoContext* context = pango_font_map_create_context(map.get());
  if (settings.options) pango_cairo_context_set_font_options(context, settings.options.get());
  pango_cairo_context_set_resolution(context, settings.resolution);
  // Drawing needs some target; this single pixel is thrown away, and only what the font map has
  // cached is kept.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  for (const WarmText& t : texts) {
    PangoFontDescription* desc = pango_font_description_from_string(t.font.c_str());
    // A label that wraps, or has a width in characters, also asks for the font's average character.
    pango_font_metrics_unref(pango_context_get_metrics(context, desc, pango_context_get_language(context)));
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, t.text.c_str(), -1);
    pango_cairo_show_layout(cr, layout);  // renders the glyphs into the fonts' caches
    g_object_unref(layout);
    pango_font_description_free(desc);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(context);
  return map;
}

}  // namespace

// `map` is valid from the start of the worker until adopt() takes its result; `settings` keeps the
// prediction for adopt() to compare.
struct TextWarmUp::Impl {
  TextContextSettings settings;
  std::future<FontMapPtr> map;
  bool adoptAsked = false;
};

TextWarmUp::TextWarmUp(const std::string& file, GdkScreen* screen) : _impl(std::make_unique<Impl>()) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  auto texts = parseWarmTexts(content.str());
  // A missing file also ends here: no thread starts, the future stays invalid, and started() and
  // adopt() return false.
  if (texts.empty()) return;
  // The screen is read here because GDK belongs to the window's thread; the worker sees only the
  // resulting values.
  _impl->settings = TextContextSettings::fromDesktop(screen);
  _impl->map = std::async(std::launch::async, [texts = std::move(texts), settings = _impl->settings] {
    return layOut(texts, settings);
  });
}

// Defined where Impl is complete. The wait comes from the future, since one made by std::async
// blocks on destruction until its task ends.
TextWarmUp::~TextWarmUp() = default;

// Taking the result makes the future invalid, so the flag keeps this true afterwards.
bool TextWarmUp::started() const { return _impl->map.valid() || _impl->adoptAsked; }

bool TextWarmUp::adopt(GdkScreen* screen) {
  if (!_impl->map.valid() || _impl->adoptAsked) return false;
  _impl->adoptAsked = true;
  FontMapPtr map;
  try {
    // Blocks until the worker is done and rethrows here whatever layOut threw.
    map = _impl->map.get();
  } catch (const std::exception& e) {  // only a head start: the window lays its text out anyway
    trace(std::string("first frame's text not laid out ahead: ") + e.what());
    return false;
  }
  if (!(TextContextSettings::ofScreen(screen) == _impl->settings)) {
    trace("first frame's text: the toolkit's text settings differ from the warm-up's; not taken");
    return false;
  }
  // Pango takes its own reference, so the map outlives the local pointer.
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map.get()));
  return true;
}

namespace {
// Created on first use and destroyed at exit, which waits for a warm-up still running.
std::unique_ptr<TextWarmUp>& processWarmUp() {
  static std::unique_ptr<TextWarmUp> warmUp;
  return warmUp;
}
}  // namespace

void TextWarmUp::startForProcess(const std::string& file) {
  auto& warmUp = processWarmUp();
  // A later call changes nothing, even with another file.
  if (!warmUp) warmUp = std::make_unique<TextWarmUp>(file, gdk_screen_get_default());
}

bool TextWarmUp::adoptForProcess() {
  auto& warmUp = processWarmUp();
  return warmUp && warmUp->adopt(gdk_screen_get_default());
}

}  // namespace vokra::engine

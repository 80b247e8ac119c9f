/*
 * Turns the splash's labels and fonts into two text forms: a CSS fragment for one font, and a file
 * with one tab-separated line per label. The file text is built by walking the label table and
 * passing the font of each entry through the Pango description, so label and font stay paired.
 */
#include "app/state/first/models/first_frame_text.h"

#include <pango/pango.h>

#include <cmath>

#include "app/state/first/first_page_state.h"
#include "app/theme/theme_css.h"

namespace vokra {

std::string splashFontCss(SplashFont font) {
  std::string css = "font-size: " + std::to_string(font.px) + "px;";
  if (font.weight != PANGO_WEIGHT_NORMAL) css += " font-weight: " + std::to_string(font.weight) + ";";
  return css;
}

std::string splashFontDescription(SplashFont font) {
  PangoFontDescription* desc = pango_font_description_from_string(appFontFamiliesList().c_str());
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(font.weight));
  // Pango stores sizes as integers in 1/1024 point, so 13 px becomes 9.75 pt and then 9984,
  // keeping the fraction.
  pango_font_description_set_size(desc, static_cast<gint>(std::lround(font.px * 0.75 * PANGO_SCALE)));
  char* text = pango_font_description_to_string(desc);
  std::string result = text;
  g_free(text);
  pango_font_description_free(desc);
  return result;
}

std::vector<SplashText> splashFirstFrameTexts() {
  return {{"e2e_first_title", kSplashTitle, kSplashTitleFont},
          {"e2e_first_tagline", kSplashTagline, kSplashTaglineFont},
          {"e2e_first_status", FirstPageState::kPreparing, kSplashStatusFont}};
}

std::string splashFirstFrameTextFile() {
  std::string file;
  for (const SplashText& t : splashFirstFrameTexts()) file += splashFontDescription(t.font) + "\t" + t.text + "\n";
  return file;
}

}  // namespace vokra

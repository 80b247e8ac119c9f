#pragma once
// Text painted straight into a Cairo context through Pango, for painters that draw at any scale
// (on screen and into images). Sizes are logical pixels.

#include <cairo.h>

#include <string>
#include <vector>

#include "app/theme/app_theme.h"

namespace vokra {

struct CairoTextStyle {
  double size = 12;
  int weight = 400;  // 100..900
  Color color{0xFF000000};
  double letterSpacing = 0;  // px between letters
  double lineHeight = 0;     // multiple of the size; 0: the font's own
  double maxWidth = -1;      // wraps at this width when ≥ 0
  enum class Align { left, center, right } align = Align::left;
};

struct CairoTextSize {
  double width = 0, height = 0, baseline = 0;
};

CairoTextSize measureCairoText(cairo_t* cr, const std::string& text, const CairoTextStyle& style);
// Draws with the top of the text box at y; x is the left edge, the centre or the right edge by `align`.
CairoTextSize drawCairoText(cairo_t* cr, const std::string& text, double x, double y, const CairoTextStyle& style);

// Collects every text drawn on this thread while it lives: what a painter printed, for its tests.
class CairoTextLog {
 public:
  CairoTextLog();
  ~CairoTextLog();
  CairoTextLog(const CairoTextLog&) = delete;
  CairoTextLog& operator=(const CairoTextLog&) = delete;
  const std::vector<std::string>& texts() const { return _texts; }
  bool contains(const std::string& text) const;
  static void record(const std::string& text);

 private:
  CairoTextLog* _outer;
  std::vector<std::string> _texts;
};

void setCairoColor(cairo_t* cr, Color c, double alphaFactor = 1.0);
void cairoRoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

}  // namespace vokra

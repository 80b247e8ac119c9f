#pragma once
// The pictures of the catalogue badges, kept in the program as SVG documents, drawn through librsvg;
// and the names and colours of the badge tiers and categories.

#include <cairomm/surface.h>
#include <gtkmm/drawingarea.h>

#include <map>
#include <string>

#include "app/theme/app_theme.h"

namespace vokra {

class BadgeSvgAssets {
 public:
  // The document of a code (trimmed, upper-cased); the "?" medallion for a code without one.
  static const std::string& getSvgByCode(const std::string& code);
  static bool hasSvg(const std::string& code);
  // The badge as a size × size picture (× deviceScale pixels). Locked: grey by luminance, alpha × 0.9,
  // at opacity 0.38. Cached per code, look and size. Null only when librsvg cannot read the document.
  static Cairo::RefPtr<Cairo::ImageSurface> renderBadge(const std::string& code, bool unlocked, double size,
                                                        int deviceScale = 1);

  // The badge's vector picture, unlocked, into the square (x, y, size) of any context.
  static void paintBadge(cairo_t* cr, const std::string& code, double x, double y, double size);

  static std::string getTierName(const std::string& tier);
  static Color getTierColor(const std::string& tier);
  static Color getTierGlowColor(const std::string& tier);
  static std::string getCategoryName(const std::string& category);

  // Every code's document, and the fallback's.
  static const std::map<std::string, std::string>& documents();
  static const std::string& fallbackSvg();
};

// One badge for the screens: the wall tile (68), the sheet (92), the award dialog (116), the poster
// (120) and the Me page (18).
class BadgeView : public Gtk::DrawingArea {
 public:
  BadgeView(std::string code, bool unlocked, double size);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::string _code;
  bool _unlocked;
  double _size;
};

}  // namespace vokra

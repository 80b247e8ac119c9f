#pragma once
// A bar icon: an SVG asset drawn by librsvg in a size × size box, every painted pixel replaced by
// the tint (source-in). An optional shadow is a blurred copy in the shadow's colour beneath, moved by
// its offset and not clipped to the box; an optional badge is a filled shape behind the icon.

#include <gtkmm.h>

#include <optional>
#include <string>

#include "app/theme/app_theme.h"

namespace vokra {

struct NavIconShadow {
  Color color;
  double dx = 0, dy = 0;
  double blurRadius = 0;  // the Gaussian's sigma, in both directions
};

struct NavIconBadge {
  Color fill;
  double size;    // edge of the badge; the icon sits in its centre
  double radius;  // size / 2 for a round badge
};

class NavTabIcon : public Gtk::DrawingArea {
 public:
  NavTabIcon(std::string asset, Color color, double size, std::optional<NavIconShadow> shadow = std::nullopt,
             std::optional<NavIconBadge> badge = std::nullopt);

  void setColor(Color color);
  void setShadow(std::optional<NavIconShadow> shadow);
  // False when the asset could not be read or parsed (the icon then draws nothing but its badge).
  bool loaded() const;

  // Where "assets/…" paths are found: the bundle's assets folder unless set (tests).
  static void setAssetsDir(std::string dir);
  static std::string assetFile(const std::string& asset);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  Cairo::RefPtr<Cairo::ImageSurface> tinted(Color color, int scale) const;

  std::string _asset;
  Color _color;
  double _size;
  std::optional<NavIconShadow> _shadow;
  std::optional<NavIconBadge> _badge;
};

}  // namespace vokra

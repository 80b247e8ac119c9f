#pragma once
// A rectangle in the window's coordinates: what a guide's highlight cut-out and bubble are placed by.

namespace vokra {

struct GuideRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double bottom() const { return y + height; }
  double centreY() const { return y + height / 2; }
  bool operator==(const GuideRect&) const = default;
};

}  // namespace vokra

#pragma once
// Cairo helpers shared by the page frame's widgets: theme colours as sources, rounded rectangles,
// soft shadows and blurred copies of painted content.

#include <cairomm/cairomm.h>

#include <functional>
#include <optional>

#include "app/theme/app_theme.h"
#include "app/theme/background_plan.h"

namespace vokra::frame {

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, Color c);
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r);
// The blur radius of a shadow as a Gaussian sigma.
double shadowSigma(double blurRadius);

// Paints `content` (drawn in user coordinates 0..w × 0..h, with `margin` room around it) into an
// image, blurs it by `sigma` and paints the result at (x, y). `scale`: device pixels per unit.
void paintBlurred(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double sigma,
                  double scale, const std::function<void(const Cairo::RefPtr<Cairo::Context>&)>& content);

// A rounded rectangle's shadow: the shape in the shadow colour, moved by its offset and blurred.
void paintBoxShadow(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double radius,
                    const BoxShadow& shadow, double scale);

// The shadow of a w × h box, `scale` device pixels per unit, as an image with the box three sigmas in
// from its edges, the pixels paintBoxShadow paints there. Boxes of one look share the blur: past a
// small size the image is made from one blurred small box.
Cairo::RefPtr<Cairo::ImageSurface> boxShadowImage(int w, int h, double radius, const BoxShadow& shadow, int scale);

// A box shadow blurred once for its box's size, scale, radius and look, then composited from the image:
// blurring is most of what a redraw of a widget with a shadow would cost.
class BoxShadowCache {
 public:
  // Paints the shadow of the w × h box at the origin of `cr`, as paintBoxShadow lays it out.
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h, double radius, const BoxShadow& shadow,
             int scale);
  int renders() const { return _renders; }  // how often the shadow was blurred

 private:
  struct Key {
    int w, h, scale;
    double radius;
    BoxShadow shadow;
    bool operator==(const Key&) const = default;
  };
  Cairo::RefPtr<Cairo::ImageSurface> _image;
  std::optional<Key> _key;
  int _renders = 0;
};

// A background plan over 0..w × 0..h.
void paintBackground(const Cairo::RefPtr<Cairo::Context>& cr, const BackgroundPlan& plan, double w, double h);
// The same plan (for a height of h) over the rectangle (x, y, w, areaH), which may reach past it.
void paintBackgroundOver(const Cairo::RefPtr<Cairo::Context>& cr, const BackgroundPlan& plan, double h, double x,
                         double y, double w, double areaH);

// A background's gradient and glows change by far less than a level over a few pixels, so they are painted
// at a fraction of the size and stretched (bilinear): a sixteenth of the pixels to work out, and a display
// server without acceleration copes with a new look in time.
constexpr int kCoarseBackground = 4;
// The plan over 0..w × 0..h at 1 / kCoarseBackground, with `margin` coarse pixels around: the plan carried on
// past the area, or nothing there when `clipToArea`.
Cairo::RefPtr<Cairo::ImageSurface> coarseBackground(const BackgroundPlan& plan, double w, double h, int margin,
                                                    bool clipToArea);
// Stretches a coarse background over the context's 0..w × 0..h (the caller clips).
void paintCoarse(const Cairo::RefPtr<Cairo::Context>& cr, const Cairo::RefPtr<Cairo::ImageSurface>& coarse,
                 int margin);

}  // namespace vokra::frame

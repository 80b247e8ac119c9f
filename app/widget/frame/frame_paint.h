#pragma once
// Cairo helpers shared by the page frame's widgets: theme colours as sources, rounded rectangles,
// soft shadows and blurred copies of painted content.

#include <cairomm/cairomm.h>

#include <functional>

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

// A background plan over 0..w × 0..h.
void paintBackground(const Cairo::RefPtr<Cairo::Context>& cr, const BackgroundPlan& plan, double w, double h);

}  // namespace vokra::frame

#include "app/widget/frame/frame_paint.h"

#include <algorithm>
#include <cmath>

#include "app/util/image_blur.h"

namespace vokra::frame {

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, Color c) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

double shadowSigma(double blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }

void paintBlurred(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double sigma,
                  double scale, const std::function<void(const Cairo::RefPtr<Cairo::Context>&)>& content) {
  const int pw = static_cast<int>(std::ceil(w * scale)), ph = static_cast<int>(std::ceil(h * scale));
  if (pw <= 0 || ph <= 0) return;
  auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, pw, ph);
  {
    auto ic = Cairo::Context::create(image);
    ic->scale(scale, scale);
    content(ic);
  }
  image->flush();
  gaussianBlur32(image->get_data(), pw, ph, image->get_stride(), sigma * scale);
  image->mark_dirty();
  cr->save();
  cr->translate(x, y);
  cr->scale(1 / scale, 1 / scale);
  cr->set_source(image, 0, 0);
  cr->paint();
  cr->restore();
}

void paintBoxShadow(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double radius,
                    const BoxShadow& shadow, double scale) {
  if (shadow.color.alpha() == 0) return;
  const double sigma = shadowSigma(shadow.blurRadius);
  const double m = std::ceil(3 * sigma);
  paintBlurred(cr, x + shadow.dx - m, y + shadow.dy - m, w + 2 * m, h + 2 * m, sigma, scale,
               [&](const Cairo::RefPtr<Cairo::Context>& ic) {
                 roundedRect(ic, m, m, w, h, radius);
                 setSource(ic, shadow.color);
                 ic->fill();
               });
}

void BoxShadowCache::paint(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h, double radius,
                           const BoxShadow& shadow, int scale) {
  if (shadow.color.alpha() == 0) return;
  const double m = std::ceil(3 * shadowSigma(shadow.blurRadius));
  const double x0 = shadow.dx - m, y0 = shadow.dy - m;
  const int pw = static_cast<int>(std::ceil((w + 2 * m) * scale)), ph = static_cast<int>(std::ceil((h + 2 * m) * scale));
  if (pw <= 0 || ph <= 0) return;
  const Key key{w, h, scale, radius, shadow};
  if (!_image || _key != key) {
    // Painted once into device pixels: the shadow's own transform cancels the one set up here.
    _image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, pw, ph);
    auto ic = Cairo::Context::create(_image);
    ic->scale(scale, scale);
    ic->translate(-x0, -y0);
    paintBoxShadow(ic, 0, 0, w, h, radius, shadow, scale);
    _image->flush();
    _key = key;
    ++_renders;
  }
  cr->save();
  cr->translate(x0, y0);
  cr->scale(1.0 / scale, 1.0 / scale);
  cr->set_source(_image, 0, 0);
  cr->paint();
  cr->restore();
}

void paintBackground(const Cairo::RefPtr<Cairo::Context>& cr, const BackgroundPlan& plan, double w, double h) {
  auto gradient = Cairo::LinearGradient::create(0, 0, 0, h);
  for (const GradientStop& s : plan.vertical)
    gradient->add_color_stop_rgba(s.offset, s.color.red() / 255.0, s.color.green() / 255.0, s.color.blue() / 255.0,
                                  s.color.opacity());
  cr->save();
  cr->rectangle(0, 0, w, h);
  cr->clip();
  cr->set_source(gradient);
  cr->paint();
  for (const Glow& g : plan.glows) {
    auto radial = Cairo::RadialGradient::create(g.cx, g.cy, 0, g.cx, g.cy, g.radius);
    const double r = g.color.red() / 255.0, gr = g.color.green() / 255.0, b = g.color.blue() / 255.0;
    radial->add_color_stop_rgba(0.0, r, gr, b, g.peakAlpha);
    radial->add_color_stop_rgba(0.5, r, gr, b, 0.55 * g.peakAlpha);
    radial->add_color_stop_rgba(1.0, r, gr, b, 0);
    cr->arc(g.cx, g.cy, g.radius, 0, 2 * M_PI);
    cr->set_source(radial);
    cr->fill();
  }
  cr->restore();
}

}  // namespace vokra::frame

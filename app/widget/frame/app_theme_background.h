#pragma once
// The full-size background of the current theme style: it paints its plan, then its child (if any)
// on top. Frosted cards inside it blur what it painted behind them (backdrop()).

#include <gtkmm.h>

#include <functional>
#include <optional>

#include "app/theme/background_plan.h"
#include "app/theme/dark_mode.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

// What `plan` over a widget of `width` × `height` paints under the rectangle (x, y, w, h), blurred at
// `sigma` and `scale`: a new image surface holding one reference. It touches nothing but its
// arguments, so it runs on a worker.
cairo_surface_t* blurredBackground(const BackgroundPlan& plan, int width, int height, int x, int y, int w, int h,
                                   int scale, double sigma);

class AppThemeBackground : public Gtk::EventBox {
 public:
  // The background for a style and layout: chosen anew whenever the size or the holder's style changes.
  using SpecSource = std::function<BackgroundSpec(AppThemeStyle style, bool narrow)>;

  // A fixed background.
  explicit AppThemeBackground(BackgroundSpec spec);
  // One that follows the holder's style.
  AppThemeBackground(DarkMode& holder, SpecSource source);
  // The root view's: the holder's style with no config (vibrancy 0, no tablet copy).
  static AppThemeBackground* createForRoot(DarkMode& holder);

  void setSpec(BackgroundSpec spec);
  const BackgroundPlan& plan() const { return _plan; }
  // Changes whenever the painted plan changes; cards key their blurred copies on it.
  unsigned revision() const { return _revision; }

  // Paints the background as it appears under the rectangle (x, y, w, h) of this widget, with the
  // rectangle's corner at the origin.
  void paintRegion(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h) const;

  // The same for any background: what `plan` over a widget of `width` × `height` paints there.
  static void paintRegionOf(const Cairo::RefPtr<Cairo::Context>& cr, const BackgroundPlan& plan, int width, int height,
                            double x, double y, double w, double h);
  // The whole background blurred at `sigma`, `margin` wider on each side than this widget, at `scale`,
  // for cards that are about to blur `devicePixels` of it on their own: made once the cards of one look
  // would blur more than the whole, so that a page of many cards blurs once. It is blurred off the main
  // loop; empty until it is made (sharedBlurComing() meanwhile), and the background redraws when it is.
  Cairo::RefPtr<Cairo::ImageSurface> sharedBlur(double sigma, int margin, int scale, long long devicePixels);
  bool sharedBlurComing(double sigma, int margin, int scale) const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_unrealize() override;

 private:
  void refresh();

  std::optional<BackgroundSpec> _fixed;
  DarkMode* _holder = nullptr;
  SpecSource _source;
  engine::Subscription _holderSubscription;
  BackgroundPlan _plan;
  unsigned _revision = 0;
  int _width = 0, _height = 0;
  // The plan as last painted, in a surface like the window's.
  Cairo::RefPtr<Cairo::Surface> _painted;
  unsigned _paintedRevision = 0;
  int _paintedWidth = 0, _paintedHeight = 0, _paintedScale = 0;
  struct SharedBlur {
    unsigned revision = 0;
    int width = 0, height = 0, margin = 0, scale = 0;
    double sigma = 0;
    bool operator==(const SharedBlur&) const = default;
  };
  SharedBlur _sharedKey;
  long long _sharedAsked = 0;  // device pixels the cards blurred on their own under this key
  Cairo::RefPtr<Cairo::ImageSurface> _shared;
  std::optional<SharedBlur> _sharedComing;  // the key of the copy being blurred off the main loop
  engine::Lifetime _lifetime;
};

}  // namespace vokra

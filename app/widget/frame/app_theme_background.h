#pragma once
// The full-size background of the current theme style: it paints its plan, then its child (if any)
// on top. Frosted cards inside it blur what it painted behind them (backdrop()).

#include <gtkmm.h>

#include <functional>
#include <optional>

#include "app/theme/background_plan.h"
#include "app/theme/dark_mode.h"
#include "engine/observable.h"

namespace vokra {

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

  // The whole background blurred at `sigma`, at 1 / frame::kCoarseBackground of its size with `margin`
  // coarse pixels around (the plan carried on past the widget, as the glass over it would see it), made
  // once per plan, size and sigma.
  struct Blurred {
    Cairo::RefPtr<Cairo::ImageSurface> image;
    int margin = 0;
  };
  Blurred blurred(double sigma);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_unrealize() override;

 private:
  void refresh();
  // The plan at the coarse size, worked out when first asked after a change.
  const Cairo::RefPtr<Cairo::ImageSurface>& coarse();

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
  // The plan at the coarse size, carried on a pixel past the widget's edges.
  Cairo::RefPtr<Cairo::ImageSurface> _coarse;
  unsigned _coarseRevision = 0;
  int _coarseWidth = 0, _coarseHeight = 0;
  struct BlurKey {
    unsigned revision = 0;
    int width = 0, height = 0;
    double sigma = 0;
    bool operator==(const BlurKey&) const = default;
  };
  BlurKey _blurKey;
  Blurred _blurred;
};

}  // namespace vokra

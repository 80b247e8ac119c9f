#pragma once
// The poster dialog's carousel: the four themed posters side by side, one page 0.85 of the width so
// the neighbours show at the edges. A drag swipes and snaps to a page; the poster in view is drawn at
// scale 1.0, the others at 0.92, each change of scale easing over 250 ms.

#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturedrag.h>

#include <array>
#include <chrono>
#include <functional>

#include "app/model/poster_data.h"
#include "app/util/scheduler.h"
#include "app/page/finish/daka_poster.h"

namespace vokra {

// The carousel's height for the dialog's available height: H − 210, clamped to 160..460.
int posterCarouselHeight(int availableHeight);

class DakaPosterCarousel : public Gtk::DrawingArea {
 public:
  static constexpr double kViewport = 0.85;
  static constexpr std::chrono::milliseconds kScaleTime{250}, kDotTime{300}, kSnapTime{300};

  DakaPosterCarousel(PosterData data, int height, Scheduler& scheduler = Scheduler::mainLoop());
  ~DakaPosterCarousel() override;

  int currentPage() const { return _current; }
  // Moves to the page, easing in and out over `time` (0: at once).
  void animateTo(int page, std::chrono::milliseconds time);
  // The current page changed (by a swipe or animateTo).
  void onPageChanged(std::function<void(int)> fn) { _onPageChanged = std::move(fn); }
  double position() const { return _position; }
  double pageScale(int page) const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  struct Motion {
    double from = 0, to = 0;
    std::chrono::steady_clock::time_point start;
    std::chrono::milliseconds time{0};
    bool easeInOut = true;
  };
  double pageWidth() const { return get_allocated_width() * kViewport; }
  void setCurrent(int page);
  void ensureTicking();
  bool tick();
  static double motionValue(const Motion& m, std::chrono::steady_clock::time_point now, bool& running);
  Cairo::RefPtr<Cairo::ImageSurface> posterImage(int page, double scale, int deviceScale);

  PosterData _data;
  Scheduler& _scheduler;
  double _position = 0;
  int _current = 0;
  Motion _slide;
  bool _sliding = false;
  std::array<Motion, 4> _scales;
  std::array<bool, 4> _scaling{};
  double _dragFrom = 0;
  Glib::RefPtr<Gtk::GestureDrag> _drag;
  guint _tickId = 0;
  std::array<Cairo::RefPtr<Cairo::ImageSurface>, 4> _images;
  double _imageScale = 0;
  std::function<void(int)> _onPageChanged;
};

}  // namespace vokra

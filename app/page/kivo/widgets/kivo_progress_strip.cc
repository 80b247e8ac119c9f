#include "app/page/kivo/widgets/kivo_progress_strip.h"

#include <algorithm>
#include <cmath>

namespace vokra {

KivoProgressStrip::KivoProgressStrip(std::optional<std::pair<long, long>> progress, double topInset, Color bar,
                                     Color track, std::function<void()> onTap)
    : _progress(progress), _bar(bar), _track(track), _onTap(std::move(onTap)) {
  set_name("kivo_progress_strip");
  set_hexpand(true);
  _area.set_size_request(-1, static_cast<int>(std::ceil(heightFor(topInset))));
  _area.signal_draw().connect(sigc::mem_fun(*this, &KivoProgressStrip::draw), false);
  add(_area);
  add_events(Gdk::BUTTON_PRESS_MASK);
  signal_button_press_event().connect([this](GdkEventButton* e) {
    if (e->type == GDK_BUTTON_PRESS && _onTap) _onTap();
    return true;
  });
  show_all();
}

bool KivoProgressStrip::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!_progress) return true;
  const double w = _area.get_allocated_width(), h = _area.get_allocated_height();
  const double line = 2.5;
  auto fill = [&](Color c, double width) {
    cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
    cr->rectangle(0, h - line, width, line);
    cr->fill();
  };
  fill(_track, w);
  const double planned = static_cast<double>(_progress->second);
  const double share = planned > 0 ? std::clamp(static_cast<double>(_progress->first) / planned, 0.0, 1.0) : 0.0;
  fill(_bar, w * share);
  return true;
}

}  // namespace vokra

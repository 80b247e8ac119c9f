/*
 * Draws a thin progress line along the bottom of a strip and reports presses on it. The
 * constructor turns the progress pair into a fraction and picks the track colour, and draw() works
 * from these stored values alone.
 */
#include "app/page/kivo/widgets/kivo_progress_strip.h"

#include <algorithm>
#include <cmath>

namespace vokra {

KivoProgressStrip::KivoProgressStrip(std::optional<std::pair<long, long>> progress, double topInset, Color bar,
                                     bool dark, std::function<void()> onTap)
    : _fraction(fractionOf(progress)), _bar(bar), _track(trackColour(dark)), _onTap(std::move(onTap)) {
  set_name("kivo_progress_strip");
  set_hexpand(true);
  // Rounded up, so a fractional inset never cuts into the line.
  _area.set_size_request(-1, static_cast<int>(std::ceil(heightFor(topInset))));
  _area.signal_draw().connect(sigc::mem_fun(*this, &KivoProgressStrip::draw), false);
  add(_area);
  add_events(Gdk::BUTTON_PRESS_MASK);
  signal_button_press_event().connect([this](GdkEventButton* e) {
    // Other press events, such as the extra one for a double click, are swallowed without a call.
    if (e->type == GDK_BUTTON_PRESS && _onTap) _onTap();
    return true;
  });
  show_all();
}

// 3 of 12 gives 0.25, and 15 of 12 is held at 1. A total of 0 or less gives no fraction, which
// avoids the division.
std::optional<double> KivoProgressStrip::fractionOf(const std::optional<std::pair<long, long>>& progress) {
  if (!progress) return std::nullopt;
  const double total = static_cast<double>(progress->second);
  if (!(total > 0)) return std::nullopt;
  return std::clamp(static_cast<double>(progress->first) / total, 0.0, 1.0);
}

Color KivoProgressStrip::trackColour(bool dark) {
  return dark ? Color(0xFFFFFFFF).withOpacity(0.08) : Color(0xFF000000).withOpacity(0.04);
}

bool KivoProgressStrip::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Without a fraction not even the track is painted, but the strip keeps its height.
  if (!_fraction) return true;
  const double w = _area.get_allocated_width(), h = _area.get_allocated_height();
  auto fill = [&](Color c, double width) {
    cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
    cr->rectangle(0, h - kLineHeight, width, kLineHeight);
    cr->fill();
  };
  // The track goes first over the full width, then the bar on top: at 0.25 a 400 px strip gets a
  // 100 px bar.
  fill(_track, w);
  fill(_bar, w * *_fraction);
  return true;
}

}  // namespace vokra

#pragma once
// The full-width strip at the top of the study page: the day's progress line along its bottom edge,
// and the hidden developer gesture on taps anywhere on the strip (also while no line shows).

#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>

#include <functional>
#include <optional>
#include <utility>

#include "app/theme/app_theme.h"

namespace vokra {

class KivoProgressStrip : public Gtk::EventBox {
 public:
  static constexpr double kLineHeight = 2.5;

  // `progress`: (done, planned) when the word result has a progress pair; `topInset` the system's
  // top inset (none on the desktop, and dropped in review mode); `bar` the theme's primary colour.
  KivoProgressStrip(std::optional<std::pair<long, long>> progress, double topInset, Color bar, bool dark,
                    std::function<void()> onTap);

  // The strip's height: the inset plus the line.
  static double heightFor(double topInset) { return topInset + kLineHeight; }
  // The share of the line the bar covers, 0..1; none (no line at all) without a positive total.
  static std::optional<double> fractionOf(const std::optional<std::pair<long, long>>& progress);
  // The track under the bar: a faint tint of black, or of white on dark styles.
  static Color trackColour(bool dark);

 private:
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);
  Gtk::DrawingArea _area;
  std::optional<double> _fraction;
  Color _bar, _track;
  std::function<void()> _onTap;
};

}  // namespace vokra

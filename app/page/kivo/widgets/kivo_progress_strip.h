#pragma once
// The full-width strip at the top of the study page: the day's progress line along its bottom edge,
// and the hidden developer gesture on taps.

#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>

#include <functional>
#include <optional>
#include <utility>

#include "app/theme/app_theme.h"

namespace vokra {

class KivoProgressStrip : public Gtk::EventBox {
 public:
  // `progress`: (done, planned) when the word result has a progress pair; `topInset` the system's
  // top inset (none on the desktop, and dropped in review mode).
  KivoProgressStrip(std::optional<std::pair<long, long>> progress, double topInset, Color bar, Color track,
                    std::function<void()> onTap);

  // The strip's height: the inset plus 2.5.
  static double heightFor(double topInset) { return topInset + 2.5; }

 private:
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);
  Gtk::DrawingArea _area;
  std::optional<std::pair<long, long>> _progress;
  Color _bar, _track;
  std::function<void()> _onTap;
};

}  // namespace vokra

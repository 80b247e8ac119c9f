#pragma once
// A hall group's expand mark: a chevron pointing right while collapsed and down while expanded, turning
// a quarter over 200 ms whenever the group flips.

#include <gtkmm.h>

#include "app/theme/app_theme.h"

namespace vokra {

class TurningArrow : public Gtk::DrawingArea {
 public:
  static constexpr double kTurnMs = 200;

  TurningArrow(bool down, Color color);
  ~TurningArrow() override;

  // Turns towards the new direction from wherever it stands now.
  void pointDown(bool down);
  bool pointsDown() const { return _down; }
  // Quarter turns done: 0 pointing right, 1 pointing down.
  double turn() const { return _turn; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool step(const Glib::RefPtr<Gdk::FrameClock>& clock);

  bool _down;
  Color _color;
  double _turn;
  double _from = 0;
  gint64 _startUs = -1;
  guint _tick = 0;
};

}  // namespace vokra

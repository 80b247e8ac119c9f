/*
 * Draws a chevron and animates its quarter turn: a flip records the starting angle, a frame
 * callback eases towards the target, and drawing rotates by the current value.
 */
#include "app/page/game/turning_arrow.h"

#include <algorithm>
#include <cmath>

namespace vokra {

TurningArrow::TurningArrow(bool down, Color color) : _down(down), _color(color), _turn(down ? 1 : 0) {
  set_size_request(18, 18);
}

TurningArrow::~TurningArrow() {
  if (_tick && gobj()) remove_tick_callback(_tick);
}

void TurningArrow::pointDown(bool down) {
  if (down == _down) return;
  _down = down;
  _from = _turn;
  // The next frame sets the start time, so the wait for it is not counted; a flip mid-turn
  // restarts the full duration on the callback already running.
  _startUs = -1;
  if (!_tick) _tick = add_tick_callback(sigc::mem_fun(*this, &TurningArrow::step));
}

bool TurningArrow::step(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  const gint64 now = clock->get_frame_time();
  if (_startUs < 0) _startUs = now;
  const double t = std::clamp((now - _startUs) / (kTurnMs * 1000.0), 0.0, 1.0);
  // Fast at first, then slowing: t = 0.5 gives 0.75 of the turn.
  const double eased = 1 - (1 - t) * (1 - t);
  const double target = _down ? 1 : 0;
  _turn = _from + (target - _from) * eased;
  queue_draw();
  if (t < 1) return true;
  _turn = target;
  // Returning false removes the callback; with a stale id here the next flip would add none.
  _tick = 0;
  return false;
}

bool TurningArrow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  cr->translate(w / 2, h / 2);
  cr->rotate(_turn * M_PI / 2);
  cr->set_source_rgba(_color.red() / 255.0, _color.green() / 255.0, _color.blue() / 255.0, _color.opacity());
  cr->set_line_width(2);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  cr->move_to(-2.5, -5);
  cr->line_to(2.5, 0);
  cr->line_to(-2.5, 5);
  cr->stroke();
  return true;
}

}  // namespace vokra

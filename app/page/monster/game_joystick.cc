/*
 * Draws the stick and feeds mouse and touch input to the model as down, move and up calls. The
 * model's callbacks come back through the constructor's lambdas, which queue a redraw when the
 * look has changed and pass direction and magnitude to the owner. A press carries both widget and
 * root coordinates, a move root coordinates only.
 */
#include "app/page/monster/game_joystick.h"

#include <cmath>

namespace vokra {

namespace {

// A new sub-path keeps Cairo from joining the circle to an earlier current point with a line.
void joyCircle(const Cairo::RefPtr<Cairo::Context>& cr, JoyVec c, double r) {
  cr->begin_new_sub_path();
  cr->arc(c.x, c.y, r, 0, 2 * M_PI);
}

}  // namespace

void paintJoystick(const Cairo::RefPtr<Cairo::Context>& cr, const JoystickLook& look, const Gdk::RGBA& color) {
  const bool held = look.held;
  const double r = look.radius;
  const double a = held ? 0.62 : 0.32;
  const JoyVec c = look.center;
  auto ink = [&](double opacity) { cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), opacity); };
  cr->save();
  ink(held ? 0.26 : 0.12);
  joyCircle(cr, c, r);
  cr->fill();
  ink(a);
  cr->set_line_width(held ? 2 : 1.4);
  joyCircle(cr, c, r);
  cr->stroke();
  // The dots sit at 0.84 of the radius, every quarter turn: with r = 50 they are 42 from the
  // centre, first right, then below, as y grows downwards.
  ink(0.9 * a);
  for (int i = 0; i < 4; ++i) {
    const double angle = i * M_PI / 2;
    joyCircle(cr, {c.x + 0.84 * r * std::cos(angle), c.y + 0.84 * r * std::sin(angle)}, 2);
    cr->fill();
  }
  const JoyVec k{c.x + look.knob.x, c.y + look.knob.y};
  ink(held ? 0.58 : 0.26);
  joyCircle(cr, k, 0.32 * r);
  cr->fill();
  ink(held ? 0.88 : 0.48);
  cr->set_line_width(1.5);
  joyCircle(cr, k, 0.32 * r);
  cr->stroke();
  cr->restore();
}

GameJoystick::GameJoystick(double radius, Gdk::RGBA color) : _model(radius), _color(color) {
  set_hexpand(true);
  set_vexpand(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::TOUCH_MASK);
  // Connected ahead of GTK's default touch handler, which can turn a touch into button events. As
  // onTouch returns true, a finger is not also reported as mouse pointer 0.
  signal_touch_event().connect(sigc::mem_fun(*this, &GameJoystick::onTouch), false);
  _model.onChanged = [this](JoyVec d, double m) {
    redrawIfChanged();
    if (onChanged) onChanged(d, m);
  };
  _model.onReleased = [this] {
    if (onReleased) onReleased();
  };
}

// Compares with the last look asked for, not the last one drawn, so repeated events with an equal
// look queue nothing. The first call passes since _asked starts empty.
void GameJoystick::redrawIfChanged() {
  if (_asked == look()) return;
  _asked = look();
  ++_queued;
  queue_draw();
}

bool GameJoystick::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintJoystick(cr, look(), _color);
  return true;
}

void GameJoystick::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::DrawingArea::on_size_allocate(allocation);
  _model.setSize(allocation.get_width(), allocation.get_height());
}

bool GameJoystick::on_button_press_event(GdkEventButton* e) {
  // A double click's extra press events belong to the same hold.
  if (e->type == GDK_BUTTON_PRESS) _model.down(0, {e->x, e->y}, {e->x_root, e->y_root});
  return true;
}

bool GameJoystick::on_motion_notify_event(GdkEventMotion* e) {
  _model.move(0, {e->x_root, e->y_root});
  return true;
}

bool GameJoystick::on_button_release_event(GdkEventButton*) {
  _model.up(0);
  return true;
}

// Numbers start at 1, as 0 is the mouse, and are not reused: if finger 1 lifts and lands again
// while 2 is down, it becomes 3. An unknown sequence gives -1 and is not stored.
int GameJoystick::touchPointer(GdkEventSequence* sequence, bool begin) {
  auto it = _touches.find(sequence);
  if (it != _touches.end()) return it->second;
  if (!begin) return -1;
  return _touches[sequence] = _nextTouch++;
}

bool GameJoystick::onTouch(GdkEventTouch* e) {
  switch (e->type) {
    case GDK_TOUCH_BEGIN:
      _model.down(touchPointer(e->sequence, true), {e->x, e->y}, {e->x_root, e->y_root});
      break;
    case GDK_TOUCH_UPDATE:
      _model.move(touchPointer(e->sequence, false), {e->x_root, e->y_root});
      break;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
      // Look the number up before erasing the entry, or the model would be given -1 and not the
      // finger that lifted.
      _model.up(touchPointer(e->sequence, false));
      _touches.erase(e->sequence);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace vokra

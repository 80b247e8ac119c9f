/*
 * Turns the down, move and up of one pointer into a base position, a knob offset and a reported
 * direction with magnitude.
 */
#include "app/state/monster/game_joystick_model.h"

#include <algorithm>
#include <cmath>

namespace vokra {

JoyVec GameJoystickModel::clampCenter(JoyVec p) const {
  const double lo = _radius + 4;
  // An axis too short to hold the base keeps it at the low edge.
  return {std::clamp(p.x, lo, std::max(lo, _width - _radius - 4)),
          std::clamp(p.y, lo, std::max(lo, _height - _radius - 4))};
}

void GameJoystickModel::down(int pointer, JoyVec local, JoyVec screen) {
  if (_pointer) return;
  _pointer = pointer;
  _center = clampCenter(local);
  _start = screen;
  _knob = {};
  report({}, 0);
}

void GameJoystickModel::move(int pointer, JoyVec screen) {
  // An empty _pointer differs from every id, so past this line down has run and _start is set.
  if (_pointer != pointer) return;
  const JoyVec d{screen.x - _start->x, screen.y - _start->y};
  const double len = std::hypot(d.x, d.y);
  if (len < 1) return;
  const JoyVec dir{d.x / len, d.y / len};
  // With radius 50 the knob travels at most 34: a drag of 17 reports 0.5, a drag of 68 reports 1.
  const double travel = std::min(len, maxTravel());
  _knob = {dir.x * travel, dir.y * travel};
  report(dir, std::min(len / maxTravel(), 1.0));
}

void GameJoystickModel::up(int pointer) {
  if (_pointer != pointer) return;
  // Cleared before the callbacks, so they already see the stick at rest.
  _pointer.reset();
  _center.reset();
  _start.reset();
  _knob = {};
  report({}, 0);
  if (onReleased) onReleased();
}

}  // namespace vokra

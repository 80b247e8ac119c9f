#pragma once
// The floating joystick's state, fed pointer events by its widget. At rest the base sits at the home
// spot in the bottom-left corner; a pointer going down anywhere moves the base under it (kept inside the
// area) and holds the stick until that same pointer goes up or is cancelled. Moves are measured from
// where the pointer went down, in screen coordinates, so a base clamped away from the finger still
// reads the finger's own travel. Other pointers are ignored while one holds the stick.

#include <functional>
#include <optional>

namespace vokra {

struct JoyVec {
  double x = 0;
  double y = 0;
  bool operator==(const JoyVec&) const = default;
};

class GameJoystickModel {
 public:
  // direction: a unit vector, or zero at rest; magnitude 0 … 1.
  std::function<void(JoyVec direction, double magnitude)> onChanged;
  std::function<void()> onReleased;

  explicit GameJoystickModel(double radius) : _radius(radius) {}

  void setSize(double width, double height) {
    _width = width;
    _height = height;
  }
  // `local` is in the area's coordinates, `screen` in the screen's.
  void down(int pointer, JoyVec local, JoyVec screen);
  void move(int pointer, JoyVec screen);
  // Up and cancel alike.
  void up(int pointer);

  double radius() const { return _radius; }
  double maxTravel() const { return 0.68 * _radius; }
  bool held() const { return _pointer.has_value(); }
  // Where the base is drawn: where it went down while held, else the home spot.
  JoyVec center() const { return _center.value_or(homeCenter()); }
  JoyVec knob() const { return _knob; }
  JoyVec homeCenter() const { return {_radius + 16, _height - _radius - 16}; }
  JoyVec clampCenter(JoyVec p) const;

 private:
  void report(JoyVec direction, double magnitude) {
    if (onChanged) onChanged(direction, magnitude);
  }

  double _radius;
  double _width = 0;
  double _height = 0;
  std::optional<int> _pointer;
  std::optional<JoyVec> _center;
  std::optional<JoyVec> _start;
  JoyVec _knob;
};

}  // namespace vokra

#pragma once
// A floating on-screen joystick over GameJoystickModel. It covers the area it is placed in and takes
// every pointer event there, empty parts too: the mouse is pointer 0, each touch sequence a pointer of
// its own. At rest it is drawn in the bottom-left corner; it knows nothing of the game and only reports.

#include <gdkmm/rgba.h>
#include <gtkmm/drawingarea.h>

#include <functional>
#include <map>
#include <optional>

#include "app/state/monster/game_joystick_model.h"

namespace vokra {

// What a frame of the joystick shows; the widget redraws only when it changes.
struct JoystickLook {
  JoyVec center;
  double radius = 0;
  JoyVec knob;
  bool held = false;
  bool operator==(const JoystickLook&) const = default;
};

// Base disc, ring, four dots and the knob, all in `color`, fainter at rest than held.
void paintJoystick(const Cairo::RefPtr<Cairo::Context>& cr, const JoystickLook& look, const Gdk::RGBA& color);

class GameJoystick : public Gtk::DrawingArea {
 public:
  GameJoystick(double radius, Gdk::RGBA color);

  // Run synchronously inside the pointer events.
  std::function<void(JoyVec direction, double magnitude)> onChanged;
  std::function<void()> onReleased;

  const GameJoystickModel& model() const { return _model; }
  JoystickLook look() const { return {_model.center(), _model.radius(), _model.knob(), _model.held()}; }
  // Redraws asked for by pointer events so far.
  int redrawsQueued() const { return _queued; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  bool onTouch(GdkEventTouch* event);
  void redrawIfChanged();
  int touchPointer(GdkEventSequence* sequence, bool begin);

  GameJoystickModel _model;
  Gdk::RGBA _color;
  std::optional<JoystickLook> _asked;  // the look of the last redraw asked for
  int _queued = 0;
  std::map<GdkEventSequence*, int> _touches;
  int _nextTouch = 1;
};

}  // namespace vokra

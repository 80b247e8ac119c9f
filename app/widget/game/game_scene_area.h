#pragma once
// The drawing area of a game scene: each frame of the frame clock hands the time since its first frame in seconds
// to `onTick` (the game's step, which may drop the frame) and then repaints with `paint`. The game's
// moving objects are drawn here, never as widgets. Taps go to `onTapDown` in the area's own pixels.

#include <gtkmm/drawingarea.h>

#include <functional>

namespace vokra {

class GameSceneArea : public Gtk::DrawingArea {
 public:
  std::function<void(double seconds)> onTick;
  std::function<void(const Cairo::RefPtr<Cairo::Context>&, double w, double h)> paint;
  std::function<void(double x, double y)> onTapDown;

  GameSceneArea();
  ~GameSceneArea() override;

  // Frames seen so far (dropped ones included).
  int frames() const { return _frames; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  static gboolean tick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
  guint _tickId = 0;
  int _frames = 0;
  gint64 _startMicros = -1;
};

}  // namespace vokra

#pragma once
// A drawing area whose animation runs on the frame clock only while it is both shown and running: an
// unmapped or paused one asks for no frames at all.

#include <gtkmm.h>

namespace vokra {

class FrameLoopArea : public Gtk::DrawingArea {
 public:
  ~FrameLoopArea() override { stop(); }

  bool running() const { return _running; }
  void setRunning(bool running) {
    if (running == _running) return;
    _running = running;
    if (running && get_mapped())
      start();
    else if (!running)
      stop();
    queue_draw();
  }

 protected:
  // Once per frame while the loop runs, with the frame's time in µs; the area is redrawn after it.
  virtual void onFrame(gint64 frameTimeUs) = 0;
  // Before the first frame of each run.
  virtual void onLoopStart() {}

  void on_map() override {
    Gtk::DrawingArea::on_map();
    if (_running) start();
  }
  void on_unmap() override {
    stop();
    Gtk::DrawingArea::on_unmap();
  }

 private:
  void start() {
    if (_tick) return;
    onLoopStart();
    _tick = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      onFrame(clock->get_frame_time());
      queue_draw();
      return true;
    });
  }
  void stop() {
    if (!_tick) return;
    remove_tick_callback(_tick);
    _tick = 0;
  }

  bool _running = true;
  guint _tick = 0;
};

}  // namespace vokra

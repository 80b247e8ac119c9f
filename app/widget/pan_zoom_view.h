#pragma once
// A pan-and-zoom viewer over a child that is only ever painted, never allocated: the child may be far
// larger than any surface (a canvas of 100 scene areas), so `paint` draws it through the view matrix
// straight onto the viewport. The matrix lives in `controller`; the viewer changes it within `limits`
// and repaints whenever it changes.
//
// A drag pans; a pinch (touch or touchpad) and the mouse wheel zoom about the pointer. Taps that do not
// move are taps; a second one soon after and near the first is a double tap, and a tap is told only once
// no second one can follow.

#include <gtkmm.h>

#include <functional>

#include "app/util/view_matrix.h"
#include "engine/observable.h"

namespace vokra {

class PanZoomView : public Gtk::DrawingArea {
 public:
  // `limits` is asked at each gesture step (the layout may have changed).
  PanZoomView(engine::Observable<ViewMatrix>& controller, std::function<PanZoomLimits()> limits);
  ~PanZoomView() override;

  std::function<void(const Cairo::RefPtr<Cairo::Context>&, const ViewMatrix&, double width, double height)> paint;
  std::function<void()> onInteractionStart;
  std::function<void()> onInteractionEnd;
  std::function<void()> onTap;
  std::function<void()> onDoubleTap;

  // A tap waits for a possible second one.
  bool tapPending() const { return _tapPending; }

  // How long after a tap a second one makes a double tap; the desktop's double-click time by default.
  int doubleTapMs;
  static constexpr double kPanSlop = 8;           // pixels a press moves before it pans
  static constexpr double kDoubleTapSlop = 100;   // pixels between the taps of a double tap
  static constexpr double kWheelNotchZoom = 1.1;  // scale change of one wheel notch

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_scroll_event(GdkEventScroll* event) override;

 private:
  void dragBegin(double x, double y);
  void dragUpdate(double dx, double dy);
  void dragEnd();
  void tapped(double x, double y);
  void set(const ViewMatrix& m) { _controller.set(m); }
  void start();
  void end();

  engine::Observable<ViewMatrix>& _controller;
  std::function<PanZoomLimits()> _limits;
  engine::Subscription _watch;
  Glib::RefPtr<Gtk::GestureDrag> _drag;
  Glib::RefPtr<Gtk::GestureZoom> _pinch;
  // The drag: where it started, how far it has moved, whether it pans.
  double _startX = 0, _startY = 0, _lastDx = 0, _lastDy = 0;
  bool _dragging = false, _panning = false, _pinching = false;
  double _pinchScale = 1;
  ViewPoint _pinchCentre;
  // A tap waiting to see whether a second one follows.
  bool _tapPending = false;
  double _tapX = 0, _tapY = 0;
  gint64 _tapAt = 0;
  sigc::connection _tapTimer;
};

}  // namespace vokra

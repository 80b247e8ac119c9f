/*
 * Turns drags, pinches, wheel steps and taps into changes of a shared view matrix, and redraws
 * whenever that matrix changes. Each gesture step takes the current matrix, lets the limits pan or
 * zoom it, and passes the result to set(). Drag and pinch can run side by side, so `_panning`
 * marks one common interaction: whichever starts it calls start(), and the last to finish calls
 * end(). A drag that never becomes a pan counts as a tap.
 */
#include "app/widget/pan_zoom_view.h"

#include <cmath>

namespace vokra {

namespace {

// Falls back to 400 ms when there are no settings or the value is not positive.
int desktopDoubleClickMs() {
  int ms = 400;
  if (auto settings = Gtk::Settings::get_default()) ms = settings->property_gtk_double_click_time().get_value();
  return ms > 0 ? ms : 400;
}

}  // namespace

PanZoomView::PanZoomView(engine::Observable<ViewMatrix>& controller, std::function<PanZoomLimits()> limits)
    : doubleTapMs(desktopDoubleClickMs()), _controller(controller), _limits(std::move(limits)) {
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK | Gdk::POINTER_MOTION_MASK |
             Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::TOUCH_MASK | Gdk::TOUCHPAD_GESTURE_MASK);
  _watch = _controller.listen([this](const ViewMatrix&) { queue_draw(); });

  _drag = Gtk::GestureDrag::create(*this);
  _drag->set_button(GDK_BUTTON_PRIMARY);
  _drag->signal_drag_begin().connect([this](double x, double y) { dragBegin(x, y); });
  _drag->signal_drag_update().connect([this](double dx, double dy) { dragUpdate(dx, dy); });
  _drag->signal_drag_end().connect([this](double, double) { dragEnd(); });

  _pinch = Gtk::GestureZoom::create(*this);
  _pinch->signal_begin().connect([this](GdkEventSequence*) {
    _pinching = true;
    _pinchScale = 1;
    double x = 0, y = 0;
    _pinch->get_bounding_box_center(x, y);
    _pinchCentre = {x, y};
    if (!_panning) start();
    _panning = true;  // the drag that may run beside it ends the interaction once
  });
  _pinch->signal_scale_changed().connect([this](double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return;
    double x = 0, y = 0;
    _pinch->get_bounding_box_center(x, y);
    // GTK reports the scale since the pinch began, so only the change is applied: going from 1.2
    // to 1.5 zooms by 1.25.
    const auto limits = _limits();
    // Zoom about the fingers and follow them as they move together.
    ViewMatrix m = limits.zoom(_controller.get(), scale / _pinchScale, {x, y});
    m = limits.pan(m, x - _pinchCentre.x, y - _pinchCentre.y);
    _pinchScale = scale;
    _pinchCentre = {x, y};
    set(m);
  });
  _pinch->signal_end().connect([this](GdkEventSequence*) {
    _pinching = false;
    // If a drag is still going, the interaction stays open and dragEnd() closes it.
    if (!_dragging && _panning) {
      _panning = false;
      end();
    }
  });
}

// The timer's callback uses this object, so it must not fire after destruction.
PanZoomView::~PanZoomView() { _tapTimer.disconnect(); }

void PanZoomView::start() {
  if (onInteractionStart) onInteractionStart();
}

void PanZoomView::end() {
  if (onInteractionEnd) onInteractionEnd();
}

bool PanZoomView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (paint) paint(cr, _controller.get(), get_allocated_width(), get_allocated_height());
  return true;
}

void PanZoomView::dragBegin(double x, double y) {
  _dragging = true;
  _startX = x;
  _startY = y;
  _lastDx = _lastDy = 0;
}

void PanZoomView::dragUpdate(double dx, double dy) {
  // Offsets are still recorded during a pinch, so the drag goes on from there afterwards without a
  // jump.
  if (!_dragging || _pinching) {
    _lastDx = dx;
    _lastDy = dy;
    return;
  }
  if (!_panning) {
    // Smaller movements leave the gesture a possible tap.
    if (std::hypot(dx, dy) < kPanSlop) return;
    _panning = true;
    _tapPending = false;
    _tapTimer.disconnect();
    start();
  }
  // The offsets count from the drag's start: 12 after 10 moves the view by 2.
  const ViewMatrix m = _limits().pan(_controller.get(), dx - _lastDx, dy - _lastDy);
  _lastDx = dx;
  _lastDy = dy;
  set(m);
}

void PanZoomView::dragEnd() {
  _dragging = false;
  if (_panning) {
    if (!_pinching) {
      _panning = false;
      end();
    }
    return;
  }
  if (!_pinching) tapped(_startX, _startY);
}

// A first tap is held back for doubleTapMs, since a second one close by turns it into a double
// tap; onTap fires only when that time runs out.
void PanZoomView::tapped(double x, double y) {
  const gint64 now = g_get_monotonic_time();
  // The monotonic clock counts microseconds, hence the factor 1000.
  if (_tapPending && (now - _tapAt) <= gint64(doubleTapMs) * 1000 &&
      std::hypot(x - _tapX, y - _tapY) <= kDoubleTapSlop) {
    _tapPending = false;
    _tapTimer.disconnect();
    if (onDoubleTap) onDoubleTap();
    return;
  }
  _tapPending = true;
  _tapX = x;
  _tapY = y;
  _tapAt = now;
  _tapTimer.disconnect();
  _tapTimer = Glib::signal_timeout().connect(
      [this] {
        _tapPending = false;
        if (onTap) onTap();
        return false;
      },
      doubleTapMs);
}

bool PanZoomView::on_scroll_event(GdkEventScroll* event) {
  double factor = 1;
  switch (event->direction) {
    case GDK_SCROLL_UP: factor = kWheelNotchZoom; break;
    case GDK_SCROLL_DOWN: factor = 1 / kWheelNotchZoom; break;
    // A smooth delta of -1 equals one notch up, and -0.5 gives the square root of that zoom.
    case GDK_SCROLL_SMOOTH: factor = std::pow(kWheelNotchZoom, -event->delta_y); break;
    default: return false;
  }
  // A scroll without vertical movement is consumed, but starts no interaction.
  if (factor == 1) return true;
  start();
  set(_limits().zoom(_controller.get(), factor, {event->x, event->y}));
  end();
  return true;
}

}  // namespace vokra

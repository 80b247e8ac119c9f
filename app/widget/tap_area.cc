#include "app/widget/tap_area.h"

#include <gtkmm.h>

#include <cmath>
#include <memory>

#include "app/widget/before_next_frame.h"

namespace vokra {

namespace {

// Whether the widget that got the event is a control below `area` (or inside one), which keeps it.
bool onControl(Gtk::Widget& area, GdkEvent* event) {
  for (GtkWidget* w = gtk_get_event_widget(event); w && w != GTK_WIDGET(area.gobj()); w = gtk_widget_get_parent(w)) {
    if (GTK_IS_BUTTON(w) || GTK_IS_ENTRY(w) || GTK_IS_TEXT_VIEW(w) || GTK_IS_SWITCH(w) || GTK_IS_RANGE(w) ||
        GTK_IS_COMBO_BOX(w) || GTK_IS_SPIN_BUTTON(w))
      return true;
  }
  return false;
}

struct TapState {
  bool pressed = false;
  double x = 0, y = 0;
};

void connectTap(Gtk::Widget& area, std::function<void(double, double)> onTap, bool leaveControls) {
  area.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
  auto state = std::make_shared<TapState>();
  area.signal_button_press_event().connect([&area, state, leaveControls](GdkEventButton* e) {
    if (leaveControls && onControl(area, reinterpret_cast<GdkEvent*>(e))) return false;
    // A double press comes as a second press with its own release; only the plain one starts a tap.
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return e->button == 1;
    *state = {true, e->x_root, e->y_root};
    return true;
  });
  area.signal_motion_notify_event().connect([state](GdkEventMotion* e) {
    if (state->pressed && std::hypot(e->x_root - state->x, e->y_root - state->y) > kTapSlop) state->pressed = false;
    return false;
  });
  area.signal_button_release_event().connect([state, onTap = std::move(onTap)](GdkEventButton* e) {
    if (e->button != 1 || !state->pressed) return false;
    state->pressed = false;
    if (std::hypot(e->x_root - state->x, e->y_root - state->y) > kTapSlop) return true;  // a drag
    runBeforeNextFrame([onTap, x = e->x, y = e->y] { onTap(x, y); });
    return true;
  });
}

void connectTap(Gtk::EventBox& box, std::function<void()> onTap, bool leaveControls) {
  connectTap(box, [onTap = std::move(onTap)](double, double) { onTap(); }, leaveControls);
}

}  // namespace

// A window of its own is the parent of its children's windows (a drawing area's, an overlay layer's):
// a press on one of them that does not take presses itself comes up to the box, rather than to what
// lies below the box, as it would past an input-only window.
void makeTappable(Gtk::EventBox& box, std::function<void()> onTap) {
  box.set_visible_window(true);
  box.set_above_child(false);
  connectTap(box, std::move(onTap), false);
}

void makeCardTappable(Gtk::EventBox& card, std::function<void()> onTap) {
  card.set_visible_window(true);
  card.set_above_child(false);
  connectTap(card, std::move(onTap), true);
}

void onTapAt(Gtk::Widget& area, std::function<void(double x, double y)> onTap) {
  connectTap(area, std::move(onTap), false);
}

Gtk::EventBox& tapArea(Gtk::Widget& child, const std::string& name, std::function<void()> onTap) {
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->set_name(name);
  box->add(child);
  makeCardTappable(*box, std::move(onTap));
  return *box;
}

}  // namespace vokra

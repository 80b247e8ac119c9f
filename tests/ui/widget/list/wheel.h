#pragma once
// The mouse wheel in screen tests: one notch queued into GDK as the windowing system's event, at the
// centre of a widget, with the pointer device.

#include <gtkmm.h>

namespace vokra::test {

inline void wheelNotch(Gtk::Widget& over, bool down) {
  GdkWindow* window = over.get_window()->gobj();
  int x = over.get_allocated_width() / 2, y = over.get_allocated_height() / 2;
  if (!over.get_has_window()) {
    const auto a = over.get_allocation();
    x += a.get_x();
    y += a.get_y();
  }
  GdkEvent* e = gdk_event_new(GDK_SCROLL);
  e->scroll.window = GDK_WINDOW(g_object_ref(window));
  e->scroll.time = GDK_CURRENT_TIME;
  e->scroll.x = x;
  e->scroll.y = y;
  e->scroll.direction = down ? GDK_SCROLL_DOWN : GDK_SCROLL_UP;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(e, gdk_seat_get_pointer(seat));
  gdk_event_set_source_device(e, gdk_seat_get_pointer(seat));
  gdk_display_put_event(gdk_display_get_default(), e);
  gdk_event_free(e);
}

}  // namespace vokra::test

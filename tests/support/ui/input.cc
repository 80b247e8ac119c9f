#include "tests/support/ui/input.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>

#include "app/util/text.h"
#include "tests/support/loop.h"

namespace vokra::test {

namespace {

GdkSeat* seat() { return gdk_display_get_default_seat(gdk_display_get_default()); }

// The innermost shown GDK window under a point of `window` (coordinates relative to it), as the
// windowing system picks the window of a pointer event; `x` and `y` become relative to the result.
GdkWindow* windowAt(GdkWindow* window, int& x, int& y) {
  for (GList* l = gdk_window_peek_children(window); l; l = l->next) {  // topmost first
    auto* child = GDK_WINDOW(l->data);
    if (!gdk_window_is_visible(child)) continue;
    int cx = 0, cy = 0;
    gdk_window_get_position(child, &cx, &cy);
    if (x < cx || y < cy || x >= cx + gdk_window_get_width(child) || y >= cy + gdk_window_get_height(child)) continue;
    int ix = x - cx, iy = y - cy;
    GdkWindow* hit = windowAt(child, ix, iy);
    // A pass-through window (an overlay's layer) takes only what its children take, as GDK routes it.
    if (hit == child && gdk_window_get_pass_through(child)) continue;
    x = ix;
    y = iy;
    return hit;
  }
  return window;
}

// Puts an event into GDK's queue, from where the loop hands it to GTK as it does the windowing
// system's events.
void queue(GdkEvent* event) {
  gdk_display_put_event(gdk_display_get_default(), event);
  gdk_event_free(event);
}

}  // namespace

void focusWindow(Gtk::Window& window) {
  window.show();
  GtkWidget* widget = GTK_WIDGET(window.gobj());
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->focus_change.in = TRUE;
  gtk_widget_send_focus_change(widget, event);
  gdk_event_free(event);
}

bool holdsFocus(Gtk::Window& window, Gtk::Widget& widget) {
  if (!window.has_toplevel_focus()) focusWindow(window);
  return widget.has_focus();
}

void pressKey(Gtk::Window& window, unsigned keyval) {
  // Another test process's window on the shared display can take the X focus away at any time; the
  // window's own focus widget is kept, so giving the window its focus back lets the key reach it.
  if (!window.has_toplevel_focus()) focusWindow(window);
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  // The key that makes the character, with Shift for one on its second level; a character that no
  // key makes comes as its keysym alone, as from a key the keyboard map gives it.
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint16 keycode = 0;
  guint modifiers = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(target)), keyval, &keys,
                                        &count) &&
      count > 0) {
    keycode = static_cast<guint16>(keys[0].keycode);
    if (keys[0].level == 1) modifiers = GDK_SHIFT_MASK;
  }
  g_free(keys);
  // The toplevel sees the release before anyone else.
  bool released = false;
  const gulong watch = g_signal_connect(window.gobj(), "key-release-event",
                                        G_CALLBACK(+[](GtkWidget*, GdkEventKey*, gpointer seen) -> gboolean {
                                          *static_cast<bool*>(seen) = true;
                                          return FALSE;
                                        }),
                                        &released);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(target));
    e->key.send_event = FALSE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.state = modifiers;
    e->key.keyval = keyval;
    e->key.hardware_keycode = keycode;
    gdk_event_set_device(e, gdk_seat_get_keyboard(seat()));
    gdk_event_set_source_device(e, gdk_seat_get_keyboard(seat()));
    queue(e);
  }
  iterateUntil([&] { return released; }, std::chrono::seconds(5));
  g_signal_handler_disconnect(window.gobj(), watch);
}

void typeKeys(Gtk::Window& window, const std::string& text) {
  for (char32_t c : text::toCodePoints(text)) pressKey(window, gdk_unicode_to_keyval(c));
}

void clickOn(Gtk::Window& window, Gtk::Widget& target) {
  clickOn(window, target, target.get_allocated_width() / 2, target.get_allocated_height() / 2);
}

void clickOn(Gtk::Window& window, Gtk::Widget& target, int atX, int atY) {
  int x = 0, y = 0;
  ASSERT_TRUE(target.translate_coordinates(window, atX, atY, x, y))
      << "the target is not in the window";
  GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  int rootX = 0, rootY = 0;
  gdk_window_get_origin(toplevel, &rootX, &rootY);
  rootX += x;
  rootY += y;
  GdkWindow* under = windowAt(toplevel, x, y);
  // The release ends at the widget that took the press, after its own handlers.
  GObject* held = G_OBJECT(g_object_ref(target.gobj()));
  bool released = false;
  const gulong watch = g_signal_connect(held, "event-after", G_CALLBACK(+[](GtkWidget*, GdkEvent* e, gpointer seen) {
                                          if (e->type == GDK_BUTTON_RELEASE) *static_cast<bool*>(seen) = true;
                                        }),
                                        &released);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(under));
    e->button.time = GDK_CURRENT_TIME;
    e->button.x = x;
    e->button.y = y;
    e->button.x_root = rootX;
    e->button.y_root = rootY;
    e->button.button = 1;
    e->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(e, gdk_seat_get_pointer(seat()));
    gdk_event_set_source_device(e, gdk_seat_get_pointer(seat()));
    queue(e);
  }
  iterateUntil([&] { return released; }, std::chrono::seconds(5));
  g_signal_handler_disconnect(held, watch);
  g_object_unref(held);
}

void scrollOn(Gtk::Window& window, Gtk::Widget& target, int direction) {
  int x = 0, y = 0;
  ASSERT_TRUE(target.translate_coordinates(window, target.get_allocated_width() / 2, target.get_allocated_height() / 2,
                                           x, y))
      << "the target is not in the window";
  GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  int rootX = 0, rootY = 0;
  gdk_window_get_origin(toplevel, &rootX, &rootY);
  rootX += x;
  rootY += y;
  GdkWindow* under = windowAt(toplevel, x, y);
  // The widget of the window under the pointer is the first to get the event.
  gpointer owner = nullptr;
  gdk_window_get_user_data(under, &owner);
  ASSERT_NE(owner, nullptr);
  GObject* held = G_OBJECT(g_object_ref(owner));
  bool handled = false;
  const gulong watch = g_signal_connect(held, "event-after", G_CALLBACK(+[](GtkWidget*, GdkEvent* e, gpointer seen) {
                                          if (e->type == GDK_SCROLL) *static_cast<bool*>(seen) = true;
                                        }),
                                        &handled);
  GdkEvent* e = gdk_event_new(GDK_SCROLL);
  e->scroll.window = GDK_WINDOW(g_object_ref(under));
  e->scroll.time = GDK_CURRENT_TIME;
  e->scroll.x = x;
  e->scroll.y = y;
  e->scroll.x_root = rootX;
  e->scroll.y_root = rootY;
  e->scroll.direction = static_cast<GdkScrollDirection>(direction);
  gdk_event_set_device(e, gdk_seat_get_pointer(seat()));
  gdk_event_set_source_device(e, gdk_seat_get_pointer(seat()));
  queue(e);
  iterateUntil([&] { return handled; }, std::chrono::seconds(5));
  g_signal_handler_disconnect(held, watch);
  g_object_unref(held);
}

void dragOn(Gtk::Window& window, Gtk::Widget& target, const std::vector<std::pair<int, int>>& points,
            unsigned button, const std::function<void(std::size_t)>& afterEach, unsigned stepMs) {
  // Stamped drags follow one another in time, as real ones do.
  static guint32 clock = 1000000;
  guint32 stamp = GDK_CURRENT_TIME;
  if (stepMs) {
    clock += 1000;
    stamp = clock;
  }
  ASSERT_FALSE(points.empty());
  GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  int originX = 0, originY = 0;
  gdk_window_get_origin(toplevel, &originX, &originY);
  int x = 0, y = 0;
  ASSERT_TRUE(target.translate_coordinates(window, points[0].first, points[0].second, x, y))
      << "the target is not in the window";
  int ux = x, uy = y;
  GdkWindow* under = windowAt(toplevel, ux, uy);
  const int dx = ux - x, dy = uy - y;  // from the toplevel's coordinates to the grabbing window's
  GObject* held = G_OBJECT(g_object_ref(target.gobj()));
  int handled = 0;
  const gulong watch = g_signal_connect(held, "event-after", G_CALLBACK(+[](GtkWidget*, GdkEvent* e, gpointer seen) {
                                          if (e->type == GDK_BUTTON_PRESS || e->type == GDK_MOTION_NOTIFY ||
                                              e->type == GDK_BUTTON_RELEASE)
                                            ++*static_cast<int*>(seen);
                                        }),
                                        &handled);
  const guint mask = button == 1 ? GDK_BUTTON1_MASK : button == 2 ? GDK_BUTTON2_MASK : GDK_BUTTON3_MASK;
  auto send = [&](GdkEventType type, int px, int py) {
    int wx = 0, wy = 0;
    target.translate_coordinates(window, px, py, wx, wy);
    GdkEvent* e = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      e->motion.window = GDK_WINDOW(g_object_ref(under));
      if (stepMs) stamp += stepMs;
      e->motion.time = stamp;
      e->motion.x = wx + dx;
      e->motion.y = wy + dy;
      e->motion.x_root = originX + wx;
      e->motion.y_root = originY + wy;
      e->motion.state = mask;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(under));
      e->button.time = stamp;
      e->button.x = wx + dx;
      e->button.y = wy + dy;
      e->button.x_root = originX + wx;
      e->button.y_root = originY + wy;
      e->button.button = button;
      e->button.state = type == GDK_BUTTON_RELEASE ? mask : 0;
    }
    gdk_event_set_device(e, gdk_seat_get_pointer(seat()));
    gdk_event_set_source_device(e, gdk_seat_get_pointer(seat()));
    const int before = handled;
    queue(e);
    // GDK hands motions over at the frame clock's event flush, which the windowing system's own events
    // request.
    if (type == GDK_MOTION_NOTIFY)
      gdk_frame_clock_request_phase(gdk_window_get_frame_clock(under), GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
    iterateUntil([&] { return handled > before; }, std::chrono::seconds(5));
  };
  auto after = [&](std::size_t i) {
    if (afterEach) afterEach(i);
  };
  send(GDK_BUTTON_PRESS, points[0].first, points[0].second);
  after(0);
  for (std::size_t i = 1; i < points.size(); ++i) {
    send(GDK_MOTION_NOTIFY, points[i].first, points[i].second);
    after(i);
  }
  send(GDK_BUTTON_RELEASE, points.back().first, points.back().second);
  after(points.size());
  g_signal_handler_disconnect(held, watch);
  g_object_unref(held);
}

}  // namespace vokra::test

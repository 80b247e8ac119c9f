#include "tests/support/ui/input.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/util/text.h"
#include "tests/support/loop.h"

// Last: Xlib's macros (None, Status, True) would clash with the headers above.
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

namespace vokra::test {

namespace {

// How many events of each kind GTK has been handed, counted on their way from GDK to GTK: an input is
// done once the server's event for it has been handled, whichever window the server gave it to.
struct Handled {
  std::uint64_t presses = 0, releases = 0, motions = 0, scrolls = 0, keyReleases = 0;
  GdkWindow* pressed = nullptr;  // the window of the last press, which the implicit grab then holds
  std::uint32_t pressTime = 0;   // its server time
};

Handled& handled() {
  static Handled counts;
  return counts;
}

void countAndHandle(GdkEvent* event, gpointer) {
  Handled& h = handled();
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      ++h.presses;
      if (h.pressed) g_object_unref(h.pressed);
      h.pressed = GDK_WINDOW(g_object_ref(event->button.window));
      h.pressTime = event->button.time;
      break;
    case GDK_BUTTON_RELEASE: ++h.releases; break;
    case GDK_MOTION_NOTIFY: ++h.motions; break;
    case GDK_SCROLL: ++h.scrolls; break;
    case GDK_KEY_RELEASE: ++h.keyReleases; break;
    default: break;
  }
  // VOKRA_INPUT_TRACE=<folder> names the widget each press and release reached, to find what takes a
  // tap, and saves the screen of each press in the folder.
  static const char* trace = std::getenv("VOKRA_INPUT_TRACE");
  if (trace && (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE)) {
    GtkWidget* w = gtk_get_event_widget(event);
    std::fprintf(stderr, "input: %s at %.0f,%.0f to %s \"%s\"\n", event->type == GDK_BUTTON_PRESS ? "press" : "release",
                 event->button.x_root, event->button.y_root, w ? G_OBJECT_TYPE_NAME(w) : "nothing",
                 w ? gtk_widget_get_name(w) : "");
    if (event->type == GDK_BUTTON_PRESS) {
      GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
      for (GdkWindow* at = gdk_device_get_window_at_position(device, nullptr, nullptr); at; at = gdk_window_get_parent(at)) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(at, &owner);
        std::fprintf(stderr, "input:   under the pointer: %s (events %#x%s)\n", owner ? G_OBJECT_TYPE_NAME(owner) : "?",
                     gdk_window_get_events(at), gdk_window_is_input_only(at) ? ", input only" : "");
      }
      // What the screen showed, as the server has it.
      static int shots = 0;
      GdkWindow* root = gdk_get_default_root_window();
      if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root))) {
        const std::string path = std::string(trace) + "/input-press-" + std::to_string(++shots) + ".png";
        gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
        std::fprintf(stderr, "input: the screen at that press: %s\n", path.c_str());
        g_object_unref(shot);
      }
    }
  }
  gtk_main_do_event(event);
}

Display* xdisplay() {
  static bool watching = false;
  if (!watching) {
    watching = true;
    gdk_event_handler_set(countAndHandle, nullptr, nullptr);
  }
  return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// Runs the loop until `done` holds or the bound has passed; false then.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  try {
    iterateUntil(done, bound);
  } catch (const std::exception&) {
  }
  return done();
}

// Waits until the counter `field` of the handled events has grown past `before`.
void awaitHandled(std::uint64_t Handled::*field, std::uint64_t before, const char* what) {
  EXPECT_TRUE(waitFor([&] { return handled().*field > before; }, std::chrono::seconds(5)))
      << "the X server's " << what << " never reached the toolkit";
}

// Hands the toolkit every event the server has sent so far: XSync reads them into the connection's
// queue, and the loop takes them from there.
void drainEvents(Display* d) {
  XSync(d, False);
  waitFor([d] { return XPending(d) == 0 && !gdk_events_pending(); }, std::chrono::seconds(5));
}

struct RootPoint {
  int x = 0, y = 0;
};

// Where a point of `target`'s own coordinates lies on the screen.
bool rootPoint(Gtk::Window& window, Gtk::Widget& target, int atX, int atY, RootPoint& out) {
  int x = 0, y = 0;
  if (!target.translate_coordinates(window, atX, atY, x, y)) return false;
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window.gobj())), &originX, &originY);
  out = {originX + x, originY + y};
  return true;
}

// Moves the pointer; waits for the motion GTK is handed when it lands in one of our windows.
void moveTo(const RootPoint& p, unsigned long delayMs = 0) {
  Display* d = xdisplay();
  XTestFakeMotionEvent(d, -1, p.x, p.y, delayMs);
  drainEvents(d);
}

// Moves the pointer onto (atX, atY) of `target`; false, with a fatal failure of the test, when the
// target is not in the window.
bool moveOnto(Gtk::Window& window, Gtk::Widget& target, int atX, int atY) {
  RootPoint p;
  const bool inside = rootPoint(window, target, atX, atY, p);
  [&] { ASSERT_TRUE(inside) << "the target is not in the window"; }();
  if (inside) moveTo(p);
  return inside;
}

bool moveOntoCentre(Gtk::Window& window, Gtk::Widget& target) {
  return moveOnto(window, target, target.get_allocated_width() / 2, target.get_allocated_height() / 2);
}

// Whether the window that took the press hears `events`: the server reports them during the implicit
// grab only to a window that asked for them.
bool grabTakes(int events) {
  GdkWindow* w = handled().pressed;
  return w && !gdk_window_is_destroyed(w) && (gdk_window_get_events(w) & events) != 0;
}
constexpr int kMotionMasks = GDK_POINTER_MOTION_MASK | GDK_BUTTON_MOTION_MASK | GDK_BUTTON1_MOTION_MASK |
                             GDK_BUTTON2_MOTION_MASK | GDK_BUTTON3_MOTION_MASK;

void button(unsigned number, bool press, unsigned long delayMs = 0) {
  Display* d = xdisplay();
  const std::uint64_t before = press ? handled().presses : handled().releases;
  XTestFakeButtonEvent(d, number, press ? True : False, delayMs);
  XSync(d, False);
  // The server reports the release only to a window that asked for it; the toolkit then never hears it.
  if (!press && !grabTakes(GDK_BUTTON_RELEASE_MASK)) {
    drainEvents(d);
    return;
  }
  awaitHandled(press ? &Handled::presses : &Handled::releases, before, press ? "press" : "release");
}

// A key code that makes `keysym`, and whether it needs Shift. A keysym that no key makes is given to a
// key code that makes nothing, as an input method's keyboard map would.
struct KeyFor {
  KeyCode code = 0;
  bool shift = false;
};

KeyFor keyFor(KeySym keysym) {
  Display* d = xdisplay();
  if (KeyCode code = XKeysymToKeycode(d, keysym)) {
    if (XkbKeycodeToKeysym(d, code, 0, 0) == keysym) return {code, false};
    if (XkbKeycodeToKeysym(d, code, 0, 1) == keysym) return {code, true};
  }
  int min = 0, max = 0;
  XDisplayKeycodes(d, &min, &max);
  static KeyCode spare = 0;
  if (!spare) {
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &perCode);
    for (int code = max; code >= min && !spare; --code) {
      bool empty = true;
      for (int i = 0; i < perCode; ++i) empty = empty && map[(code - min) * perCode + i] == NoSymbol;
      if (empty) spare = static_cast<KeyCode>(code);
    }
    XFree(map);
  }
  if (!spare) return {};
  KeySym mapped[] = {keysym, keysym};
  XChangeKeyboardMapping(d, spare, 2, mapped, 1);
  XSync(d, False);
  // The toolkit translates key codes with its copy of the map, renewed when the server announces it.
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  const auto mappedNow = [&] {
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    bool found = false;
    if (gdk_keymap_get_entries_for_keyval(keymap, static_cast<guint>(keysym), &keys, &count)) {
      for (gint i = 0; i < count; ++i) found = found || keys[i].keycode == spare;
    }
    g_free(keys);
    return found;
  };
  waitFor(mappedNow, std::chrono::seconds(5));
  return {spare, false};
}

}  // namespace

void focusWindow(Gtk::Window& window) {
  window.show();
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  // Without a window manager the toolkit raises the window and gives it the X focus itself.
  gdk_window_focus(gdkWindow, GDK_CURRENT_TIME);
  drainEvents(xdisplay());
  waitFor([&] { return window.has_toplevel_focus(); }, std::chrono::seconds(5));
}

bool holdsFocus(Gtk::Window& window, Gtk::Widget& widget) {
  if (!window.has_toplevel_focus()) focusWindow(window);
  return widget.has_focus();
}

void pressKey(Gtk::Window& window, unsigned keyval, bool control) {
  if (!window.has_toplevel_focus()) focusWindow(window);
  Display* d = xdisplay();
  const KeyFor key = keyFor(static_cast<KeySym>(keyval));
  ASSERT_NE(key.code, 0) << "no key makes keyval " << keyval;
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L), ctrl = XKeysymToKeycode(d, XK_Control_L);
  const std::uint64_t before = handled().keyReleases;
  if (control) XTestFakeKeyEvent(d, ctrl, True, 0);
  if (key.shift) XTestFakeKeyEvent(d, shift, True, 0);
  XTestFakeKeyEvent(d, key.code, True, 0);
  XTestFakeKeyEvent(d, key.code, False, 0);
  if (key.shift) XTestFakeKeyEvent(d, shift, False, 0);
  if (control) XTestFakeKeyEvent(d, ctrl, False, 0);
  XSync(d, False);
  awaitHandled(&Handled::keyReleases, before + (key.shift ? 1 : 0) + (control ? 1 : 0), "key release");
}

void typeKeys(Gtk::Window& window, const std::string& text) {
  for (char32_t c : text::toCodePoints(text)) {
    const unsigned keyval = c == '\n' ? GDK_KEY_Return : c == '\t' ? GDK_KEY_Tab : gdk_unicode_to_keyval(c);
    pressKey(window, keyval);
  }
}

void typeOver(Gtk::Window& window, Gtk::Widget& field, const std::string& text) {
  if (!field.has_focus()) clickOn(window, field);
  pressKey(window, GDK_KEY_a, true);
  if (text.empty()) pressKey(window, GDK_KEY_BackSpace);
  typeKeys(window, text);
}

void clickOn(Gtk::Window& window, Gtk::Widget& target) {
  clickOn(window, target, target.get_allocated_width() / 2, target.get_allocated_height() / 2);
}

void clickOn(Gtk::Window& window, Gtk::Widget& target, int atX, int atY) {
  if (!moveOnto(window, target, atX, atY)) return;
  button(1, true);
  button(1, false);
}

void clickTwice(Gtk::Window& window, Gtk::Widget& target) {
  if (!moveOntoCentre(window, target)) return;
  Display* d = xdisplay();
  const std::uint64_t presses = handled().presses, releases = handled().releases;
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
  }
  XSync(d, False);
  awaitHandled(&Handled::presses, presses + 1, "second press");
  if (grabTakes(GDK_BUTTON_RELEASE_MASK)) awaitHandled(&Handled::releases, releases + 1, "second release");
  else drainEvents(d);
}

void pressOn(Gtk::Window& window, Gtk::Widget& target) {
  if (!moveOntoCentre(window, target)) return;
  button(1, true);
}

void releaseButton() { button(1, false); }

void nudgePointer() {
  Display* d = xdisplay();
  Window rootWindow = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &rootWindow, &child, &x, &y, &wx, &wy, &mask);
  moveTo({x + 1, y});
  moveTo({x, y});
}

void hoverOn(Gtk::Window& window, Gtk::Widget& target) { moveOntoCentre(window, target); }

void scrollOn(Gtk::Window& window, Gtk::Widget& target, int direction) {
  if (!moveOntoCentre(window, target)) return;
  // The core protocol's wheel is buttons 4 to 7: up, down, left, right.
  unsigned number = 4;
  switch (direction) {
    case GDK_SCROLL_UP: number = 4; break;
    case GDK_SCROLL_DOWN: number = 5; break;
    case GDK_SCROLL_LEFT: number = 6; break;
    case GDK_SCROLL_RIGHT: number = 7; break;
    default: FAIL() << "no wheel direction " << direction;
  }
  Display* d = xdisplay();
  const std::uint64_t before = handled().scrolls;
  XTestFakeButtonEvent(d, number, True, 0);
  XTestFakeButtonEvent(d, number, False, 0);
  XSync(d, False);
  awaitHandled(&Handled::scrolls, before, "wheel notch");
}

void dragOn(Gtk::Window& window, Gtk::Widget& target, const std::vector<std::pair<int, int>>& points,
            unsigned number, const std::function<void(std::size_t)>& afterEach, unsigned stepMs) {
  ASSERT_FALSE(points.empty());
  // Every point is placed before the press: the pointer grab moves nothing while the drag goes on.
  std::vector<RootPoint> root(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    ASSERT_TRUE(rootPoint(window, target, points[i].first, points[i].second, root[i]))
        << "the target is not in the window";
  }
  auto after = [&](std::size_t i) {
    if (afterEach) afterEach(i);
  };
  moveTo(root[0]);
  button(number, true);
  after(0);
  Display* d = xdisplay();
  const std::uint32_t pressTime = handled().pressTime;
  for (std::size_t i = 1; i < root.size(); ++i) {
    // The server holds each motion back until `stepMs` × i after the press (its clock is the monotonic
    // one, in milliseconds), so that a gesture measuring speed sees one. While the
    // button is held the motion goes to the window that took the press; each is handled before the next
    // moves, as a slow hand's are, so that none is merged into the next.
    const std::uint64_t before = handled().motions;
    long delay = 0;
    if (stepMs) {
      const auto now = static_cast<std::uint32_t>(g_get_monotonic_time() / 1000);
      delay = std::max<long>(0, static_cast<std::int32_t>(pressTime + i * stepMs - now));
    }
    XTestFakeMotionEvent(d, -1, root[i].x, root[i].y, delay);
    if (stepMs && i + 1 == root.size()) break;  // the release goes right behind it, with its time
    XSync(d, False);
    if (root[i].x != root[i - 1].x || root[i].y != root[i - 1].y) {
      drainEvents(d);
      if (grabTakes(kMotionMasks)) {
        // The toolkit holds motions back until the next frame's event flush.
        gdk_frame_clock_request_phase(gdk_window_get_frame_clock(handled().pressed), GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
        awaitHandled(&Handled::motions, before, "motion");
      }
    }
    after(i);
  }
  button(number, false);
  after(points.size());
}

}  // namespace vokra::test

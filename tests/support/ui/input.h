#pragma once
// A learner's keyboard and pointer in screen tests. Every motion, button, wheel notch and key goes to
// the X server through XTest, so the server and the toolkit pick the window that receives it by
// stacking, input-only windows and event masks, as for a person's hand; each call returns once the
// toolkit has handled what the server sent.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Gtk {
class Widget;
class Window;
}

namespace vokra::test {

// Gives the window the keyboard focus by GTK's own focus event: other tests' windows share the
// virtual display, so the display's focus cannot be relied on.
void focusWindow(Gtk::Window& window);
// Whether `widget` holds the keyboard focus of `window`, once the window has the X focus back (another
// test process's window on the shared display may have taken it).
bool holdsFocus(Gtk::Window& window, Gtk::Widget& widget);
// Presses and releases the key of each character of `text`, each handled before the next.
void typeKeys(Gtk::Window& window, const std::string& text);
// One key by its keyval (GDK_KEY_Return, GDK_KEY_BackSpace), with Control held when `control`.
void pressKey(Gtk::Window& window, unsigned keyval, bool control = false);
// Clicks the entry or text view `field`, selects all its text with Control+A and types `text` over it.
void typeOver(Gtk::Window& window, Gtk::Widget& field, const std::string& text);
// A click of the first button at the centre of `target`, a widget of `window`.
void clickOn(Gtk::Window& window, Gtk::Widget& target);
// The same at the point (x, y) of `target`'s own coordinates.
void clickOn(Gtk::Window& window, Gtk::Widget& target, int x, int y);
// Two clicks at the centre of `target` in quick succession, as a double click: all four button events
// reach the server before the toolkit handles the first.
void clickTwice(Gtk::Window& window, Gtk::Widget& target);
// Half a click: the first button goes down at the centre of `target`, and stays down until
// releaseButton (the press of a push-to-talk button, held while the test looks).
void pressOn(Gtk::Window& window, Gtk::Widget& target);
void releaseButton();
// Moves the pointer one pixel and back, as a resting hand does, each motion handled.
void nudgePointer();
// Moves the pointer onto the centre of `target` and leaves it there, as a hand that rests on it.
void hoverOn(Gtk::Window& window, Gtk::Widget& target);
// One notch of the wheel (GDK_SCROLL_UP or GDK_SCROLL_DOWN) with the pointer at the centre of
// `target`, to the window under it.
void scrollOn(Gtk::Window& window, Gtk::Widget& target, int direction);
// A drag of `button` through the points of `target`'s own coordinates: the press at the first, a
// motion to each next one and the release at the last, all to the window that took the press (as the
// windowing system's implicit grab sends them), each handled before the next. `afterEach`, when given,
// runs once each event has been handled, with its index (0 the press, points.size() the release).
// `stepMs`, when not 0, stamps the events that many milliseconds apart (the release with the last
// motion), so that gestures that measure speed see one; otherwise they carry no time.
void dragOn(Gtk::Window& window, Gtk::Widget& target, const std::vector<std::pair<int, int>>& points,
            unsigned button = 1, const std::function<void(std::size_t)>& afterEach = {}, unsigned stepMs = 0);

}  // namespace vokra::test

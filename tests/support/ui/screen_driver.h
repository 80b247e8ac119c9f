#pragma once
// A screen test's hand and eyes on one window: finding widgets by the names the app gives them, waiting
// on the loop for what the screen should come to, scrolling a control into view and clicking or typing
// into it through the X server (input.h), as a person does.
//
// A fixture holds one over its window, with the options its screen needs (how long a widget may take to
// come, which lists to scroll, how long to let a click's effects play out):
//     test::ScreenDriver screen{ui.window, {.scroll = test::Scroll{.in = {"e2e_users_scroll"}}}};
//     screen.click("e2e_users_search");

#include <chrono>
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Gtk {
class Widget;
class Window;
}

namespace vokra::test {

// The first widget under `root` (itself included, depth first) with this name that is mapped: on
// screen now, not only shown inside something hidden. Null when there is none.
Gtk::Widget* findMapped(Gtk::Widget& root, const std::string& name);

// Every widget under `root` (itself included, in widget order) with this name that is mapped; with
// `mappedOnly` false, every one, on screen or not.
std::vector<Gtk::Widget*> allNamed(Gtk::Widget& root, const std::string& name, bool mappedOnly = true);
// The texts of the labels among them.
std::vector<std::string> labelTexts(Gtk::Widget& root, const std::string& name, bool mappedOnly = true);

// Runs the main loop until `done` holds, at most `bound` (a busy machine gets more, as iterateUntil
// gives). True then; otherwise a failure of the test at the caller's line, naming `what`, and false.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(5),
             std::string_view what = "the condition", std::source_location where = std::source_location::current());

// Lets entry animations, idle rebuilds and replies on their way play out, then waits for the window's
// next frame.
void settleScreen(Gtk::Window& window);

// What named() throws when no widget of the name came: the test stops there with this message.
class NoSuchWidget : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a control is brought into the visible part of the scrolled windows that hold it.
struct Scroll {
  // The scrolled windows by name; empty: the innermost one that holds the control, or every one when
  // `everyHolder`.
  std::vector<std::string> in;
  bool everyHolder = false;
  // Which edge of the control lines up with the same edge of the visible part, `margin` pixels inside.
  enum class Edge { top, bottom } edge = Edge::bottom;
  int margin = 12;
  // Scrolls even when the control is already in view, to put it at the same place every time.
  bool always = false;
};

// What a click waits for once the button is up.
enum class AfterClick {
  settle,   // settleScreen: the click's effects, a dialog's entry, the next frame
  briefly,  // 30 ms of the loop: the handlers, not the animations they start
  nothing,
};

struct ScreenDriverOptions {
  // How long named() waits for a widget to come.
  std::chrono::milliseconds find = std::chrono::seconds(5);
  // Whether named() and find() take only mapped widgets, or also shown ones inside something not on
  // screen yet (findWidget's visible-only search: a stack's page before its switch, a list's rows before
  // their first frame).
  bool mappedOnly = true;
  // Before a click, the control is scrolled into view so; without, it is clicked where it is.
  std::optional<Scroll> scroll;
  // Before a click, the control has its place and the window has drawn its last layout: a view rebuilt
  // after a state change is laid out on the next frame, and a press aimed at it before lands behind it.
  bool drawBeforeClick = false;
  AfterClick afterClick = AfterClick::settle;
  // What the screen comes to rest in beyond the loop's quiet (a list that queries or glides, a router
  // view's transition): settle() also waits for it (at most 5 s) and settles once more.
  std::function<bool()> restsWhen;
};

class ScreenDriver {
 public:
  explicit ScreenDriver(Gtk::Window& window, ScreenDriverOptions options = {});

  Gtk::Window& window() const { return _window; }
  // A fixture built over another's may ask for more of its clicks.
  ScreenDriverOptions& options() { return _options; }
  // The widget of this name in the window (mapped, or shown as the options say), or null.
  Gtk::Widget* find(const std::string& name) const;
  // The widget of this name, once it has come (at most the options' `find`, or `bound`); throws
  // NoSuchWidget naming it, the window and what of that name there is off screen.
  Gtk::Widget& named(const std::string& name) const { return named(name, _options.find); }
  Gtk::Widget& named(const std::string& name, std::chrono::milliseconds bound) const;

  // settleScreen, then what the options' `restsWhen` waits for.
  void settle() const;
  // Waits for `done` (test::waitFor), then settles what it brought; whether it still holds then.
  bool settleWhen(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(5),
                  std::string_view what = "the condition",
                  std::source_location where = std::source_location::current()) const;
  // Waits for the window's next frame, so that what changed has its place.
  void drawn() const;
  // Scrolls `target` into view in the scrolled windows `how` names (the driver's scroll, or the
  // innermost holder's with the defaults), each moved at once, then settles; the target.
  Gtk::Widget& scrollIntoView(Gtk::Widget& target) const;
  Gtk::Widget& scrollIntoView(Gtk::Widget& target, const Scroll& how) const;

  // A click of the first button at the centre of the widget of this name (or `target`), scrolled into
  // view first when the options say so, with what the options wait for before and after.
  void click(const std::string& name) const { click(named(name)); }
  void click(Gtk::Widget& target) const;
  // Clicks the field of this name, waits until it holds the keyboard focus (the window takes the focus
  // back from other tests' windows on the display) and types `text` at the caret ("\n" the Return key),
  // then settles. `atEnd`: the End key first, so that the text goes after what the field holds whatever
  // the click selected.
  void typeInto(const std::string& name, const std::string& text, bool atEnd = false) const;

 private:
  Gtk::Window& _window;
  ScreenDriverOptions _options;
};

}  // namespace vokra::test

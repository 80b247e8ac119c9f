/*
 * Turns a widget name into real input on one window. A name is looked up in the widget tree while
 * the loop runs, the widget is scrolled and laid out as the options ask, and only then do click()
 * and typeInto() send X events. The waits go through waitFor(), which records a test failure and
 * returns false, except in named(), which throws because its callers need a widget to go on with.
 * Settling after each step matters, since a rebuild may replace widgets found earlier.
 */
#include "tests/support/ui/screen_driver.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>

#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"

namespace vokra::test {

// A widget of the name that is not mapped does not end the search: its children are still looked
// at, and then its siblings.
Gtk::Widget* findMapped(Gtk::Widget& root, const std::string& name) {
  if (root.get_name() == name && root.get_mapped()) return &root;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (Gtk::Widget* found = findMapped(*child, name)) return found;
    }
  }
  return nullptr;
}

std::vector<Gtk::Widget*> allNamed(Gtk::Widget& root, const std::string& name, bool mappedOnly) {
  std::vector<Gtk::Widget*> out;
  // A std::function rather than auto, so that the lambda can call itself. The children of a match
  // are walked too, so nested widgets of the same name all come out, parents first.
  const std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (w.get_name() == name && (!mappedOnly || w.get_mapped())) out.push_back(&w);
    if (auto* container = dynamic_cast<Gtk::Container*>(&w)) {
      for (Gtk::Widget* child : container->get_children()) walk(*child);
    }
  };
  walk(root);
  return out;
}

std::vector<std::string> labelTexts(Gtk::Widget& root, const std::string& name, bool mappedOnly) {
  std::vector<std::string> out;
  for (Gtk::Widget* w : allNamed(root, name, mappedOnly)) {
    // Widgets of the name that are not labels are passed over, so the result can be shorter than
    // what allNamed() gives.
    if (auto* label = dynamic_cast<Gtk::Label*>(w)) out.push_back(label->get_text());
  }
  return out;
}

// Callers must look at the result: the recorded failure does not stop the test. `where` is a
// default argument and so is evaluated at the call, which puts the failure on the caller's line.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound, std::string_view what,
             std::source_location where) {
  try {
    iterateUntil(done, bound);
    return true;
  } catch (const engine::LoopTimeout& timeout) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "waited in vain for " << what << ": " << timeout.what();
    return false;
  }
}

void settleScreen(Gtk::Window& window) {
  settleWithin(std::chrono::milliseconds(300));
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
}

namespace {

// The scrolled windows between `target` and the window, innermost first.
std::vector<Gtk::ScrolledWindow*> scrollersOf(Gtk::Widget& target) {
  std::vector<Gtk::ScrolledWindow*> out;
  for (Gtk::Widget* up = target.get_parent(); up; up = up->get_parent()) {
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(up);
    // One without a child is left out, because bringInto() uses the child without a check.
    if (scroller && scroller->get_child()) out.push_back(scroller);
  }
  return out;
}

// Moves `scroller` so that `target` lies inside its visible part as `how` says; whether it moved.
bool bringInto(Gtk::ScrolledWindow& scroller, Gtk::Widget& target, const Scroll& how) {
  // Both measured from the scrolled window: the control's top, and the top of the visible part (the
  // child's own origin, which stays put while its content moves under it).
  int x = 0, top = 0, viewTop = 0;
  // Fails when the two share no window or are not realized yet; nothing is moved then.
  if (!target.translate_coordinates(scroller, 0, 0, x, top)) return false;
  if (!scroller.get_child()->translate_coordinates(scroller, 0, 0, x, viewTop)) return false;
  const auto adjustment = scroller.get_vadjustment();
  const double page = adjustment->get_page_size(), value = adjustment->get_value();
  const double y = top - viewTop, height = target.get_allocated_height();
  // `margin` plays no part here: a control flush with the edge counts as in view and stays where
  // it is.
  if (!how.always && y >= 0 && y + height <= page) return false;
  // With value 100, page 400, y 450, height 40 and margin 12, the bottom edge gives 100 + 450 + 40
  // - 400 + 12 = 202. The control then ends at 388, 12 pixels above the lower edge of the view.
  const double wanted =
      how.edge == Scroll::Edge::top ? value + y - how.margin : value + y + height - page + how.margin;
  // Content shorter than the page would put the upper bound below the lower one, which std::clamp
  // does not allow; the max prevents that.
  const double lower = adjustment->get_lower(), upper = std::max(lower, adjustment->get_upper() - page);
  adjustment->set_value(std::clamp(wanted, lower, upper));
  return true;
}

}  // namespace

// Only a reference to the window is kept, so the window must outlive the driver.
ScreenDriver::ScreenDriver(Gtk::Window& window, ScreenDriverOptions options)
    : _window(window), _options(std::move(options)) {}

Gtk::Widget* ScreenDriver::find(const std::string& name) const {
  return _options.mappedOnly ? findMapped(_window, name) : findWidget(_window, name);
}

Gtk::Widget& ScreenDriver::named(const std::string& name, std::chrono::milliseconds bound) const {
  try {
    iterateUntil([&] { return find(name) != nullptr; }, bound);
  } catch (const engine::LoopTimeout&) {
    // Counted without regard to mapping, so the message tells a hidden widget from a name that
    // does not exist.
    const std::size_t hidden = allNamed(_window, name, false).size();
    throw NoSuchWidget("no widget named \"" + name + "\" " + (_options.mappedOnly ? "on screen" : "shown") +
                       " in the window \"" + std::string(_window.get_title()) + "\" within " +
                       std::to_string(bound.count()) + " ms (" +
                       (hidden ? std::to_string(hidden) + " of that name hidden" : "none of that name at all") + ")");
  }
  // Looked up again, as the wait hands back no widget; the loop does not turn in between, so the
  // result is not null.
  return *find(name);
}

void ScreenDriver::settle() const {
  settleScreen(_window);
  if (!_options.restsWhen) return;
  // A timeout here is recorded as a failure, and the second settle still runs.
  waitFor(_options.restsWhen, std::chrono::seconds(5), "the screen to come to rest");
  settleScreen(_window);
}

bool ScreenDriver::settleWhen(const std::function<bool()>& done, std::chrono::milliseconds bound, std::string_view what,
                              std::source_location where) const {
  const bool held = waitFor(done, bound, what, where);
  settle();
  // Asked again because settling may undo a condition that held only for a moment. After a timeout
  // it is not asked.
  return held && done();
}

void ScreenDriver::drawn() const { gtk_test_widget_wait_for_draw(GTK_WIDGET(_window.gobj())); }

Gtk::Widget& ScreenDriver::scrollIntoView(Gtk::Widget& target) const {
  return scrollIntoView(target, _options.scroll.value_or(Scroll{}));
}

Gtk::Widget& ScreenDriver::scrollIntoView(Gtk::Widget& target, const Scroll& how) const {
  bool moved = false;
  const std::vector<Gtk::ScrolledWindow*> holders = scrollersOf(target);
  for (Gtk::ScrolledWindow* scroller : holders) {
    const bool named = std::find(how.in.begin(), how.in.end(), scroller->get_name()) != how.in.end();
    if (!how.in.empty() && !named) continue;
    // bringInto() stands on the left so that it runs for each holder; the other way round, a first
    // move would short-circuit the rest.
    moved = bringInto(*scroller, target, how) || moved;
    if (how.in.empty() && !how.everyHolder) break;
  }
  if (moved) settle();
  return target;
}

void ScreenDriver::click(Gtk::Widget& target) const {
  // Scrolling comes before the wait for a place and a frame, since it moves the control that the
  // press is aimed at.
  if (_options.scroll) scrollIntoView(target, *_options.scroll);
  if (_options.drawBeforeClick) {
    // GTK gives a widget that has had no layout a 1 by 1 allocation at -1, -1, which both tests
    // reject.
    const auto placed = [&] { return target.get_allocated_width() > 1 && target.get_allocation().get_x() >= 0; };
    if (!waitFor(placed, std::chrono::seconds(5), "a place on screen for " + std::string(target.get_name())))
      throw NoSuchWidget("\"" + std::string(target.get_name()) + "\" has no place on screen to click");
    drawn();
  }
  clickOn(_window, target);
  switch (_options.afterClick) {
    case AfterClick::settle: settle(); break;
    case AfterClick::briefly: settleWithin(std::chrono::milliseconds(30)); break;
    case AfterClick::nothing: break;
  }
}

void ScreenDriver::typeInto(const std::string& name, const std::string& text, bool atEnd) const {
  focusWindow(_window);  // other screen tests on the same display may hold the keyboard
  click(name);
  focusWindow(_window);  // given back if another window on the display took it meanwhile
  // Found again because the click may have turned the loop and rebuilt the field.
  Gtk::Widget& field = named(name);
  const auto focused = [&] { return holdsFocus(_window, field); };
  // Returns without typing, as the keys would go to whatever else holds the focus.
  if (!waitFor(focused, std::chrono::seconds(5), "the keyboard focus in " + name)) return;
  if (atEnd) pressKey(_window, GDK_KEY_End);
  typeKeys(_window, text);
  settle();
}

}  // namespace vokra::test

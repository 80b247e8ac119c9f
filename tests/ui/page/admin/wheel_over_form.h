#pragma once
// A staff form's value control under the wheel: once the focus has moved on from it (by Tab, as a person
// filling the form in does), a notch up and then a notch down over it scroll the form each way, and the
// control's choice stays as it was.

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <functional>

#include "tests/support/loop.h"
#include "tests/support/ui/input.h"

namespace vokra::test {

inline void expectWheelScrollsFormPast(Gtk::Window& window, Gtk::Widget& control, Gtk::ScrolledWindow& form,
                                       const std::function<void()>& expectChoiceKept) {
  pressKey(window, GDK_KEY_Tab);
  settleWithin(std::chrono::milliseconds(50));
  Gtk::Widget* focus = window.get_focus();
  ASSERT_FALSE(focus && (focus == &control || focus->is_ancestor(control))) << "the focus moved on";
  auto adj = form.get_vadjustment();
  ASSERT_GT(adj->get_value(), 0) << "room to scroll up, and so back down";
  for (int direction : {GDK_SCROLL_UP, GDK_SCROLL_DOWN}) {
    SCOPED_TRACE(direction == GDK_SCROLL_DOWN ? "down" : "up");
    const double before = adj->get_value();
    scrollOn(window, control, direction);
    iterateUntil([&] { return adj->get_value() != before; }, std::chrono::seconds(5));
    if (direction == GDK_SCROLL_DOWN)
      EXPECT_GT(adj->get_value(), before) << "the form scrolled down";
    else
      EXPECT_LT(adj->get_value(), before) << "the form scrolled up";
    expectChoiceKept();
  }
}

}  // namespace vokra::test

#pragma once
// The mouse wheel in screen tests: one notch at the centre of a widget, through the X server.

#include <gtkmm.h>

#include "tests/support/ui/input.h"

namespace vokra::test {

inline void wheelNotch(Gtk::Widget& over, bool down) {
  auto* window = dynamic_cast<Gtk::Window*>(over.get_toplevel());
  ASSERT_NE(window, nullptr) << "the widget is not in a window";
  scrollOn(*window, over, down ? GDK_SCROLL_DOWN : GDK_SCROLL_UP);
}

}  // namespace vokra::test

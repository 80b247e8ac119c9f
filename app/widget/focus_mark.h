#pragma once
// A text field that shows it holds the input focus: `show` is told whether `field` is its window's
// focus widget, now and at every change. The mark stays while another window is active, since the
// field takes the keys again once its window is back; the caret alone goes with the window's focus.

#include <gtkmm/widget.h>

#include <functional>

namespace vokra {

inline void followFocus(Gtk::Widget& field, std::function<void(bool focused)> show) {
  // The connection lives as long as the field; `show` must not outlive what it changes.
  field.property_is_focus().signal_changed().connect([&field, show] { show(field.is_focus()); });
  show(field.is_focus());
}

}  // namespace vokra

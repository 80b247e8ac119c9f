#pragma once
// A flat tappable area around a child: a left-button release runs the action once the event is over,
// since the action may rebuild the very area that was tapped.

#include <gtkmm/eventbox.h>

#include <functional>
#include <string>

namespace vokra {

// The area is managed and named `name`; it has no window of its own, so it paints nothing.
Gtk::EventBox& tapArea(Gtk::Widget& child, const std::string& name, std::function<void()> onTap);

}  // namespace vokra

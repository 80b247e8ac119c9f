#pragma once
// Whole areas that take a tap: a left-button press and release on the area, not on one of its
// controls, with no drag between them. The action runs once the event is over, since it may rebuild
// the very area that was tapped.

#include <gtkmm/eventbox.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>

namespace vokra {

// How far a press may travel and still be a tap, in pixels.
inline constexpr double kTapSlop = 8;

// Makes `box` tappable as a whole: a press anywhere on it, over a drawn canvas, a picture or a label
// alike, is the box's. Use it for areas without controls of their own.
void makeTappable(Gtk::EventBox& box, std::function<void()> onTap);
// The same for a card that holds controls of its own (buttons, switches, entries): their presses and
// releases stay theirs, and only a press on the rest of the card is its tap.
void makeCardTappable(Gtk::EventBox& card, std::function<void()> onTap);

// Taps at a place of a widget that takes presses in a window of its own (a drawn canvas), in its
// coordinates; a press that moves past the slop before its release is a drag and no tap.
void onTapAt(Gtk::Widget& area, std::function<void(double x, double y)> onTap);

// A flat tappable area around a child, managed and named `name`, made tappable as a card: it paints
// nothing of its own, and the child's controls, if any, keep their taps.
Gtk::EventBox& tapArea(Gtk::Widget& child, const std::string& name, std::function<void()> onTap);

}  // namespace vokra

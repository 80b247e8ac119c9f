#pragma once
// A wheel over a value control (a combo box, a spin button, a slider) inside a scrolled page scrolls
// the page, as a person scrolling a form expects, whether or not the control has the focus: a choice
// made with the mouse leaves the focus on the control, and the next notch over it must not change that
// choice. Outside a scrolled page the wheel changes the value of a focused control only.

namespace Gtk {
class Widget;
}

namespace vokra {

void wheelScrollsPage(Gtk::Widget& control);

}  // namespace vokra

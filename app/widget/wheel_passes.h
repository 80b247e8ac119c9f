#pragma once
// A wheel over a value control (a combo box, a spin button, a slider) that the learner has not
// focused scrolls the page around it, as a person scrolling a form expects; once focused, the wheel
// changes its value again.

namespace Gtk {
class Widget;
}

namespace vokra {

void wheelScrollsPageUnlessFocused(Gtk::Widget& control);

}  // namespace vokra

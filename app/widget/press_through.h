#pragma once
// A button faded out of sight must not take the presses meant for what shows there: an insensitive
// button still swallows them, so the page's tap under it is lost. While `takes` is false the button's
// input window has no area, and presses reach what lies beneath; its place in the layout stays.

namespace Gtk {
class Button;
}

namespace vokra {

void setButtonTakesPresses(Gtk::Button& button, bool takes);

}  // namespace vokra

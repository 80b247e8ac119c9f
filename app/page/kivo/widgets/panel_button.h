#pragma once
// The small flat buttons of the answer card's pages (hint, clear): a 13.5 px icon and a 12 px medium
// label in a muted colour, rounded corners. A tap runs the action; with a long-press action, holding
// the button runs that one instead and the release that ends the hold does not count as a tap.

#include <gtkmm/button.h>
#include <gtkmm/gesturelongpress.h>

#include <functional>
#include <string>

namespace vokra {

class PanelButton : public Gtk::Button {
 public:
  PanelButton(const std::string& iconName, const std::string& label, std::function<void()> onTap,
              std::function<void()> onLongPress = {});

  // The hold recogniser (null without a long-press action).
  Glib::RefPtr<Gtk::GestureLongPress> longPressGesture() const { return _longPress; }

 private:
  std::function<void()> _onTap;
  std::function<void()> _onLongPress;
  Glib::RefPtr<Gtk::GestureLongPress> _longPress;
  bool _heldDown = false;  // the current press turned into a long press
};

}  // namespace vokra

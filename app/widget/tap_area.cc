#include "app/widget/tap_area.h"
#include "app/widget/before_next_frame.h"

#include <glibmm/main.h>

namespace vokra {

Gtk::EventBox& tapArea(Gtk::Widget& child, const std::string& name, std::function<void()> onTap) {
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->set_name(name);
  box->set_visible_window(false);
  box->add(child);
  box->set_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  box->signal_button_press_event().connect([](GdkEventButton*) { return true; });
  box->signal_button_release_event().connect([onTap = std::move(onTap)](GdkEventButton* e) {
    if (e->button == 1) runBeforeNextFrame(onTap);
    return true;
  });
  return *box;
}

}  // namespace vokra

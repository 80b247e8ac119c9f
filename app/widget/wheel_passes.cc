#include "app/widget/wheel_passes.h"

#include <gtkmm.h>

namespace vokra {

void wheelScrollsPage(Gtk::Widget& control) {
  control.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
  control.signal_scroll_event().connect(
      [&control](GdkEventScroll* e) {
        for (GtkWidget* w = gtk_widget_get_parent(control.gobj()); w; w = gtk_widget_get_parent(w)) {
          if (GTK_IS_SCROLLED_WINDOW(w)) {
            gtk_widget_event(w, reinterpret_cast<GdkEvent*>(e));
            return true;  // the value stays as chosen
          }
        }
        // A combo box keeps the focus on its inner button.
        auto* window = dynamic_cast<Gtk::Window*>(control.get_toplevel());
        Gtk::Widget* focus = window ? window->get_focus() : nullptr;
        return !(focus && (focus == &control || focus->is_ancestor(control)));
      },
      false);
}

}  // namespace vokra

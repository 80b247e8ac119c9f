#include "app/widget/wheel_passes.h"

#include <gtkmm.h>

namespace vokra {

void wheelScrollsPageUnlessFocused(Gtk::Widget& control) {
  control.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
  control.signal_scroll_event().connect(
      [&control](GdkEventScroll* e) {
        // A combo box keeps the focus on its inner button.
        auto* window = dynamic_cast<Gtk::Window*>(control.get_toplevel());
        Gtk::Widget* focus = window ? window->get_focus() : nullptr;
        if (focus && (focus == &control || focus->is_ancestor(control))) return false;
        for (GtkWidget* w = gtk_widget_get_parent(control.gobj()); w; w = gtk_widget_get_parent(w)) {
          if (GTK_IS_SCROLLED_WINDOW(w)) {
            gtk_widget_event(w, reinterpret_cast<GdkEvent*>(e));
            break;
          }
        }
        return true;  // the value stays as chosen
      },
      false);
}

}  // namespace vokra

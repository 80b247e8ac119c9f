/*
 * Switches a button's pointer input on and off by giving its GdkWindow an input shape, and keeps
 * the choice on the GObject so that a later realize can apply it again.
 */
#include "app/widget/press_through.h"

#include <gtkmm.h>

namespace vokra {

namespace {

constexpr const char* kRefusesKey = "vokra-refuses-presses";
constexpr const char* kHookedKey = "vokra-refuses-presses-hooked";

void apply(GtkButton* button) {
  GdkWindow* input = gtk_button_get_event_window(button);
  if (!input) return;  // not realized yet: applied once it is
  if (!g_object_get_data(G_OBJECT(button), kRefusesKey)) {
    // A null region removes the input shape, so the whole window takes presses again.
    gdk_window_input_shape_combine_region(input, nullptr, 0, 0);
    return;
  }
  cairo_region_t* none = cairo_region_create();
  gdk_window_input_shape_combine_region(input, none, 0, 0);
  cairo_region_destroy(none);
}

}  // namespace

void setButtonTakesPresses(Gtk::Button& button, bool takes) {
  GObject* object = G_OBJECT(button.gobj());
  g_object_set_data(object, kRefusesKey, takes ? nullptr : GINT_TO_POINTER(1));
  // Connected once per button; the handler reads the flag as it stands at that moment.
  if (!g_object_get_data(object, kHookedKey)) {
    g_object_set_data(object, kHookedKey, GINT_TO_POINTER(1));
    // A new input window each time the button is realized.
    g_signal_connect_after(object, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) { apply(GTK_BUTTON(w)); }),
                           nullptr);
  }
  apply(button.gobj());
}

}  // namespace vokra

#pragma once
// A reliefless button around `child`, named for the tests and the automation driver.
#include <gtkmm.h>

#include <string>

namespace vokra {

inline Gtk::Button& flatButton(Gtk::Widget& child, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->add(child);
  return *b;
}

// Keeps a flat button's look while the pointer is on it or it has the focus: the toolkit's own hover
// fill is a light grey that would sit behind light or coloured text. Only `tint` (a CSS colour) lies
// behind the button in those states; its child keeps its colours.
inline void keepFlatLook(Gtk::Button& button, const std::string& tint) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data("button { background-image: none; background-color: transparent; border-color: transparent; "
                           "box-shadow: none; text-shadow: none; -gtk-icon-shadow: none; } "
                           "button:hover, button:focus, button:active { background-color: " + tint + "; }");
  button.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

}  // namespace vokra

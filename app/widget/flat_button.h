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

}  // namespace vokra

#pragma once
// Small pieces shared by the answer card's pages.

#include <gtkmm.h>

#include <memory>
#include <string>

#include "app/theme/app_theme.h"

namespace vokra {

// A managed label in one colour, size (px) and weight.
Gtk::Label& answerLabel(const std::string& text, Color color, double px, int weight);
// A text colour over the bytes [start, end) of a layout's text.
Pango::Attribute foregroundOver(Color color, unsigned start, unsigned end);
// Deletes a widget once the main loop is idle, so that a widget whose own signal started a rebuild
// is not deleted under its handler.
void deferDelete(std::unique_ptr<Gtk::Widget> widget);

}  // namespace vokra

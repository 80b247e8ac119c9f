/*
 * Builds and removes a layer over the given Gtk::Overlay that shows a spinner and an optional
 * text. insert creates the widgets and keeps pointers to the layer and its label; update and
 * remove work through those pointers and do nothing while they are null.
 */
#include "app/widget/loading_overlay_gtk.h"
#include "app/widget/dialog_kit.h"

#include <gtkmm.h>

#include <iomanip>
#include <sstream>

namespace vokra {

namespace {
// Splits an 0xAARRGGBB value into a CSS colour, with alpha scaled to 0..1: 0x80000000 gives
// rgba(0,0,0,0.501961).
std::string rgba(unsigned argb) {
  std::ostringstream s;
  s << "rgba(" << ((argb >> 16) & 0xFF) << "," << ((argb >> 8) & 0xFF) << "," << (argb & 0xFF) << ","
    << ((argb >> 24) & 0xFF) / 255.0 << ")";
  return s.str();
}
}  // namespace

bool LoadingOverlayGtk::insert(const std::string& text, const LoadingStyle& style) {
  // Refused, with nothing built, only when the overlay is neither realised nor placed in a parent.
  if (!_overlay.get_realized() && !_overlay.get_parent()) return false;
  // The layer takes every click so that the page below cannot be used.
  auto* layer = Gtk::make_managed<Gtk::EventBox>();
  layer->set_name("e2e_loading_overlay");
  layer->set_above_child(false);
  layer->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  layer->signal_button_press_event().connect([](GdkEventButton*) { return true; });
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  box->set_name("loading_box");
  box->set_halign(Gtk::ALIGN_CENTER);
  box->set_valign(Gtk::ALIGN_CENTER);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_size_request(36, 36);
  spinner->start();
  box->pack_start(*spinner, Gtk::PACK_SHRINK);
  _label = Gtk::make_managed<Gtk::Label>(text);
  _label->set_name("e2e_loading_text");
  // Keeps the show_all below from revealing a label whose text is empty.
  _label->set_no_show_all(true);
  _label->set_visible(!text.empty());
  box->pack_start(*_label, Gtk::PACK_SHRINK);
  layer->add(*box);

  auto css = Gtk::CssProvider::create();
  css->load_from_data("#e2e_loading_overlay { background-color: " + rgba(style.maskColor) +
                      "; }\n#loading_box { background-color: " + rgba(style.boxColor) +
                      "; border-radius: " + std::to_string(static_cast<int>(style.cornerRadius)) +
                      "px; padding: 16px; }\n#loading_box spinner, #e2e_loading_text { color: " +
                      rgba(style.indicatorColor) + "; }\n");
  // A provider added to one widget's style context does not reach its children, so each widget the
  // rules name gets it.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{layer, box, spinner, _label}) {
    w->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  _overlay.add_overlay(*layer);
  _overlay.reorder_overlay(*layer, 0);  // under the toasts
  layer->show_all();
  _label->set_visible(!text.empty());
  _layer = layer;
  return true;
}

void LoadingOverlayGtk::update(const std::string& text) {
  if (!_label) return;
  _label->set_text(text);
  _label->set_visible(!text.empty());
}

// The label lives inside the layer, so both pointers are cleared together; a later update or
// second remove then returns at once.
void LoadingOverlayGtk::remove() {
  if (!_layer) return;
  destroyWidget(*_layer);
  _layer = nullptr;
  _label = nullptr;
}

}  // namespace vokra

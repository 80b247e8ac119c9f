#include "app/page/admin/snack_bar_host_gtk.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/widget/dialog_kit.h"

namespace vokra {

struct SnackBarHostGtk::Shown {
  Gtk::Overlay* overlay = nullptr;  // null once the overlay is gone
  Gtk::Widget* bar = nullptr;
  sigc::connection timer;

  void remove() {
    timer.disconnect();
    if (overlay && bar) {
      static_cast<Gtk::Container*>(overlay)->remove(*bar);
      delete bar;
    }
    bar = nullptr;
  }
};

SnackBarHostGtk::SnackBarHostGtk(Gtk::Overlay& overlay) : _shown(std::make_shared<Shown>()) {
  _shown->overlay = &overlay;
  // The bar goes with the overlay; later bars show nothing.
  g_signal_connect_data(overlay.gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer slot) {
                          if (auto s = static_cast<std::weak_ptr<Shown>*>(slot)->lock()) {
                            s->timer.disconnect();
                            s->overlay = nullptr;
                            s->bar = nullptr;
                          }
                        }),
                        new std::weak_ptr<Shown>(_shown),
                        +[](gpointer slot, GClosure*) { delete static_cast<std::weak_ptr<Shown>*>(slot); },
                        GConnectFlags(0));
}

SnackBarHostGtk::~SnackBarHostGtk() { _shown->remove(); }

void SnackBarHostGtk::show(const SnackBar& bar) {
  if (!_shown->overlay) return;
  _shown->remove();
  auto* box = new Gtk::EventBox();
  box->set_name("e2e_snack_bar");
  box->set_halign(bar.margins ? Gtk::ALIGN_FILL : Gtk::ALIGN_CENTER);
  box->set_valign(Gtk::ALIGN_END);
  box->set_margin_bottom(bar.margins ? bar.margins->bottom : 24);
  box->set_margin_start(bar.margins ? bar.margins->sides : 16);
  box->set_margin_end(bar.margins ? bar.margins->sides : 16);
  setWidgetCss(*box, "background-color: " + (bar.background ? cssOf(Color(*bar.background)) : std::string("#323232")) +
                         "; border-radius: 6px; box-shadow: 0 3px 8px rgba(0,0,0,0.3);");
  auto* label = Gtk::make_managed<Gtk::Label>(bar.text);
  label->set_name("e2e_snack_bar_text");
  label->set_line_wrap(true);
  label->set_max_width_chars(60);
  // An event box ignores CSS padding: the label keeps the bar's inner space.
  label->set_margin_top(12);
  label->set_margin_bottom(12);
  label->set_margin_start(20);
  label->set_margin_end(20);
  setWidgetCss(*label, "color: #ffffff; font-size: 14px;");
  box->add(*label);
  _shown->overlay->add_overlay(*box);
  // The overlay's layer of the bar reaches up past the bar itself; only the bar takes clicks, the rest
  // goes to what lies below (a dialog's buttons, the page).
  _shown->overlay->set_overlay_pass_through(*box, true);
  box->show_all();
  _shown->bar = box;
  const auto ms = static_cast<unsigned>(std::max(1.0, bar.duration.count() * _timeScale));
  std::weak_ptr<Shown> weak = _shown;
  _shown->timer = Glib::signal_timeout().connect(
      [weak] {
        if (auto s = weak.lock()) {
          s->timer = sigc::connection();
          s->remove();
        }
        return false;
      },
      ms);
}

}  // namespace vokra

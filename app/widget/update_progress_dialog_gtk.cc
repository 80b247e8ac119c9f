/*
 * Builds the download dialog on show, moves its bar as progress comes in and destroys it on close.
 * The fraction is kept outside the dialog, so progress reported while none is open appears on the
 * next one.
 */
#include "app/widget/update_progress_dialog_gtk.h"
#include "app/theme/ui/text_size.h"

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <algorithm>

namespace vokra {

void UpdateProgressDialogGtk::show() {
  // A second call keeps the open dialog and its bar.
  if (_dialog) return;
  _dialog = std::make_unique<Gtk::Dialog>();
  _dialog->set_name("e2e_update_progress_dialog");
  _dialog->set_modal(true);
  _dialog->set_deletable(false);
  _dialog->set_resizable(false);
  if (auto* top = dynamic_cast<Gtk::Window*>(_anchor.get_toplevel())) _dialog->set_transient_for(*top);
  _dialog->signal_delete_event().connect([](GdkEventAny*) { return true; });  // Escape and the window manager
  auto* box = _dialog->get_content_area();
  box->set_spacing(10);
  box->set_border_width(20);
  auto* title = Gtk::make_managed<Gtk::Label>();
  title->set_markup("<span font_desc=\"" + markupPx(15) + "\">正在更新 Linux 版本</span>");
  title->set_halign(Gtk::ALIGN_START);
  _bar = Gtk::make_managed<Gtk::ProgressBar>();
  _bar->set_name("e2e_update_progress");
  _bar->set_size_request(320, -1);
  _bar->set_fraction(_fraction);
  auto* text = Gtk::make_managed<Gtk::Label>();
  text->set_markup("<span font_desc=\"" + markupPx(12) + "\">正在下载安装包...</span>");
  text->set_halign(Gtk::ALIGN_START);
  box->pack_start(*title, Gtk::PACK_SHRINK);
  box->pack_start(*_bar, Gtk::PACK_SHRINK);
  box->pack_start(*text, Gtk::PACK_SHRINK);
  _dialog->show_all();
}

void UpdateProgressDialogGtk::setProgress(double fraction) {
  // The bar takes 0 to 1 only, so 1.2 becomes 1.
  _fraction = std::clamp(fraction, 0.0, 1.0);
  if (_bar) _bar->set_fraction(_fraction);
}

// The managed bar dies with the dialog; clearing its pointer keeps a later setProgress off a
// destroyed widget.
void UpdateProgressDialogGtk::close() {
  _dialog.reset();
  _bar = nullptr;
}

}  // namespace vokra

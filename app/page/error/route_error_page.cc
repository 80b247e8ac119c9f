/*
 * Builds the page shown for a location that cannot be opened: a column with the app bar on top and
 * the title, address and reason centred in the space left below. It keeps no state, and every
 * widget is managed, so the container that takes the returned frame owns the whole tree.
 */
#include "app/page/error/route_error_page.h"

#include <gtkmm.h>

#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/page_back_button.h"

namespace vokra {

Gtk::Widget* buildRouteErrorPage(const std::string& uri, const std::string& reason, PageNavigator* navigator) {
  auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  frame->set_name("e2e_route_error_page");
  frame->pack_start(*Gtk::make_managed<AppAppBar>(
                        "", std::vector<Gtk::Widget*>{}, Gtk::make_managed<PageBackButton>(Color(0xFFFFFFFF), 20, navigator)),
                    false, false);
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  page->set_valign(Gtk::ALIGN_CENTER);
  page->set_halign(Gtk::ALIGN_CENTER);
  auto* title = Gtk::make_managed<Gtk::Label>();
  title->set_markup("<span size='x-large' weight='bold'>页面出错了</span>");
  // Plain text, unlike the title's markup, so a "&" or "<" in the address shows as it is.
  auto* address = Gtk::make_managed<Gtk::Label>(uri);
  address->set_name("e2e_route_error_uri");
  address->set_selectable(true);
  auto* why = Gtk::make_managed<Gtk::Label>(reason);
  why->set_name("e2e_route_error");
  why->set_line_wrap(true);
  why->get_style_context()->add_class("text-secondary");
  page->pack_start(*title, false, false);
  page->pack_start(*address, false, false);
  page->pack_start(*why, false, false);
  frame->pack_start(*page, true, true);
  // GTK 3 widgets start hidden; the caller gets a tree that is already visible inside.
  frame->show_all();
  return frame;
}

}  // namespace vokra

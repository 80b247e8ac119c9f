/*
 * Builds the parts of an admin list screen from managed widgets, which belong to the container
 * they are put in. adminListBody makes the stack with its spinner, list and optional empty pages;
 * showAdminListScreen sets it on the page under the app bar and leaves the spinner showing.
 * Switching to another page afterwards is up to the caller.
 */
#include "app/widget/admin/admin_list_body.h"

#include <gtkmm.h>

#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_scaffold.h"

namespace vokra {

Gtk::Spinner& centredSpinner(const std::string& name) {
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  if (!name.empty()) spinner->set_name(name);
  spinner->set_size_request(32, 32);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  spinner->start();
  return *spinner;
}

AdminListBody adminListBody(const AdminListNames& names, Gtk::Widget& list, Gtk::Widget* empty, const char* listPage) {
  AdminListBody body;
  body.stack = Gtk::make_managed<Gtk::Stack>();
  if (!names.stack.empty()) body.stack->set_name(names.stack);
  body.stack->add(centredSpinner(names.spinner), "spinner");
  body.scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  if (!names.scroll.empty()) body.scroll->set_name(names.scroll);
  body.scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  body.scroll->add(list);
  // Callers switch to the list by this same page name.
  body.stack->add(*body.scroll, listPage);
  // Without an empty widget the stack has no such page to switch to.
  if (empty) body.stack->add(*empty, "empty");
  return body;
}

Gtk::Box& adminEmptyState(const std::string& name, const char* icon, Color iconColour, Gtk::Widget& text) {
  auto* empty = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  if (!name.empty()) empty->set_name(name);
  empty->set_valign(Gtk::ALIGN_CENTER);
  empty->pack_start(tintedIcon(icon, 64, iconColour), Gtk::PACK_SHRINK);
  empty->pack_start(text, Gtk::PACK_SHRINK);
  return *empty;
}

Gtk::ListBoxRow& cardRow(Gtk::Widget& card, const std::string& name) {
  auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
  row->set_name(name);
  setMargins(*row, {12, 12, 0, 8});
  setWidgetCss(*row, "background-color: transparent; padding: 0;");
  row->add(card);
  return *row;
}

// The overloads let refillCards fill either container; a list box wraps a card that is not a row
// in one of its own.
void appendCard(Gtk::Box& column, Gtk::Widget& card) { column.pack_start(card, Gtk::PACK_SHRINK); }
void appendCard(Gtk::ListBox& column, Gtk::Widget& card) { column.append(card); }

void showAdminListScreen(Gtk::Box& page, Gtk::Widget& appBar, const std::vector<Gtk::Widget*>& header,
                         Gtk::Stack& body) {
  Gtk::Widget* content = &body;
  if (!header.empty()) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    for (Gtk::Widget* w : header) column->pack_start(*w, Gtk::PACK_SHRINK);
    // The body takes the height that the header leaves.
    column->pack_start(body, true, true);
    content = column;
  }
  page.pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = &appBar, .body = content}), true, true);
  page.show_all();
  // Must follow show_all: a stack does not switch to a child that is still hidden.
  body.set_visible_child("spinner");
}

}  // namespace vokra

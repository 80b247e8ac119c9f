#pragma once
// The body of an admin list screen: a stack that turns a spinner (the page "spinner") until the first
// answer, then shows the list in a scroller that scrolls down only ("list", or the name given), or the
// empty state ("empty").

#include <gtkmm/box.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <string>
#include <vector>

#include "app/theme/app_theme.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

// The widgets' names; a widget whose name is empty keeps the toolkit's.
struct AdminListNames {
  std::string stack;
  std::string spinner;
  std::string scroll;
};

struct AdminListBody {
  Gtk::Stack* stack = nullptr;
  Gtk::ScrolledWindow* scroll = nullptr;
};

// A turning spinner, 32 pixels square, in the middle of the room it is given.
Gtk::Spinner& centredSpinner(const std::string& name);

// `list` goes into the scroller; `empty`, when given, is the page "empty".
AdminListBody adminListBody(const AdminListNames& names, Gtk::Widget& list, Gtk::Widget* empty = nullptr,
                            const char* listPage = "list");

// An empty state: a large icon in `iconColour` over `text`, centred up and down.
Gtk::Box& adminEmptyState(const std::string& name, const char* icon, Color iconColour, Gtk::Widget& text);

// A card as a row of a list box, inset from its sides, the rows 8 pixels apart.
Gtk::ListBoxRow& cardRow(Gtk::Widget& card, const std::string& name);

// Replaces the cards of `column` (a box, or a list box) with one per item, made by `card(item, index)`.
void appendCard(Gtk::Box& column, Gtk::Widget& card);
void appendCard(Gtk::ListBox& column, Gtk::Widget& card);
template <class Column, class Items, class MakeCard>
void refillCards(Column& column, const Items& items, MakeCard card) {
  clearChildren(column);
  int index = 0;
  for (const auto& item : items) appendCard(column, card(item, index++));
  column.show_all();
}

// Puts the screen on `page`: under the app bar, the `header` widgets (a search field, tabs) over
// `body`; shows it all with the body's spinner turning.
void showAdminListScreen(Gtk::Box& page, Gtk::Widget& appBar, const std::vector<Gtk::Widget*>& header,
                         Gtk::Stack& body);

}  // namespace vokra

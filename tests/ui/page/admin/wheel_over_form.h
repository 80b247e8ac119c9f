#pragma once
// A staff form's value control under the wheel, with the focus left where the test's choice left it
// (on the control, after a choice made with the mouse): a notch up and then a notch down over it scroll
// the form each way, and the control's choice stays as it was.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/loop.h"
#include "tests/support/ui/input.h"

namespace vokra::test {

// The drop-down's menu item of `label`, once the click on the combo box has put its menu up: the menu
// is a window of its own, attached to the combo box, with one item per entry in the entries' order.
inline Gtk::MenuItem* shownComboItem(Gtk::ComboBoxText& combo, const std::string& label) {
  int row = -1, n = 0;
  for (const auto& r : combo.get_model()->children()) {
    Glib::ustring text;
    r.get_value(0, text);
    if (text == label) row = n;
    ++n;
  }
  if (row < 0) return nullptr;
  Gtk::MenuItem* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !found; l = l->next) {
    GtkWidget* top = GTK_WIDGET(l->data);
    GtkWidget* child = GTK_IS_BIN(top) ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
    if (!gtk_widget_get_mapped(top) || !GTK_IS_MENU(child) || gtk_menu_get_attach_widget(GTK_MENU(child)) != GTK_WIDGET(combo.gobj()))
      continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    if (auto* item = static_cast<GtkWidget*>(g_list_nth_data(items, row)); item && gtk_widget_get_mapped(item))
      found = Glib::wrap(GTK_MENU_ITEM(item));
    g_list_free(items);
  }
  g_list_free(all);
  return found;
}

// Chooses `label` as a person does with the mouse: a click on the combo box opens its drop-down, a
// click on the entry chooses it. The focus stays on the combo box.
inline void chooseWithTheMouse(Gtk::Window& window, Gtk::ComboBoxText& combo, const std::string& label) {
  clickOn(window, combo);
  Gtk::MenuItem* item = nullptr;
  iterateUntil([&] { return (item = shownComboItem(combo, label)) != nullptr; }, std::chrono::seconds(5));
  ASSERT_NE(item, nullptr) << "the drop-down shows " << label;
  settleWithin(std::chrono::milliseconds(100));  // the menu slides into place
  clickOn(*dynamic_cast<Gtk::Window*>(item->get_toplevel()), *item);
  iterateUntil([&] { return combo.get_active_text() == label; }, std::chrono::seconds(5));
  ASSERT_EQ(combo.get_active_text(), label);
  settleWithin(std::chrono::milliseconds(50));
}

inline void expectWheelScrollsFormPast(Gtk::Window& window, Gtk::Widget& control, Gtk::ScrolledWindow& form,
                                       const std::function<void()>& expectChoiceKept) {
  auto adj = form.get_vadjustment();
  ASSERT_GT(adj->get_value(), 0) << "room to scroll up, and so back down";
  for (int direction : {GDK_SCROLL_UP, GDK_SCROLL_DOWN}) {
    SCOPED_TRACE(direction == GDK_SCROLL_DOWN ? "down" : "up");
    const double before = adj->get_value();
    scrollOn(window, control, direction);
    try {
      iterateUntil([&] { return adj->get_value() != before; }, std::chrono::seconds(2));
    } catch (const engine::LoopTimeout&) {
      // Not scrolled: the expectations below say so.
    }
    if (direction == GDK_SCROLL_DOWN)
      EXPECT_GT(adj->get_value(), before) << "the form scrolled down";
    else
      EXPECT_LT(adj->get_value(), before) << "the form scrolled up";
    expectChoiceKept();
  }
}

}  // namespace vokra::test

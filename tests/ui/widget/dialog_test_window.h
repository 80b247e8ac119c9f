#pragma once
// A plain window with an overlay for the shared dialogs, the app's theme CSS over it, and helpers to
// find, tap and read widgets by name.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "app/theme/dark_mode.h"
#include "app/theme/ui/theme_css_gtk.h"
#include "app/widget/dialog_kit.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"

namespace vokra::test {

class DialogTestWindow {
 public:
  DialogTestWindow() : css(DarkMode::instance()) {
    window.set_default_size(900, 700);
    root.set_name("root_view");
    overlay.add(root);
    window.add(overlay);
    DialogHost::install(&overlay);
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
  ~DialogTestWindow() {
    DialogHost::install(nullptr);
    DarkMode::instance().setThemeStyle(AppThemeStyle::emerald);
    DarkMode::instance().setFontScale(AppFontScale::medium);
  }

  void settle() { settleScreen(window); }
  void snapshot(const std::string& name) { saveSnapshot(window, name); }
  // Takes a widget the test put on the window away for good: a managed one is destroyed (only removed,
  // it would live on with its subscriptions and idles), any other is removed for its owner to delete.
  void discard(Gtk::Widget& widget) {
    if (widget.is_managed_()) destroyWidget(widget);
    else if (widget.get_parent()) static_cast<Gtk::Container*>(widget.get_parent())->remove(widget);
  }

  Gtk::Widget* find(const std::string& name) { return findMapped(window, name); }
  static Gtk::Widget* find(Gtk::Widget& from, const std::string& name) { return findMapped(from, name); }
  // Every label text under `from`, in widget order.
  static void texts(Gtk::Widget& from, std::vector<std::string>& out) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&from); l && l->get_mapped()) out.push_back(l->get_text());
    if (auto* c = dynamic_cast<Gtk::Container*>(&from)) {
      for (Gtk::Widget* child : c->get_children()) texts(*child, out);
    }
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    texts(window, out);
    return out;
  }
  bool showsText(const std::string& text) {
    for (const auto& t : texts()) {
      if (t == text) return true;
    }
    return false;
  }
  // A button by its label, or a named widget, clicked at its centre through the X server; false when
  // there is none on screen.
  bool tapButton(const std::string& label) {
    std::function<Gtk::Button*(Gtk::Widget&)> search = [&](Gtk::Widget& w) -> Gtk::Button* {
      if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->get_mapped() && b->get_label() == label) return b;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
        for (Gtk::Widget* child : c->get_children()) {
          if (auto* b = search(*child)) return b;
        }
      }
      return nullptr;
    };
    Gtk::Button* b = search(window);
    if (!b) return false;
    tapAt(*b, b->get_allocated_width() / 2, b->get_allocated_height() / 2);
    return true;
  }
  // Found again after each wait: a page may rebuild its widgets before it draws or while it scrolls.
  bool tap(const std::string& name) {
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    Gtk::Widget* w = find(name);
    if (!w) return false;
    wheelIntoView(*w, w->get_allocated_height() / 2);
    if (!(w = find(name))) return false;
    clickOn(window, *w, w->get_allocated_width() / 2, w->get_allocated_height() / 2);
    settleWithin(std::chrono::milliseconds(20));
    return true;
  }
  // A click at a point of the widget (its own coordinates), once the window shows its last layout: the
  // server gives it to whatever is on top there, as it would a person's.
  void tapAt(Gtk::Widget& w, int x, int y) {
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    wheelIntoView(w, y);
    clickOn(window, w, x, y);
    settleWithin(std::chrono::milliseconds(20));
  }
  // Turns the wheel over each list that holds `w` until its row `y` is inside the list's visible part,
  // as a person scrolls to a control before clicking it.
  void wheelIntoView(Gtk::Widget& w, int y) {
    for (Gtk::Widget* up = w.get_parent(); up; up = up->get_parent()) {
      auto* list = dynamic_cast<Gtk::ScrolledWindow*>(up);
      if (!list) continue;
      auto adjustment = list->get_vadjustment();
      for (int notch = 0; notch < 60; ++notch) {
        int wx = 0, wy = 0;
        if (!w.translate_coordinates(*list, 0, y, wx, wy)) break;
        const bool above = wy < 0, below = wy >= list->get_allocated_height();
        if (!above && !below) break;
        const double before = adjustment->get_value();
        scrollOn(window, *list, above ? GDK_SCROLL_UP : GDK_SCROLL_DOWN);
        for (int frame = 0; frame < 100; ++frame) {  // the list glides to its new place over a few frames
          const double at = adjustment->get_value();
          settleWithin(std::chrono::milliseconds(30));
          if (adjustment->get_value() == at) break;
        }
        if (adjustment->get_value() == before) break;  // at its end
      }
    }
  }

  Gtk::Window window;
  Gtk::Overlay overlay;
  Gtk::Box root;
  ThemeCssProvider css;
};

}  // namespace vokra::test

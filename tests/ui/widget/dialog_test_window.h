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
#include "tests/support/ui/snapshot.h"

namespace vokra::test {

// A sent event of the first pointer button at a point of `window`; the caller delivers and frees it.
inline GdkEvent* newButtonEvent(GdkWindow* window, GdkEventType type, double x, double y) {
  GdkEvent* e = gdk_event_new(type);
  e->button.window = GDK_WINDOW(g_object_ref(window));
  e->button.send_event = TRUE;
  e->button.time = GDK_CURRENT_TIME;
  e->button.x = x;
  e->button.y = y;
  e->button.button = 1;
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  return e;
}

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

  void settle() {
    settleWithin(std::chrono::milliseconds(300));  // entry animations, idle rebuilds, replies on their way
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
  void snapshot(const std::string& name) { saveSnapshot(window, name); }
  // Takes a widget the test put on the window away for good: a managed one is destroyed (only removed,
  // it would live on with its subscriptions and idles), any other is removed for its owner to delete.
  void discard(Gtk::Widget& widget) {
    if (widget.is_managed_()) destroyWidget(widget);
    else if (widget.get_parent()) static_cast<Gtk::Container*>(widget.get_parent())->remove(widget);
  }

  Gtk::Widget* find(const std::string& name) { return find(window, name); }
  static Gtk::Widget* find(Gtk::Widget& from, const std::string& name) {
    if (from.get_name() == name && from.get_mapped()) return &from;
    if (auto* c = dynamic_cast<Gtk::Container*>(&from)) {
      for (Gtk::Widget* child : c->get_children()) {
        if (Gtk::Widget* w = find(*child, name)) return w;
      }
    }
    return nullptr;
  }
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
  // A button by its label, or a named widget tapped at its centre.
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
    b->clicked();
    return true;
  }
  bool tap(const std::string& name) {
    Gtk::Widget* w = find(name);
    if (!w) return false;
    if (auto* b = dynamic_cast<Gtk::Button*>(w)) {
      b->clicked();
      return true;
    }
    tapAt(*w, w->get_allocated_width() / 2, w->get_allocated_height() / 2);
    return true;
  }
  // Press and release at a point of the widget (its own coordinates), through GTK's event routing.
  void tapAt(Gtk::Widget& w, int x, int y) {
    // A widget without a window of its own (an input-only event box) gets the events directly.
    const bool own = w.get_has_window();
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* e = newButtonEvent(w.get_window()->gobj(), type, x, y);
      if (own) {
        gtk_main_do_event(e);
      } else {
        gtk_widget_event(w.gobj(), e);
      }
      gdk_event_free(e);
    }
    settleWithin(std::chrono::milliseconds(20));
  }

  Gtk::Window window;
  Gtk::Overlay overlay;
  Gtk::Box root;
  ThemeCssProvider css;
};

}  // namespace vokra::test

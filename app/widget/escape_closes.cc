/*
 * Routes a plain Escape in a window to the layer of that window that joined last and is mapped.
 * Joining hooks the window's key signal and appends the layer to one process-wide list; the
 * layer's destroy signal takes it out again. The reporting functions read the same list, one of
 * them together with the dialog host's children and the other toplevel windows. The list has no
 * lock, so all of this belongs on the GTK main thread.
 */
#include "app/widget/escape_closes.h"

#include <gtkmm.h>

#include <algorithm>
#include <memory>

#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

struct EscapeLayer {
  // Not owned; the destroy handler removes the entry before the pointer goes stale.
  GtkWidget* layer;
  // Shared so that `onKey` can keep the callable alive while it runs, even if the layer's entry is
  // erased meanwhile.
  std::shared_ptr<std::function<void()>> onEscape;
};

std::vector<EscapeLayer>& layers() {
  static std::vector<EscapeLayer> all;
  return all;
}

constexpr const char* kHookKey = "vokra-escape-hook";

gboolean onKey(GtkWidget* window, GdkEventKey* e, gpointer) {
  // Caps Lock and Num Lock are not in the mask, so Escape still counts while they are on.
  if (e->keyval != GDK_KEY_Escape ||
      (e->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0)
    return false;
  auto& all = layers();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!gtk_widget_get_mapped(it->layer) || gtk_widget_get_toplevel(it->layer) != window) continue;
    // The handler may close the layer, and so change the list.
    const auto onEscape = it->onEscape;
    if (*onEscape) (*onEscape)();
    // The iterator may be invalid after the handler has run, so the search must end here.
    return true;
  }
  return false;
}

void hookWindow(GtkWidget* toplevel) {
  // The mark keeps later layers in the same window from connecting the handler again. A toplevel
  // that is no window is ignored.
  if (!GTK_IS_WINDOW(toplevel) || g_object_get_data(G_OBJECT(toplevel), kHookKey)) return;
  g_object_set_data(G_OBJECT(toplevel), kHookKey, GINT_TO_POINTER(1));
  // Connected handlers run before the window's default one, which passes keys to the focus widget,
  // and among themselves in order of connection.
  g_signal_connect(toplevel, "key-press-event", G_CALLBACK(onKey), nullptr);
}

}  // namespace

void hookEscapeOf(Gtk::Widget& widget) {
  GtkWidget* w = widget.gobj();
  if (GtkWidget* top = gtk_widget_get_toplevel(w); GTK_IS_WINDOW(top)) {
    hookWindow(top);
    return;
  }
  // Not in a window yet: once it is.
  g_signal_connect(w, "hierarchy-changed", G_CALLBACK(+[](GtkWidget* self, GtkWidget*, gpointer) {
                     // The signal also comes when the widget leaves a window, where `hookWindow`
                     // does nothing. It stays connected, so a later move to another window hooks
                     // that one too.
                     hookWindow(gtk_widget_get_toplevel(self));
                   }),
                   nullptr);
}

void escapeClosesLayer(Gtk::Widget& layer, std::function<void()> onEscape) {
  hookEscapeOf(layer);
  GtkWidget* w = layer.gobj();
  layers().push_back({w, std::make_shared<std::function<void()>>(std::move(onEscape))});
  g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer) {
                     std::erase_if(layers(), [gone](const EscapeLayer& l) { return l.layer == gone; });
                   }),
                   nullptr);
}

std::vector<std::string> shownEscapeLayers() {
  std::vector<std::string> out;
  for (const auto& l : layers())
    if (gtk_widget_get_mapped(l.layer)) out.emplace_back(gtk_widget_get_name(l.layer));
  return out;
}

std::vector<HostLayer> layersOverPages() {
  std::vector<HostLayer> out;
  Gtk::Overlay* host = DialogHost::current();
  if (!host) return out;
  for (Gtk::Widget* child : host->get_children()) {
    // The overlay's main child is the pages themselves, not something over them.
    if (child == host->get_child() || !child->get_mapped()) continue;
    const bool answers = std::any_of(layers().begin(), layers().end(),
                                     [child](const EscapeLayer& l) { return l.layer == child->gobj(); });
    out.push_back({child->get_name(), answers});
  }
  // Windows of their own over the host's: a menu closes on Escape in the toolkit itself, a dialog
  // window only where it answers the key.
  auto* main = host->get_toplevel();
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window == main || !window->get_mapped() || window->get_name() == "gtk-tooltip") continue;
    Gtk::Widget* inside = window->get_child();
    // The toolkit shows a menu in a popup window of its own, with the menu as that window's child.
    const bool menu = inside && GTK_IS_MENU(inside->gobj());
    const std::string title = window->get_title();
    const std::string name = menu ? "window of a menu"
                                  : "window " + (title.empty() ? std::string(G_OBJECT_TYPE_NAME(window->gobj())) : title);
    out.push_back({name, menu});
  }
  return out;
}

}  // namespace vokra

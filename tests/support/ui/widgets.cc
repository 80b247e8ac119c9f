#include "tests/support/ui/widgets.h"

#include <gtkmm.h>

namespace vokra::test {

Gtk::Widget* findWidget(Gtk::Widget& root, const std::string& name, bool visibleOnly) {
  if (visibleOnly && !root.get_visible()) return nullptr;
  if (root.get_name() == name) return &root;
  auto* container = dynamic_cast<Gtk::Container*>(&root);
  if (!container) return nullptr;
  for (Gtk::Widget* child : container->get_children())
    if (auto* found = findWidget(*child, name, visibleOnly)) return found;
  return nullptr;
}

std::string labelText(Gtk::Widget& root, const std::string& name) {
  auto* label = dynamic_cast<Gtk::Label*>(findWidget(root, name));
  return label ? std::string(label->get_text()) : std::string();
}

}  // namespace vokra::test

/*
 * Creates a managed entry whose change handler both updates the clear mark and reports the text,
 * so typing, clearing and text set from code all take one path.
 */
#include "app/widget/admin/search_entry.h"

namespace vokra {

Gtk::Entry* makeAdminSearchEntry(const std::string& name, const std::string& placeholder,
                                 std::function<void(const std::string&)> onChanged) {
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  entry->set_name(name);
  entry->set_placeholder_text(placeholder);
  entry->set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  // An empty onChanged is allowed; the clear mark still follows the text.
  entry->signal_changed().connect([entry, onChanged = std::move(onChanged)] {
    const std::string text = entry->get_text();
    if (text.empty()) {
      entry->unset_icon(Gtk::ENTRY_ICON_SECONDARY);
    } else {
      entry->set_icon_from_icon_name("edit-clear-symbolic", Gtk::ENTRY_ICON_SECONDARY);
    }
    if (onChanged) onChanged(text);
  });
  entry->signal_icon_release().connect([entry](Gtk::EntryIconPosition pos, const GdkEventButton*) {
    // Emptying the text fires the change handler above, which removes the mark and reports the
    // empty string.
    if (pos == Gtk::ENTRY_ICON_SECONDARY) entry->set_text("");
  });
  return entry;
}

}  // namespace vokra

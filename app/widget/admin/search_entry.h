#pragma once
// The admin screens' search field: a magnifier in front, a clear mark behind while it holds text (a
// click on the mark empties it), and every change passed on as the whole text.

#include <gtkmm/entry.h>

#include <functional>
#include <string>

namespace vokra {

Gtk::Entry* makeAdminSearchEntry(const std::string& name, const std::string& placeholder,
                                 std::function<void(const std::string&)> onChanged);

}  // namespace vokra

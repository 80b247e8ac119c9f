/*
 * Keeps staff screens by name and hands out their builders wrapped in the admin check.
 */
#include "app/page/admin/admin_screens.h"

#include <map>

#include "app/page/admin/admin_gate_page.h"

namespace vokra {
namespace {
std::map<std::string, ScreenBuilder, std::less<>>& adminScreenTable() {
  // Created on first use, so registration works even during static initialisation.
  static std::map<std::string, ScreenBuilder, std::less<>> table;
  return table;
}
}  // namespace

void AdminScreens::registerScreen(std::string_view name, ScreenBuilder builder) {
  auto& table = adminScreenTable();
  // An empty builder removes the name.
  if (builder) {
    table.insert_or_assign(std::string(name), std::move(builder));
  } else if (auto it = table.find(name); it != table.end()) {
    table.erase(it);
  }
}

const ScreenBuilder* AdminScreens::find(std::string_view name) {
  auto& table = adminScreenTable();
  auto it = table.find(name);
  // Points into the table: valid until that name is removed.
  return it == table.end() ? nullptr : &it->second;
}

ScreenBuilder AdminScreens::builderFor(std::string_view name, const std::string& title) {
  // Wraps a copy, so later changes to the table don't affect it.
  if (const auto* b = find(name)) return adminOnly(*b);
  return adminOnly([title](const RoutePage&) { return buildAdminPlaceholderPage(title); });
}

}  // namespace vokra

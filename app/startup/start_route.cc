/*
 * Decides from the route table and a short exception list whether a start location needs a user,
 * and sends it to the login if none was restored.
 */
#include "app/startup/start_route.h"

#include <algorithm>
#include <array>

#include "app/router/route_table.h"

namespace vokra {

namespace {

constexpr std::array<std::string_view, 7> kLocationsWithoutUser = {"/first",   "/login", "/email_login",      "/protocol",
                                                          "/privacy", "/test",  "/study_date_rules"};

}  // namespace

bool locationNeedsUser(std::string_view path) {
  if (!findRoute(path)) return false;
  return std::find(kLocationsWithoutUser.begin(), kLocationsWithoutUser.end(), path) == kLocationsWithoutUser.end();
}

std::string_view startLocationAfterRestore(std::string_view path, bool userRestored) {
  // Without a user "/privacy" stays "/privacy", while a known route off the list becomes "/login".
  return !userRestored && locationNeedsUser(path) ? std::string_view("/login") : path;
}

}  // namespace vokra

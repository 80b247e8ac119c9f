/*
 * Keeps one process-wide location provider and asks it on request, turning any exception into an
 * empty string.
 */
#include "app/startup/route_location.h"

#include <utility>

namespace vokra {

namespace {
// Built on first use, so no initialisation order matters.
std::function<std::string()>& provider() {
  static std::function<std::string()> installed;
  return installed;
}
}  // namespace

std::function<std::string()> setRouteLocationProvider(std::function<std::string()> p) {
  return std::exchange(provider(), std::move(p));
}

std::string currentRouteLocation() {
  try {
    return provider() ? provider()() : std::string();
  } catch (...) {
    return {};
  }
}

}  // namespace vokra

#include "app/startup/route_location.h"

namespace vokra {

namespace {
std::function<std::string()>& provider() {
  static std::function<std::string()> installed;
  return installed;
}
}  // namespace

void setRouteLocationProvider(std::function<std::string()> p) { provider() = std::move(p); }

std::string currentRouteLocation() {
  try {
    return provider() ? provider()() : std::string();
  } catch (...) {
    return {};
  }
}

}  // namespace vokra

/*
 * Holds the process-wide source of client settings, falling back to built-in defaults.
 */
#include "app/api/http_overrides.h"

namespace vokra {

namespace {
std::shared_ptr<const HttpOverrides>& slot() {
  static std::shared_ptr<const HttpOverrides> s;
  return s;
}
}  // namespace

void HttpOverrides::install(std::shared_ptr<const HttpOverrides> overrides) { slot() = std::move(overrides); }

// Use the reference before the next install, which may release the object behind it.
const HttpOverrides& HttpOverrides::current() {
  static const HttpOverrides defaults;
  return slot() ? *slot() : defaults;
}

}  // namespace vokra

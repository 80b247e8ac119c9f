/*
 * Copies GLib's random UUID string, releases GLib's own and strips the dashes.
 */
#include "app/util/ids.h"

#include <glib.h>

#include <algorithm>

namespace vokra {

std::string newUuid() {
  gchar* raw = g_uuid_string_random();
  std::string s = raw;
  g_free(raw);
  s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
  return s;
}

}  // namespace vokra

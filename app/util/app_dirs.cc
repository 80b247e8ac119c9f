#include "app/util/app_dirs.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>

namespace vokra {

namespace {

// An XDG variable counts only when it holds an absolute path; otherwise its default below HOME.
std::string xdgBase(const char* variable, const char* homeRelativeDefault) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  std::string base = (home && home[0] == '/') ? home : g_get_home_dir();
  return base + "/" + homeRelativeDefault;
}

}  // namespace

std::string AppDirs::support() { return xdgBase("XDG_DATA_HOME", ".local/share") + "/" + kApplicationId; }

std::string AppDirs::documents() { return support() + "/documents"; }

std::string AppDirs::cache() { return xdgBase("XDG_CACHE_HOME", ".cache") + "/" + kApplicationId; }

std::string AppDirs::temporary() { return g_get_tmp_dir(); }

bool AppDirs::ensureExists(const std::string& dir) { return g_mkdir_with_parents(dir.c_str(), 0700) == 0; }

}  // namespace vokra

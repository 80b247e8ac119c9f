/*
 * Derives the app's paths from the program's own location, so the working directory does not
 * matter, and keeps copies of the entry arguments.
 */
#include "engine/project.h"

#include <glib.h>

namespace vokra::engine {

std::string Project::executableDir() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  // Without the link the paths become relative to the working directory, as in "./lib/libapp.so".
  if (!exe) return ".";
  gchar* dir = g_path_get_dirname(exe);
  std::string out = dir;
  g_free(dir);
  g_free(exe);
  return out;
}

std::shared_ptr<Project> Project::create() {
  auto p = std::make_shared<Project>();
  const std::string dir = executableDir();
  p->_appLibraryPath = dir + "/lib/libapp.so";
  p->_assetsPath = dir + "/assets";
  return p;
}

void Project::setEntryArguments(const char* const* args) {
  _entryArguments.clear();
  for (auto a = args; a && *a; ++a) _entryArguments.emplace_back(*a);
}

}  // namespace vokra::engine

#pragma once
// The application's private directories on this desktop, from the XDG base-directory variables.
//
// documents = $XDG_DATA_HOME/com.zq.vokra.vokra/documents (holds the database)
// support   = $XDG_DATA_HOME/com.zq.vokra.vokra
// cache     = $XDG_CACHE_HOME/com.zq.vokra.vokra
// temporary = GLib's temporary directory
//
// The variables are read on every call, so tests can point them at a temporary HOME. Nothing is
// created by the getters; `ensureExists` does that for callers about to write.

#include <string>

namespace vokra {

class AppDirs {
 public:
  static constexpr const char* kApplicationId = "com.zq.vokra.vokra";

  static std::string documents();
  static std::string support();
  static std::string cache();
  static std::string temporary();

  // Creates `dir` and its parents (mode 0700) when missing; false when that fails.
  static bool ensureExists(const std::string& dir);
};

}  // namespace vokra

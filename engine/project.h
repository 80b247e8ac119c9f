#pragma once
// Where the app library and its assets are, and the arguments for the app's entry.

#include <memory>
#include <string>
#include <vector>

namespace vokra::engine {

class Project {
 public:
  // The app library "lib/libapp.so" and the folder "assets" beside the running program.
  static std::shared_ptr<Project> create();

  const std::string& appLibraryPath() const { return _appLibraryPath; }
  const std::string& assetsPath() const { return _assetsPath; }
  const std::vector<std::string>& entryArguments() const { return _entryArguments; }
  // The app's start location when the program was asked for one (empty otherwise).
  const std::string& initialRoute() const { return _initialRoute; }
  void setInitialRoute(std::string route) { _initialRoute = std::move(route); }

  // Takes a null-terminated vector (null means no arguments).
  void setEntryArguments(const char* const* args);
  void setEntryArguments(std::vector<std::string> args) { _entryArguments = std::move(args); }
  void setAppLibraryPath(std::string p) { _appLibraryPath = std::move(p); }
  void setAssetsPath(std::string p) { _assetsPath = std::move(p); }

  // The folder of the running program.
  static std::string executableDir();

 private:
  std::string _appLibraryPath;
  std::string _assetsPath;
  std::vector<std::string> _entryArguments;
  std::string _initialRoute;
};

}  // namespace vokra::engine

#pragma once
// The widget that hosts the app: it loads the app library and calls its entry with the entry
// arguments once the main loop runs.

#include <memory>
#include <string>

#include "engine/plugin_registry.h"

namespace vokra::engine {

class Project;

// The exported entry of the app library.
inline constexpr const char* kAppEntrySymbol = "vokra_app_main";
using AppEntry = void (*)(int argc, const char* const* argv);

class View {
 public:
  // Creates the view's widget; the view keeps its own reference to the project.
  static GtkWidget* create(std::shared_ptr<Project> project);
  static View* fromWidget(GtkWidget* widget);
  // Starts loading the app library at `path` on a thread of its own, while the host starts the
  // toolkit; a view whose project names the same library takes it from there instead of loading it.
  static void preloadAppLibrary(const std::string& path);

  PluginRegistry& pluginRegistry();
  const Project& project() const;
  bool entryStarted() const;

  struct Impl;

 private:
  explicit View(Impl* impl) : _impl(impl) {}
  Impl* _impl;
};

}  // namespace vokra::engine

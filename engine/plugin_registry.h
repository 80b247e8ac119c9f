#pragma once
// Native plugins join the engine through a registrar named after the plugin.

#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace vokra::engine {

class PluginRegistrar {
 public:
  PluginRegistrar(std::string pluginName, GtkWidget* view, std::vector<std::shared_ptr<void>>* owned);
  ~PluginRegistrar();
  const std::string& pluginName() const { return _pluginName; }
  // The view the plugin serves (parent of its dialogs).
  GtkWidget* view() const { return _view; }
  // Keeps a plugin object alive as long as the view.
  void keepAlive(std::shared_ptr<void> plugin);

 private:
  std::string _pluginName;
  GtkWidget* _view;
  std::vector<std::shared_ptr<void>>* _owned;
};

class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  virtual std::shared_ptr<PluginRegistrar> getRegistrarForPlugin(const std::string& name) = 0;
  // Names in the order their registrars were asked for.
  virtual const std::vector<std::string>& registeredPlugins() const = 0;
};

}  // namespace vokra::engine

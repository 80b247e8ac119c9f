/*
 * Asks the given registry for one named registrar per plugin and passes each to that plugin's
 * register function before obtaining the next. my_application_activate calls this once the view is
 * in the window, because the registry belongs to the view and needs it to exist.
 */
#include "runner/generated_plugin_registrant.h"

#include "engine/plugins/plugins.h"

void register_plugins(vokra::engine::PluginRegistry& registry) {
  using namespace vokra::engine::plugins;
  // Registrars are released at the end of this scope, last obtained first.
  auto audio = registry.getRegistrarForPlugin("AudioPlayerPlugin");
  registerAudioPlayerPlugin(*audio);
  auto fileSelector = registry.getRegistrarForPlugin("FileSelectorPlugin");
  registerFileSelectorPlugin(*fileSelector);
  auto timezone = registry.getRegistrarForPlugin("TimezonePlugin");
  registerTimezonePlugin(*timezone);
  auto openFile = registry.getRegistrarForPlugin("OpenFilePlugin");
  registerOpenFilePlugin(*openFile);
  auto sqlite = registry.getRegistrarForPlugin("Sqlite3LoaderPlugin");
  registerSqliteLoaderPlugin(*sqlite);
  auto urlLauncher = registry.getRegistrarForPlugin("UrlLauncherPlugin");
  registerUrlLauncherPlugin(*urlLauncher);
}

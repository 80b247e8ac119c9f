#pragma once
// The native plugins of the Linux embedding, each registered through its own registrar.

#include "engine/plugin_registry.h"

namespace vokra::engine::plugins {

// Channel names, shared by the native side and the app's callers.
inline constexpr const char* kAudioPlayerChannel = "vokra/audio_player";
inline constexpr const char* kAudioPlayerEvents = "vokra/audio_player/events";
inline constexpr const char* kFileSelectorChannel = "vokra/file_selector";
inline constexpr const char* kTimezoneChannel = "vokra/timezone";
inline constexpr const char* kOpenFileChannel = "vokra/open_file";
inline constexpr const char* kSqliteLoaderChannel = "vokra/sqlite3_loader";
inline constexpr const char* kUrlLauncherChannel = "vokra/url_launcher";

void registerAudioPlayerPlugin(PluginRegistrar& registrar);
void registerFileSelectorPlugin(PluginRegistrar& registrar);
void registerTimezonePlugin(PluginRegistrar& registrar);
void registerOpenFilePlugin(PluginRegistrar& registrar);
void registerSqliteLoaderPlugin(PluginRegistrar& registrar);
void registerUrlLauncherPlugin(PluginRegistrar& registrar);

}  // namespace vokra::engine::plugins

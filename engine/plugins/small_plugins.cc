// Time zone, open-file, SQLite library loader and URL launcher: small plugins over GLib, GIO and SQLite.
#include <gio/gio.h>
#include <glib.h>
#include <sqlite3.h>

#include <fstream>
#include <set>

#include "engine/channel.h"
#include "engine/plugins/plugins.h"

namespace vokra::engine::plugins {

namespace {
// Gives an empty string for a missing key, a value that is not a string, or arguments that are not
// an object, so callers need only one test. The key is checked first because a lookup in const
// JSON cannot insert a missing one.
std::string argString(const Json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return {};
}

// Collects zones and links in a set, so the answer is sorted and a name found twice appears once.
std::vector<std::string> availableZones() {
  std::set<std::string> zones;
  std::ifstream tab("/usr/share/zoneinfo/tzdata.zi");
  std::string line;
  while (std::getline(tab, line)) {
    // "Z name ..." declares a zone, "L target name" a link.
    if (line.rfind("Z ", 0) == 0) {
      auto end = line.find(' ', 2);
      // "Z Europe/Paris 0:9:21 ..." has its next space at 14, so 12 characters from 2 give
      // "Europe/Paris". With no such space, the huge count is cut at the line's end.
      zones.insert(line.substr(2, end - 2));
    } else if (line.rfind("L ", 0) == 0) {
      auto second = line.find(' ', 2);
      // A link's own name follows its target: "L Europe/Paris Europe/Monaco" adds "Europe/Monaco".
      if (second != std::string::npos) zones.insert(line.substr(second + 1));
    }
  }
  // An unreadable file simply yields no lines, so this also covers a system without it.
  if (zones.empty()) zones.insert("UTC");
  return {zones.begin(), zones.end()};
}
}  // namespace

void registerTimezonePlugin(PluginRegistrar&) {
  MethodChannel(kTimezoneChannel).setMethodCallHandler([](const MethodCall& call, MethodResult result) {
    if (call.method == "getLocalTimezone") {
      GTimeZone* tz = g_time_zone_new_local();
      // The identifier belongs to the zone object and must be copied before the unref.
      std::string id = g_time_zone_get_identifier(tz);
      g_time_zone_unref(tz);
      // A zone given as a file path (":/etc/localtime") names no zone; keep the common default.
      if (id.empty() || id[0] == ':' || id[0] == '/') id = "UTC";
      result.success(id);
    } else if (call.method == "getAvailableTimezones") {
      result.success(availableZones());
    } else {
      result.notImplemented();
    }
  });
}

void registerOpenFilePlugin(PluginRegistrar&) {
  MethodChannel(kOpenFileChannel).setMethodCallHandler([](const MethodCall& call, MethodResult result) {
    if (call.method != "open") return result.notImplemented();
    const std::string path = argString(call.arguments, "filePath");
    // A folder passes this test too and goes on to its default application.
    if (path.empty() || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
      return result.success(Json{{"type", "fileNotFound"}, {"message", "the file does not exist: " + path}});
    }
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    // Copies the error's message, so the error can be freed before the reply is sent. "done" tells
    // that the launch succeeded, not what the application then did with the file.
    Json answer = ok ? Json{{"type", "done"}, {"message", "done"}}
                     : Json{{"type", "noAppToOpen"}, {"message", error ? error->message : "no application"}};
    if (error) g_error_free(error);
    g_free(uri);
    g_object_unref(file);
    result.success(answer);
  });
}

void registerSqliteLoaderPlugin(PluginRegistrar&) {
  MethodChannel(kSqliteLoaderChannel).setMethodCallHandler([](const MethodCall& call, MethodResult result) {
    if (call.method == "getLibraryVersion") {
      // Asks the SQLite this process is linked with, without opening a database.
      result.success(Json{{"version", sqlite3_libversion()}, {"versionNumber", sqlite3_libversion_number()},
                          {"threadsafe", sqlite3_threadsafe() != 0}});
    } else {
      result.notImplemented();
    }
  });
}

void registerUrlLauncherPlugin(PluginRegistrar&) {
  MethodChannel(kUrlLauncherChannel).setMethodCallHandler([](const MethodCall& call, MethodResult result) {
    const std::string url = argString(call.arguments, "url");
    GError* error = nullptr;
    // Only an absolute URI parses, so "example.com" without a scheme is refused. This runs before
    // the method name is looked at, so a bad URL gives argument_error whatever the method.
    GUri* parsed = url.empty() ? nullptr : g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
    if (!parsed) {
      if (error) g_error_free(error);
      return result.error("argument_error", "not a valid URL: " + url);
    }
    const std::string scheme = g_uri_get_scheme(parsed);
    g_uri_unref(parsed);
    if (call.method == "canLaunch") {
      // Looks for a handler by scheme alone and starts nothing: for a "mailto:" URL it asks who
      // handles "mailto".
      GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
      result.success(app != nullptr);
      if (app) g_object_unref(app);
    } else if (call.method == "launch") {
      // `error` is still null here, as GLib requires, because a failed parse has already returned.
      const gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
      if (error) g_error_free(error);
      result.success(ok == TRUE);
    } else {
      result.notImplemented();
    }
  });
}

}  // namespace vokra::engine::plugins

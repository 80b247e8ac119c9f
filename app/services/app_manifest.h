#pragma once
// The build manifest shipped with the app ("build_manifest.yaml" in the bundle's assets): its
// top-level values and the "changes" list of the running version.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

class AppManifest {
 public:
  // The "changes" list of the manifest; empty on any failure. Read off the main loop.
  static engine::Task<std::vector<std::string>> getAppChanges(std::string manifestPath = defaultManifestPath());
  static std::vector<std::string> parseChangesFromManifest(std::string_view manifest);
  // A top-level scalar of the manifest ("key: value" at the start of a line), trimmed, without an
  // enclosing pair of quotes or a trailing comment; absent when missing or empty.
  static std::optional<std::string> manifestValue(std::string_view manifest, std::string_view key);
  // The manifest in the bundle's assets: "build_manifest.yaml".
  static std::string defaultManifestPath();
};

}  // namespace vokra

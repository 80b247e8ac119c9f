#pragma once
// Projects a word's 2048-bit embedding to three dimensions for the word starfield, with the PCA mean
// and components the server publishes (row "latest" of pca_projection_configs), else the shipped
// default asset "assets/pca_config.json", else zeros (every word at the origin).
//
// A configuration is used only with the shape the projection needs: 2048 means and 2048 rows of
// exactly three weights. Any other shape is refused with a warning and the next source is tried.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/db/ext/sys_data_extensions.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

class PcaProjectionService {
 public:
  struct Sources {
    std::function<std::shared_ptr<MyDatabase>()> database;
    // The default configuration's text; throws when it cannot be read. Called on a worker.
    std::function<std::string()> readDefaultConfig;
  };
  static constexpr const char* kAssetName = "pca_config.json";  // in the app's assets folder

  explicit PcaProjectionService(Sources sources);
  PcaProjectionService(const PcaProjectionService&) = delete;
  PcaProjectionService& operator=(const PcaProjectionService&) = delete;

  // Over the shared database and the bundle's asset.
  static PcaProjectionService& instance();

  // (Re)loads from the first usable source; always ends loaded. Never throws: failures are logged.
  Task<void> loadConfig();
  // loadConfig once.
  Task<void> ensureInitialized();
  bool isLoaded() const { return _loaded; }
  const PcaProjection& projection() const { return *_projection; }
  // The projection in force, for work handed to a worker: a reload puts a new one in place and leaves
  // this one as it is for as long as the worker holds it. The zero projection before the first load.
  std::shared_ptr<const PcaProjection> snapshot() const { return _projection; }

  // (x, y, z); the origin when not loaded or for a vector shorter than 256 bytes.
  std::array<double, 3> projectTo3D(std::span<const std::uint8_t> vector) const;

  // Why the configuration text has the wrong shape for the projection; none when it fits. Text that is
  // not a JSON object is left to the parser.
  static std::optional<std::string> shapeProblem(std::string_view configJson);

 private:
  // One source's text parsed and checked (on a worker, which does not log); the refusal is logged on
  // the main loop.
  struct Checked {
    std::optional<PcaProjection> projection;
    std::string refusal;
    bool wrongShape = false;
  };
  static Checked check(const std::string& text);
  static std::optional<PcaProjection> accepted(Checked checked, std::string_view source);
  Task<std::optional<std::string>> publishedConfig();

  Sources _sources;
  bool _loaded = false;
  std::shared_ptr<const PcaProjection> _projection;  // replaced whole on the main loop, never changed
};

}  // namespace vokra

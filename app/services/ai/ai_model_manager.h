#pragma once
// The record of a locally installed AI model ("model_state.json" under the support directory) and the
// metadata of the downloadable models, read from the content server or a local file.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/async/task.h"

namespace vokra {

enum class AiModelProfile { mobileLite, desktopFull };
const char* toString(AiModelProfile profile);
// Any name but the two profiles' gives mobileLite.
AiModelProfile aiModelProfileFromName(const std::string& name);

struct AiModelLocalState {
  std::string id;
  std::string version;
  AiModelProfile profile = AiModelProfile::mobileLite;
  std::string localPath;
  std::int64_t sizeBytes = 0;

  // Absent keys take their defaults; a text key holding another type throws.
  static AiModelLocalState fromJson(const nlohmann::json& j);
  nlohmann::ordered_json toJson() const;
};

struct AiModelMeta {
  std::optional<std::string> id;
  std::optional<std::string> version;
  std::optional<std::string> fileName;
  std::optional<std::string> downloadUrl;
  std::int64_t sizeBytes = 0;
  std::optional<std::string> checksum;

  // A text key holding neither text nor null throws.
  static AiModelMeta fromJson(const nlohmann::json& j);
};

class AiModelManager {
 public:
  struct Options {
    std::string rootDirectory;                       // holds the models and the state file
    std::function<std::string()> configuredMetaUrl;  // HTTP(S) or "file://<path>"
  };
  static AiModelManager& instance();  // root "<support>/ai_models", the profile's "aiModelUrl"
  explicit AiModelManager(Options options);

  // The kept record, else the state file's; nothing when there is none or it cannot be read.
  Task<std::optional<AiModelLocalState>> loadLocalState();
  // Deletes the model file and the state file and forgets the record; never fails.
  Task<void> clearModel();
  // The downloadable models by profile, as far as they could be read.
  Task<std::map<AiModelProfile, AiModelMeta>> fetchRemoteMeta();

  // The configured metadata URL with "?t=<epoch milliseconds>".
  std::string metaUrl() const;
  // The root directory, created with its parents when missing.
  std::string rootDirectory() const;
  std::string stateFilePath() const;

 private:
  Options _options;
  std::optional<AiModelLocalState> _state;
};

}  // namespace vokra

#pragma once
// The walkman's playback and display settings as kept under "walkman" of the user's study
// configuration (so they travel with the user row), and its ambient scenes.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vokra {

inline constexpr int kWalkmanManualInterval = 2147483647;  // "手动": the next word only by a user jump

struct WalkmanConfig {
  bool showSpell = true;
  bool showPronounce = false;
  bool showMeaning = false;
  bool showSentence = false;
  bool showChinese = false;
  bool playPronounce = true;
  bool playMeaning = false;
  bool playSentence = false;
  bool playChinese = false;
  int repeatCount = 1;
  int playInterval = 0;  // milliseconds between words; kWalkmanManualInterval = manual
  double sentencePlaySpeed = 1.0;
  int playSentenceCount = 1;  // -1 = all
  std::string scene = "none";
  double ambientVolume = 0.35;
  bool ambientMuted = false;

  // A missing key keeps its default; a key of the wrong JSON type (or a value that is no object)
  // makes the whole object unreadable: std::invalid_argument naming the key.
  static WalkmanConfig fromJson(const nlohmann::json& json);
  // Every key, in the order of the fields.
  nlohmann::ordered_json toJson() const;
  bool operator==(const WalkmanConfig&) const = default;
};

enum class WalkmanScene { none, rain, night, mist, river };

struct WalkmanSceneInfo {
  WalkmanScene value;
  const char* name;
  const char* label;
  const char* videoAsset;  // null: none
  const char* imageAsset;
  const char* soundAsset;
};

// In the order the panel offers them.
const std::array<WalkmanSceneInfo, 5>& walkmanScenes();
const WalkmanSceneInfo& sceneInfo(WalkmanScene scene);
// The scene of that name; an unknown or missing name is `none`.
WalkmanScene sceneNamed(std::optional<std::string_view> name);

inline constexpr std::array<double, 3> kAmbientPresets{0.35, 0.65, 1.0};
// Within 0.04 of a preset (the bound included, whatever the rounding of the difference).
bool isNearAmbientPreset(double volume, double preset);
bool isPresetAmbientVolume(double volume);

}  // namespace vokra

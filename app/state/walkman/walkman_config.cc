/*
 * Converts the walkman settings to and from JSON and answers lookups on the ambient scenes and
 * volume presets. Reading starts from a default-built config and passes each field to a typed
 * reader; the first bad value throws, so no half-read config gets out. Scenes come from one fixed
 * table, which is indexed by enum value and also searched by name.
 */
#include "app/state/walkman/walkman_config.h"

#include <cmath>
#include <stdexcept>

namespace vokra {

namespace {

enum class Kind { boolean, integer, number, text };

// An integer also counts as a number, but not the other way round: 1 is accepted for
// sentencePlaySpeed, while 1.0 for repeatCount throws.
bool hasKind(const nlohmann::json& v, Kind kind) {
  switch (kind) {
    case Kind::boolean: return v.is_boolean();
    case Kind::integer: return v.is_number_integer();
    case Kind::number: return v.is_number();
    case Kind::text: return v.is_string();
  }
  return false;
}

// The value under `key` when present (null counts as absent); a value of another kind throws.
const nlohmann::json* field(const nlohmann::json& json, const char* key, Kind kind) {
  // The returned pointer leads into the caller's JSON and is valid only as long as that object
  // lives unchanged.
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return nullptr;
  if (!hasKind(*it, kind)) throw std::invalid_argument(std::string("walkman 配置字段类型错误: ") + key);
  return &*it;
}

// In these overloads the type of `out` selects the accepted JSON kind, so changing a config
// field's type also changes what stored data is readable. When the field is absent, `out` is not
// touched, which is how defaults survive.
void read(const nlohmann::json& j, const char* key, bool& out) {
  if (auto* v = field(j, key, Kind::boolean)) out = v->get<bool>();
}
void read(const nlohmann::json& j, const char* key, int& out) {
  // Unsigned values are compared as unsigned, because reading a huge one as signed could wrap:
  // 18446744073709551615 would become -1 and pass. The upper bound itself is allowed, as
  // kWalkmanManualInterval equals it.
  if (auto* v = field(j, key, Kind::integer)) {
    // Beyond 32 bits the value cannot be the setting it claims to be.
    if (v->is_number_unsigned() ? v->get<std::uint64_t>() > 2147483647u
                                : (v->get<std::int64_t>() > 2147483647 || v->get<std::int64_t>() < -2147483648LL))
      throw std::invalid_argument(std::string("walkman 配置字段超出范围: ") + key);
    out = static_cast<int>(v->get<std::int64_t>());
  }
}
void read(const nlohmann::json& j, const char* key, double& out) {
  if (auto* v = field(j, key, Kind::number)) out = v->get<double>();
}
void read(const nlohmann::json& j, const char* key, std::string& out) {
  if (auto* v = field(j, key, Kind::text)) out = v->get<std::string>();
}

}  // namespace

WalkmanConfig WalkmanConfig::fromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("walkman 配置不是对象");
  WalkmanConfig c;
  read(j, "showSpell", c.showSpell);
  read(j, "showPronounce", c.showPronounce);
  read(j, "showMeaning", c.showMeaning);
  read(j, "showSentence", c.showSentence);
  read(j, "showChinese", c.showChinese);
  read(j, "playPronounce", c.playPronounce);
  read(j, "playMeaning", c.playMeaning);
  read(j, "playSentence", c.playSentence);
  read(j, "playChinese", c.playChinese);
  read(j, "repeatCount", c.repeatCount);
  read(j, "playInterval", c.playInterval);
  read(j, "sentencePlaySpeed", c.sentencePlaySpeed);
  read(j, "playSentenceCount", c.playSentenceCount);
  read(j, "scene", c.scene);
  read(j, "ambientVolume", c.ambientVolume);
  read(j, "ambientMuted", c.ambientMuted);
  return c;
}

// The ordered type keeps insertion order, so the order of these statements is the order of the
// written keys. Each key must be spelled as in fromJson, or the stored value would be ignored on
// the next read.
nlohmann::ordered_json WalkmanConfig::toJson() const {
  nlohmann::ordered_json j;
  j["showSpell"] = showSpell;
  j["showPronounce"] = showPronounce;
  j["showMeaning"] = showMeaning;
  j["showSentence"] = showSentence;
  j["showChinese"] = showChinese;
  j["playPronounce"] = playPronounce;
  j["playMeaning"] = playMeaning;
  j["playSentence"] = playSentence;
  j["playChinese"] = playChinese;
  j["repeatCount"] = repeatCount;
  j["playInterval"] = playInterval;
  j["sentencePlaySpeed"] = sentencePlaySpeed;
  j["playSentenceCount"] = playSentenceCount;
  j["scene"] = scene;
  j["ambientVolume"] = ambientVolume;
  j["ambientMuted"] = ambientMuted;
  return j;
}

// Rows must stand in the order of the WalkmanScene enumerators, because sceneInfo uses the enum
// value as an index. A row out of place would give a scene another one's label and assets.
const std::array<WalkmanSceneInfo, 5>& walkmanScenes() {
  static const std::array<WalkmanSceneInfo, 5> scenes{{
      {WalkmanScene::none, "none", "极简", nullptr, nullptr, nullptr},
      {WalkmanScene::rain, "rain", "闲时听雨", "assets/video/scenes/rain.mp4", nullptr, "assets/audio/scenes/rain.mp3"},
      {WalkmanScene::night, "night", "夏夜虫鸣", nullptr, "assets/images/scenes/night.jpg",
       "assets/audio/scenes/night.mp3"},
      {WalkmanScene::mist, "mist", "空谷晨雾", nullptr, "assets/images/scenes/mist.jpg", "assets/audio/scenes/mist.mp3"},
      {WalkmanScene::river, "river", "湖光水镜", nullptr, "assets/images/scenes/river.jpg",
       "assets/audio/scenes/river.mp3"},
  }};
  return scenes;
}

const WalkmanSceneInfo& sceneInfo(WalkmanScene scene) { return walkmanScenes()[static_cast<std::size_t>(scene)]; }

// Names match exactly, case included: "rain" finds its scene, "Rain" gives `none`.
WalkmanScene sceneNamed(std::optional<std::string_view> name) {
  if (name)
    for (const auto& s : walkmanScenes())
      if (*name == s.name) return s.value;
  return WalkmanScene::none;
}

// The tiny addend keeps the bound inclusive: a difference such as 0.39 - 0.35 may come out
// slightly above 0.04 in binary.
bool isNearAmbientPreset(double volume, double preset) { return std::abs(volume - preset) <= 0.04 + 1e-9; }

// The windows around the presets are 0.31 to 0.39, 0.61 to 0.69 and 0.96 to 1.04. They do not
// overlap, so a volume matches one preset at most; 0.5 matches none.
bool isPresetAmbientVolume(double volume) {
  for (double p : kAmbientPresets)
    if (isNearAmbientPreset(volume, p)) return true;
  return false;
}

}  // namespace vokra

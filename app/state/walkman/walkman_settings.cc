// The walkman's settings: reading and storing them in the user's study configuration, the ambient
// scene with its looping sound, the ambient volume, the orientation and the setting panel's rows.
#include <cmath>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/state/walkman/walkman_page_state.h"
#include "app/util/bounded_json.h"
#include "app/util/errors.h"

namespace vokra {

namespace {

Logger& settingsLog() { return Global::logger(); }

// A stored preference of the walkman; a value of another type counts as none.
template <class T>
std::optional<T> readPref(const char* key) {
  // Only a type mismatch counts as no value; other errors go on to the caller.
  try {
    return Prefs::read<T>(key);
  } catch (const PrefsTypeError&) {
    return std::nullopt;
  }
}

std::optional<double> readVolume(const char* key) {
  if (auto v = readPref<double>(key)) return v;
  // A volume stored as a whole number is taken as well: 1 becomes 1.0.
  if (auto v = readPref<std::int64_t>(key)) return static_cast<double>(*v);
  return std::nullopt;
}

// Player and screen settings are best effort: one that fails leaves the previous state.
void startQuietly(Task<void> task) {
  detachIgnoringError("a player or screen setting that fails keeps the previous one", std::move(task));
}

}  // namespace

void WalkmanPageState::initState() {
  if (_d.applyFullScreenMode) startQuietly(_d.applyFullScreenMode(true));
  // Created before its init is started, so the panel and the loop can ask supported() even while
  // that still runs.
  tts = std::make_unique<Tts>(_d.speech);
  startQuietly(tts->init());
  scene = sceneNamed(readPref<std::string>(kScenePref));
  ambientVolume = readVolume(kAmbientVolumePref).value_or(kDefaultAmbientVolume);
  ambientMuted = readPref<bool>(kAmbientMutedPref).value_or(false);
  // The custom mode is not stored but derived: a volume that matches no preset can only have been
  // set by hand.
  customVolume = !isPresetAmbientVolume(ambientVolume);
  // Applied without saving, as the value has just been read from the preferences.
  if (scene != WalkmanScene::none) engine::detach(_applyScene(scene, false));
}

// ---- stored settings

WalkmanConfig WalkmanPageState::config() const {
  // The counterpart of loadConfig: a new setting has to be added in both. The scene and ambient
  // values are written here, though loadConfig does not read them back.
  WalkmanConfig c;
  c.showSpell = showSpell;
  c.showPronounce = showPronounce;
  c.showMeaning = showMeaning;
  c.showSentence = showSentence;
  c.showChinese = showChinese;
  c.playPronounce = playPronounce;
  c.playMeaning = playMeaning;
  c.playSentence = playSentence;
  c.playChinese = playChinese;
  c.repeatCount = repeatCount;
  c.playInterval = playInterval;
  c.sentencePlaySpeed = sentencePlaySpeed;
  c.playSentenceCount = playSentenceCount;
  c.scene = sceneInfo(scene).name;
  c.ambientVolume = ambientVolume;
  c.ambientMuted = ambientMuted;
  return c;
}

Task<void> WalkmanPageState::loadConfig() {
  auto keep = shared_from_this();
  auto user = _d.currentUser ? _d.currentUser() : nullptr;
  // Without a user or a stored configuration the fields keep their defaults, as they do when the
  // "walkman" entry is missing.
  if (!user || !user->studyConfig) co_return;
  try {
    const auto root = boundedJson::parse(*user->studyConfig);
    if (!root.is_object()) co_return;
    auto it = root.find("walkman");
    if (it == root.end() || it->is_null()) co_return;
    // Converted as a whole before the first field is assigned, so an entry that fails to convert
    // leaves no half-applied mix.
    const WalkmanConfig c = WalkmanConfig::fromJson(*it);
    // The scene and the ambient sound are this device's: they come from the preferences.
    showSpell = c.showSpell;
    showPronounce = c.showPronounce;
    showMeaning = c.showMeaning;
    showSentence = c.showSentence;
    showChinese = c.showChinese;
    playPronounce = c.playPronounce;
    playMeaning = c.playMeaning;
    playSentence = c.playSentence;
    playChinese = c.playChinese;
    repeatCount = c.repeatCount;
    playInterval = c.playInterval;
    sentencePlaySpeed = c.sentencePlaySpeed;
    playSentenceCount = c.playSentenceCount;
    rebuild();
  } catch (...) {
    settingsLog().e("[Walkman] 读取随身听设置失败", std::current_exception());
  }
}

// Replaces only the "walkman" entry and keeps the other keys of the study configuration, in their
// order thanks to ordered_json. Errors end in the log, so callers can start it detached.
Task<void> WalkmanPageState::saveConfig() {
  auto keep = shared_from_this();
  try {
    // Taken before the first await, so the values are those at the time of the call.
    const WalkmanConfig c = config();
    // Throws when nobody is logged in; the outer handler then ends the save.
    auto user = _d.currentUserNotNull();
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    if (user->studyConfig) {
      try {
        auto parsed = boundedJson::parse<nlohmann::ordered_json>(*user->studyConfig);
        // Valid JSON that is no object, such as an array, is replaced by a fresh object too.
        if (parsed.is_object()) root = std::move(parsed);
      } catch (const nlohmann::json::exception&) {
        logDropped("an unreadable configuration is replaced");
      }
    }
    root["walkman"] = c.toJson();
    // The change goes into a copy; the shared user object is not touched here.
    User row = *user;
    row.studyConfig = root.dump();
    co_await _d.saveUser(std::move(row));
  } catch (...) {
    settingsLog().e("[Walkman] 保存随身听设置失败", std::current_exception());
  }
}

// ---- scenes and the ambient loop

Task<void> WalkmanPageState::_applyScene(WalkmanScene next, bool save) {
  // Switches the scene in a fixed order: preference, old video, new video, ambient sound. Video
  // and sound fail separately, so a scene without a working video still gets its sound.
  auto keep = shared_from_this();
  const WalkmanSceneInfo& info = sceneInfo(next);
  if (save) co_await Prefs::write(kScenePref, std::string(info.name));
  scene = next;
  rebuild();

  // Taken out of the member and redrawn before the disposal, so the screen does not draw a video
  // that is being torn down.
  if (auto old = std::exchange(sceneVideo, nullptr)) {
    rebuild();
    try {
      co_await old->dispose();
    } catch (...) {
      logDropped("an old scene video that fails to dispose is dropped all the same");
    }
  }

  if (info.videoAsset) {
    try {
      // Held locally until it plays: the screen sees a running video or none.
      auto video = _d.makeSceneVideo(info.videoAsset);
      co_await video->initialize();
      co_await video->setLooping(true);
      // Muted, because the scene's sound comes from the ambient player.
      co_await video->setVolume(0);
      co_await video->play();
      if (!_mounted) {
        // dispose() knows only the video in sceneVideo; one that was still loading when the screen
        // left has to be disposed of here.
        co_await video->dispose();
      } else {
        sceneVideo = std::move(video);
        rebuild();
      }
    } catch (...) {
      settingsLog().d(std::string("[Walkman] 场景视频无法播放: ") + info.videoAsset, std::current_exception());
    }
  }

  if (!info.soundAsset) {
    // The player is only stopped, not dropped, and serves the next scene that has a sound.
    if (ambientPlayer) {
      try {
        co_await ambientPlayer->stop();
      } catch (...) {
        logDropped("an ambient sound that cannot be stopped is dropped all the same");
      }
    }
  } else if (_mounted) {
    try {
      if (!ambientPlayer) ambientPlayer = _d.sound->makePlayer();
      // The local copy stays valid when dispose() empties the member during the awaits, and
      // comparing the two later shows whether that happened.
      auto player = ambientPlayer;
      co_await player->stop();
      co_await player->setAsset(info.soundAsset);
      co_await player->setLooping(true);
      // Starts at 0 while muted or paused; unmuting or resuming raises the volume later through
      // _applyAmbientVolume.
      co_await player->setVolume(effectiveAmbientVolume());
      // A screen that went meanwhile has disposed the player: nothing more may sound.
      if (_mounted && player == ambientPlayer && scene == next) {
        // A looping sound's play() ends only when it is stopped, so it is not waited for.
        engine::startTask(player->play(), [](std::exception_ptr error) {
          if (error) settingsLog().d("[Walkman] 环境音播放失败", error);
        });
      }
    } catch (...) {
      settingsLog().d(std::string("[Walkman] 环境音无法播放: ") + info.soundAsset, std::current_exception());
    }
  }

  // The preference at the top covers this device; this stores the user's configuration with the
  // new scene in it.
  if (save) engine::detach(saveConfig());
}

Task<void> WalkmanPageState::_applyAmbientVolume() {
  auto keep = shared_from_this();
  // Without a player the volume only stays in the fields, and _applyScene sets it when it makes
  // one.
  if (!ambientPlayer) co_return;
  try {
    co_await ambientPlayer->setVolume(effectiveAmbientVolume());
  } catch (...) {
    settingsLog().d("[Walkman] 设置环境音音量失败", std::current_exception());
  }
}

Task<void> WalkmanPageState::selectPresetVolume(double preset) {
  // Leaving custom mode comes first, since no preset pill counts as selected while it is on.
  customVolume = false;
  rebuild();
  return _setAmbientVolume(preset);
}

Task<void> WalkmanPageState::_setAmbientVolume(double volume) {
  auto keep = shared_from_this();
  ambientVolume = volume;
  // Choosing a volume also unmutes; otherwise the new value would stay inaudible.
  ambientMuted = false;
  rebuild();
  co_await Prefs::write(kAmbientVolumePref, volume);
  co_await Prefs::write(kAmbientMutedPref, false);
  co_await _applyAmbientVolume();
  engine::detach(saveConfig());
}

void WalkmanPageState::toggleCustomVolume() {
  customVolume = !customVolume;
  if (ambientMuted) {
    ambientMuted = false;
    engine::detach(_applyAmbientVolume());
  }
  rebuild();
}

// Called while the volume is being moved: it changes the field and the player but stores nothing.
// onAmbientVolumeChangeEnd does the storing.
void WalkmanPageState::onAmbientVolumeChanged(double volume) {
  ambientVolume = volume;
  ambientMuted = false;
  rebuild();
  // The mute was cleared just above, so only a pause can still force 0.
  if (ambientPlayer) startQuietly(ambientPlayer->setVolume(paused ? 0.0 : volume));
}

Task<void> WalkmanPageState::onAmbientVolumeChangeEnd(double volume) {
  auto keep = shared_from_this();
  // Stores the argument, while the player gets ambientVolume from the last onAmbientVolumeChanged;
  // that call has to come first with the same value.
  co_await Prefs::write(kAmbientVolumePref, volume);
  co_await Prefs::write(kAmbientMutedPref, false);
  co_await _applyAmbientVolume();
  engine::detach(saveConfig());
}

Task<void> WalkmanPageState::_toggleAmbientMute() {
  auto keep = shared_from_this();
  // ambientVolume is left alone, so unmuting returns to the old value: 0.35 goes to 0 and back to
  // 0.35.
  ambientMuted = !ambientMuted;
  rebuild();
  co_await Prefs::write(kAmbientMutedPref, ambientMuted);
  co_await _applyAmbientVolume();
  engine::detach(saveConfig());
}

// This desktop has no preferred orientations: the switch changes the layout only.
void WalkmanPageState::toggleOrientation() {
  landscape = !landscape;
  rebuild();
  ToastUtil::info(landscape ? "已切换到横屏模式" : "已切换到竖屏模式");
}

// ---- the setting panel

bool WalkmanPageState::isPresetPillSelected(double preset) const {
  // In custom mode no preset is marked, even when the volume happens to equal one, so a preset and
  // the custom pill are not selected together.
  return !ambientMuted && !customVolume && isNearAmbientPreset(ambientVolume, preset);
}

bool WalkmanPageState::isCustomPillSelected() const {
  return !ambientMuted && (customVolume || !isPresetAmbientVolume(ambientVolume));
}

// The change has to run first: both the redraw and the snapshot in saveConfig read the new value.
void WalkmanPageState::changeAndSave(std::function<void()> change) {
  change();
  rebuild();
  engine::detach(saveConfig());
}

// Builds the rows from the present state. Selected and enabled are plain values, so the rows have
// to be fetched again after a change.
std::vector<WalkmanSettingRow> WalkmanPageState::settingRows(const std::string& themeLabel) {
  // The taps hold the state weakly: rows kept by the screen do not prolong its life, and a late
  // tap does nothing.
  std::weak_ptr<WalkmanPageState> weak = weak_from_this();
  // A tap that changes a field of the state and stores the settings.
  auto setting = [weak](std::function<void(WalkmanPageState&)> change) {
    return [weak, change] {
      if (auto self = weak.lock()) self->changeAndSave([&] { change(*self); });
    };
  };
  // Captures by reference, which is fine since it runs only inside this function; the taps it
  // returns own copies of what they use.
  auto flip = [&](bool WalkmanPageState::*field) {
    return setting([field](WalkmanPageState& s) { s.*field = !(s.*field); });
  };
  std::vector<WalkmanSettingRow> rows;

  rows.push_back({"显示",
                  {{"英文", showSpell, true, flip(&WalkmanPageState::showSpell)},
                   {"音标", showPronounce, true, flip(&WalkmanPageState::showPronounce)},
                   {"释义", showMeaning, true, flip(&WalkmanPageState::showMeaning)},
                   {"例句", showSentence, true, flip(&WalkmanPageState::showSentence)},
                   {"翻译", showChinese, true, flip(&WalkmanPageState::showChinese)}}});

  WalkmanSettingRow voice{"发音", {{"英文", playPronounce, true, flip(&WalkmanPageState::playPronounce)}}};
  // Meaning and translation are spoken by speech synthesis. Without it their pills are left out,
  // and the fields behind them keep their values.
  const bool speaks = tts && tts->supported();
  if (speaks) voice.pills.push_back({"释义", playMeaning, true, flip(&WalkmanPageState::playMeaning)});
  voice.pills.push_back({"例句", playSentence, true, flip(&WalkmanPageState::playSentence)});
  if (speaks) voice.pills.push_back({"翻译", playChinese, true, flip(&WalkmanPageState::playChinese)});
  rows.push_back(std::move(voice));

  // Title and pills are disabled while sentences are not played, and then none is selected, though
  // playSentenceCount keeps its value.
  WalkmanSettingRow count{"句数", {}, playSentence};
  // -1 stands for all sentences, as doPlayWord reads it.
  for (int n : {1, 2, 3, 4, -1})
    count.pills.push_back({n == -1 ? std::string("全部") : std::to_string(n) + "句",
                           playSentence && playSentenceCount == n, playSentence,
                           setting([n](WalkmanPageState& s) { s.playSentenceCount = n; })});
  rows.push_back(std::move(count));

  WalkmanSettingRow repeat{"重复", {}};
  // Counts the plays in total: 1 plays the word once without repetition.
  for (int n = 1; n <= 5; ++n)
    repeat.pills.push_back({std::to_string(n) + "次", repeatCount == n, true,
                            setting([n](WalkmanPageState& s) { s.repeatCount = n; })});
  rows.push_back(std::move(repeat));

  WalkmanSettingRow interval{"间隔", {}};
  for (auto [label, ms] : std::initializer_list<std::pair<const char*, int>>{
           {"0秒", 0}, {"1秒", 1000}, {"2秒", 2000}, {"3秒", 3000}, {"手动", kWalkmanManualInterval}}) {
    // Made beforehand so that the tap can store the interval and then also show the hint for
    // manual mode.
    auto set = setting([ms](WalkmanPageState& s) { s.playInterval = ms; });
    interval.pills.push_back({label, playInterval == ms, true, [set, ms] {
                                set();
                                if (ms == kWalkmanManualInterval) ToastUtil::info("点击屏幕或向左滑动，播放下一单词");
                              }});
  }
  rows.push_back(std::move(interval));

  WalkmanSettingRow scenes{"场景", {}, true, true};
  for (const auto& s : walkmanScenes()) {
    const WalkmanScene value = s.value;
    // Does not go through `setting`, as _applyScene redraws and saves by itself.
    scenes.pills.push_back({s.label, scene == value, true, [weak, value] {
                              if (auto self = weak.lock()) engine::detach(self->_applyScene(value));
                            }});
  }
  rows.push_back(std::move(scenes));

  // A scene without a sound has nothing to set, so the whole row is left out.
  if (sceneInfo(scene).soundAsset) {
    WalkmanSettingRow sound{"音效", {}};
    sound.pills.push_back({ambientMuted ? "已静音" : "静音", ambientMuted, true, [weak] {
                             if (auto self = weak.lock()) engine::detach(self->_toggleAmbientMute());
                           }});
    // The label is rounded, not cut off: a product such as 0.29 * 100 lies just below 29 in binary
    // and would show as 28.
    for (double preset : kAmbientPresets)
      sound.pills.push_back({std::to_string(static_cast<int>(std::lround(preset * 100))) + "%",
                             isPresetPillSelected(preset), true, [weak, preset] {
                               if (auto self = weak.lock()) engine::detach(self->selectPresetVolume(preset));
                             }});
    sound.pills.push_back({"定制", isCustomPillSelected(), true, [weak] {
                             if (auto self = weak.lock()) self->toggleCustomVolume();
                           }});
    rows.push_back(std::move(sound));
  }

  WalkmanSettingRow other{"其他", {}};
  other.pills.push_back({themeLabel, false, true, [weak] {
                           // Calling an empty std::function throws, so the optional callbacks are
                           // tested before use.
                           if (auto self = weak.lock(); self && self->_d.showThemePicker) self->_d.showThemePicker();
                         }});
  // The label names the layout the tap leads to, not the present one.
  other.pills.push_back({landscape ? "竖屏" : "横屏", false, true, [weak] {
                           if (auto self = weak.lock()) self->toggleOrientation();
                         }});
  other.pills.push_back({"离开", false, true, [weak] {
                           if (auto self = weak.lock(); self && self->_d.leave) self->_d.leave();
                         }});
  rows.push_back(std::move(other));
  return rows;
}

}  // namespace vokra

/*
 * Checks how walkman settings are decoded, encoded, loaded, saved and offered as panel pills. The
 * config tests call WalkmanConfig and the scene helpers directly, while the fixture tests open a
 * page state through a WalkmanHarness and look at what its fakes recorded. Two stores are
 * involved: the user's study configuration text holds the playback and display settings, and Prefs
 * holds the scene, ambient volume and mute flag that a page starts from. A test therefore prepares
 * both stores before it opens a page. Pills are read from settingRows, tapped, and their effect is
 * then checked in the state, the stores and the fake player.
 */
#include <gtest/gtest.h>

#include "app/global.h"
#include "app/services/prefs.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"
#include "tests/support/probes/walkman_page_state_probe.h"
#include "tests/support/walkman_fakes.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Decoding is lenient about absent and unknown keys but strict about types: an empty object equals
// a default-constructed config, while one wrongly typed value throws.
TEST(WalkmanConfigTest, ReadsMissingKeysAsDefaultsAndRefusesAWrongType) {
  const WalkmanConfig defaults;
  EXPECT_EQ(WalkmanConfig::fromJson(nlohmann::json::object()), defaults);
  EXPECT_TRUE(defaults.showSpell);
  EXPECT_TRUE(defaults.playPronounce);
  EXPECT_EQ(defaults.repeatCount, 1);
  EXPECT_EQ(defaults.playInterval, 0);
  EXPECT_EQ(defaults.playSentenceCount, 1);

  // 2147483647 is the largest 32-bit signed value and must survive unchanged. The "unknown" key is
  // passed over, and the integer 1 is accepted for a floating-point field.
  const auto read = WalkmanConfig::fromJson(nlohmann::json::parse(
      R"({"repeatCount":3,"playInterval":2147483647,"sentencePlaySpeed":1,"ambientVolume":0.5,"scene":"night",
          "unknown":[1]})"));
  EXPECT_EQ(read.repeatCount, 3);
  EXPECT_EQ(read.playInterval, 2147483647);
  EXPECT_DOUBLE_EQ(read.sentencePlaySpeed, 1.0);  // any JSON number
  EXPECT_DOUBLE_EQ(read.ambientVolume, 0.5);
  EXPECT_EQ(read.scene, "night");

  // No value is coerced: 1 is not a bool, 2.5 is not a count, "0" is not a number and true is not
  // a speed. 4294967296 is 2^32, which would become 0 if it were cut to 32 bits, so it has to be
  // refused. An array at the top level is refused as well.
  for (const char* bad : {R"({"showSpell":1})", R"({"repeatCount":2.5})", R"({"playInterval":"0"})",
                          R"({"scene":3})", R"({"ambientMuted":"false"})", R"({"sentencePlaySpeed":true})",
                          R"({"playInterval":4294967296})", R"([1])"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(WalkmanConfig::fromJson(nlohmann::json::parse(bad)), std::invalid_argument);
  }
}

// The expected list is not alphabetical, so toJson has to return a JSON type that keeps insertion
// order; a plain nlohmann::json would sort the keys.
TEST(WalkmanConfigTest, WritesEveryKeyInItsOrder) {
  WalkmanConfig c;
  c.scene = "rain";
  c.playSentenceCount = -1;
  const auto json = c.toJson();
  Strings keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys, (Strings{"showSpell", "showPronounce", "showMeaning", "showSentence", "showChinese", "playPronounce",
                           "playMeaning", "playSentence", "playChinese", "repeatCount", "playInterval",
                           "sentencePlaySpeed", "playSentenceCount", "scene", "ambientVolume", "ambientMuted"}));
  // Goes through text because fromJson is fed the plain JSON type. The non-default scene "rain"
  // and the count -1 show that the comparison covers more than defaults.
  EXPECT_EQ(WalkmanConfig::fromJson(nlohmann::json::parse(json.dump())), c);
}

TEST(WalkmanConfigTest, ScenesAndPresetVolumes) {
  Strings labels;
  for (const auto& s : walkmanScenes()) labels.push_back(s.label);
  EXPECT_EQ(labels, (Strings{"极简", "闲时听雨", "夏夜虫鸣", "空谷晨雾", "湖光水镜"}));
  EXPECT_EQ(sceneNamed("mist"), WalkmanScene::mist);
  // An unrecognised name and an absent one both fall back to the scene without sound, so an odd
  // stored value cannot stop a page from opening.
  EXPECT_EQ(sceneNamed("storm"), WalkmanScene::none);
  EXPECT_EQ(sceneNamed(std::nullopt), WalkmanScene::none);
  EXPECT_FALSE(sceneInfo(WalkmanScene::none).soundAsset);
  EXPECT_STREQ(sceneInfo(WalkmanScene::rain).videoAsset, "assets/video/scenes/rain.mp4");
  EXPECT_FALSE(sceneInfo(WalkmanScene::rain).imageAsset);
  // A volume counts as a preset when it is close enough to 0.35, 0.65 or 1.0. 0.31 and 0.96 are
  // each 0.04 away and match; 0.30 is 0.05 away and does not. 0.0 is no preset, since silence has
  // its own mute flag.
  for (auto [volume, preset] : std::initializer_list<std::pair<double, bool>>{
           {0.35, true}, {0.37, true}, {0.31, true}, {0.30, false}, {0.5, false}, {0.96, true}, {0.0, false}}) {
    SCOPED_TRACE(volume);
    EXPECT_EQ(isPresetAmbientVolume(volume), preset);
  }
}

// Shared setup for tests that open a page. Members are destroyed in reverse order, so the log
// subscription goes before the vector its listener fills, and the harness goes before the prefs
// home.
class WalkmanSettingsTest : public testing::Test {
 protected:
  // The logger is global, so entries also collects messages from harnesses that a test creates
  // locally.
  void SetUp() override {
    logs = Global::logger().listen([this](const LogEntry& e) { entries.push_back(e); });
  }
  // Matches the exact level and any part of the message, so a text logged at another level does
  // not count.
  bool logged(LogLevel level, const std::string& part) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const LogEntry& e) { return e.level == level && e.message.find(part) != std::string::npos; });
  }
  // The result points into the vector passed in, so the caller must keep that vector alive while
  // using it. Null means no row has the title.
  const WalkmanSettingRow* row(const std::vector<WalkmanSettingRow>& rows, const std::string& title) {
    for (const auto& r : rows)
      if (r.title == title) return &r;
    return nullptr;
  }
  // Null when either the row or the label is missing. A pill shows the state at the time its rows
  // were built, so read the rows again before checking selected or enabled after a change.
  const WalkmanPill* pill(const std::vector<WalkmanSettingRow>& rows, const std::string& title, const std::string& label) {
    if (const auto* r = row(rows, title))
      for (const auto& p : r->pills)
        if (p.label == label) return &p;
    return nullptr;
  }
  // Parsed as ordered JSON so that tests can check the key order of the saved text. The user must
  // have a configuration at this point.
  nlohmann::ordered_json storedConfig() { return nlohmann::ordered_json::parse(*h.user->studyConfig); }

  test::PrefsHome home;
  test::WalkmanHarness h;
  std::vector<LogEntry> entries;
  engine::Subscription logs;
};

// One wrongly typed key discards the whole walkman object: in the fourth case the valid
// repeatCount of 4 is dropped and the default 1 applies. Absent settings are normal and log
// nothing; unreadable ones log an error, yet the page still opens.
TEST_F(WalkmanSettingsTest, LoadsTheThirteenPlaybackAndDisplaySettingsOnly) {
  struct Case {
    const char* name;
    std::optional<std::string> studyConfig;
    int repeatCount;
    bool showMeaning;
    bool errorLogged;
  } cases[] = {
      {"no study configuration", std::nullopt, 1, false, false},
      {"no walkman object", R"({"meaningDisplayLimit":3})", 1, false, false},
      {"stored settings", R"({"walkman":{"repeatCount":4,"showMeaning":true,"scene":"night"}})", 4, true, false},
      {"a key of the wrong type", R"({"walkman":{"repeatCount":4,"showMeaning":"yes"}})", 1, false, true},
      {"a configuration that does not decode", R"({"walkman":)", 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, an error logged by an earlier case would satisfy the check of a later one.
    entries.clear();
    test::WalkmanHarness run;
    run.user->studyConfig = c.studyConfig;
    run.open({"w0"});
    EXPECT_EQ(run.state->repeatCount, c.repeatCount);
    EXPECT_EQ(run.state->showMeaning, c.showMeaning);
    EXPECT_TRUE(run.state->showSpell);
    EXPECT_TRUE(run.state->playPronounce);
    EXPECT_EQ(run.state->scene, WalkmanScene::none);  // the scene is the device's, never the stored one
    EXPECT_EQ(logged(LogLevel::error, "读取随身听设置失败"), c.errorLogged);
  }
}

TEST_F(WalkmanSettingsTest, SavingKeepsTheOtherStudySettingsAndWritesTheWalkmanObject) {
  h.user->studyConfig = R"({"meaningDisplayLimit":3,"walkman":{"repeatCount":2},"zeta":true})";
  // The missing second argument leaves the configuration text set above in place; other tests pass
  // their text here instead.
  h.open({"w0", "w1"}, std::nullopt);
  h.clock.advance(50);
  h.state->playInterval = 3000;
  runUntilComplete(h.state->saveConfig());
  ASSERT_EQ(h.saved.size(), 1u);
  const auto stored = storedConfig();
  Strings keys;
  for (const auto& [k, v] : stored.items()) keys.push_back(k);
  // The walkman object is replaced where it stood, between the two foreign keys, and those keep
  // their values.
  EXPECT_EQ(keys, (Strings{"meaningDisplayLimit", "walkman", "zeta"}));
  EXPECT_EQ(stored["meaningDisplayLimit"], 3);
  EXPECT_EQ(stored["walkman"]["repeatCount"], 2);
  EXPECT_EQ(stored["walkman"]["playInterval"], 3000);
  EXPECT_EQ(stored["walkman"]["scene"], "none");
  // The source object held repeatCount alone, yet the saved one starts with showSpell: saving
  // writes the full set of settings, not just the changed ones.
  EXPECT_EQ(stored["walkman"].begin().key(), "showSpell");

  // A text that does not decode is replaced; without a user nothing is saved and an error is logged.
  h.user->studyConfig = "not json";
  runUntilComplete(h.state->saveConfig());
  // Nothing could be kept from the undecodable text, so the walkman object is the single key left.
  EXPECT_EQ(storedConfig().size(), 1u);
  h.loggedIn = false;
  runUntilComplete(h.state->saveConfig());
  // Two saves: the first one and the one that replaced the bad text. The attempt without a user
  // adds none.
  EXPECT_EQ(h.saved.size(), 2u);
  EXPECT_TRUE(logged(LogLevel::error, "保存随身听设置失败"));
}

TEST_F(WalkmanSettingsTest, TheRainSceneStoresItselfLoopsItsSoundAndHasNoVideoHere) {
  // Written before the page opens, because the page takes its volume from here at the start.
  runUntilComplete(Prefs::write(WalkmanPageState::kAmbientVolumePref, 0.65));
  h.open({"w0", "w1"}, std::string(R"({"playInterval":2147483647})"));
  EXPECT_EQ(h.state->ambientVolume, 0.65);
  EXPECT_FALSE(h.state->customVolume);
  const auto rows = h.state->settingRows("青碧湖蓝");
  ASSERT_TRUE(pill(rows, "场景", "闲时听雨"));
  EXPECT_FALSE(row(rows, "音效"));  // 极简 has no sound
  pill(rows, "场景", "闲时听雨")->tap();
  // The tap's work finishes later on the loop, so the test runs the loop until the save arrives,
  // for at most ten seconds.
  test::iterateUntil([&] { return !h.saved.empty(); }, std::chrono::seconds(10));

  EXPECT_EQ(Prefs::read<std::string>(WalkmanPageState::kScenePref), "rain");
  EXPECT_EQ(h.state->scene, WalkmanScene::rain);
  // The video was tried and could not be opened. That is logged at debug level, leaves sceneVideo
  // empty and does not hold back the scene's sound.
  EXPECT_EQ(h.videos, Strings{"assets/video/scenes/rain.mp4"});
  EXPECT_FALSE(h.state->sceneVideo);
  EXPECT_TRUE(logged(LogLevel::debug, "场景视频无法播放"));
  ASSERT_EQ(h.sound->players.size(), 1u);
  auto player = h.sound->players[0];
  // The order matters: the old sound is stopped before the new asset is loaded, and looping is
  // switched on before playback begins.
  EXPECT_EQ(player->calls, (Strings{"stop", "asset:assets/audio/scenes/rain.mp3", "loop:on", "play"}));
  EXPECT_DOUBLE_EQ(player->volume(), 0.65);
  EXPECT_EQ(storedConfig()["walkman"]["scene"], "rain");

  // Paused, the loop is silent; playing again restores it. 极简 stops it.
  h.state->pausePlayback();
  EXPECT_DOUBLE_EQ(player->volume(), 0.0);
  runUntilComplete(h.state->resumePlayback());
  EXPECT_DOUBLE_EQ(player->volume(), 0.65);
  // The probe reaches the scene change directly and gives a task to await, unlike a tap.
  runUntilComplete(WalkmanPageStateProbe::applyScene(*h.state, WalkmanScene::none));
  EXPECT_EQ(player->calls.back(), "stop");
  EXPECT_EQ(Prefs::read<std::string>(WalkmanPageState::kScenePref), "none");

  // The next screen starts in the stored scene without storing it again.
  runUntilComplete(Prefs::write(WalkmanPageState::kScenePref, std::string("night")));
  test::WalkmanHarness next;
  next.open({"w0"});
  // The emptiness checks come first because back() on an empty vector is undefined. A last call of
  // "play" means the sound has finished starting.
  test::iterateUntil([&] { return !next.sound->players.empty() && !next.sound->players[0]->calls.empty() &&
                                  next.sound->players[0]->calls.back() == "play"; },
                     std::chrono::seconds(10));
  EXPECT_EQ(next.state->scene, WalkmanScene::night);
  EXPECT_TRUE(next.videos.empty());
  EXPECT_TRUE(next.saved.empty());
}

// One pill is selected at a time, and mute outranks the volume: 0.65 would match the 65% pill, but
// the muted case selects the mute pill alone.
TEST_F(WalkmanSettingsTest, VolumePillsFollowTheStoredVolume) {
  struct Case {
    double stored;
    // Left empty for unmuted cases, because the label check below asks just whether it holds a
    // value.
    std::optional<bool> muted;
    Strings selected;
  } cases[] = {
      {0.37, {}, {"35%"}},
      {0.5, {}, {"定制"}},
      {1.0, {}, {"100%"}},
      {0.65, true, {"已静音"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Prefs outlive each harness, so all three are rewritten per case; otherwise the mute flag of
    // one case would leak into the next. The scene must have a sound, or there would be no volume
    // row.
    runUntilComplete(Prefs::write(WalkmanPageState::kScenePref, std::string("river")));
    runUntilComplete(Prefs::write(WalkmanPageState::kAmbientVolumePref, c.stored));
    runUntilComplete(Prefs::write(WalkmanPageState::kAmbientMutedPref, c.muted.value_or(false)));
    test::WalkmanHarness run;
    run.open({"w0"}, std::string(R"({"playInterval":2147483647})"));
    const auto rows = run.state->settingRows("青碧湖蓝");
    const auto* sound = row(rows, "音效");
    ASSERT_TRUE(sound);
    Strings labels, selected;
    for (const auto& p : sound->pills) {
      labels.push_back(p.label);
      if (p.selected) selected.push_back(p.label);
    }
    EXPECT_EQ(labels, (Strings{c.muted ? "已静音" : "静音", "35%", "65%", "100%", "定制"}));
    EXPECT_EQ(selected, c.selected);
  }
}

TEST_F(WalkmanSettingsTest, MuteCustomAndSliderControls) {
  runUntilComplete(Prefs::write(WalkmanPageState::kScenePref, std::string("mist")));
  h.open({"w0"}, std::string(R"({"playInterval":2147483647})"));
  test::iterateUntil([&] { return !h.sound->players.empty() && !h.sound->players[0]->calls.empty() &&
                                h.sound->players[0]->calls.back() == "play"; },
                     std::chrono::seconds(10));
  auto player = h.sound->players.at(0);
  // No volume was stored in this test, so the player starts at the default of 0.35.
  EXPECT_DOUBLE_EQ(player->volume(), 0.35);

  runUntilComplete(WalkmanPageStateProbe::toggleAmbientMute(*h.state));
  EXPECT_EQ(Prefs::read<bool>(WalkmanPageState::kAmbientMutedPref), true);
  // Muting silences the player but keeps the chosen volume, which is how unmuting can bring back
  // 0.35 below.
  EXPECT_DOUBLE_EQ(player->volume(), 0.0);
  // "定制" unmutes without storing the flag; the next volume choice stores it.
  h.state->toggleCustomVolume();
  EXPECT_TRUE(h.state->customVolume);
  EXPECT_FALSE(h.state->ambientMuted);
  EXPECT_DOUBLE_EQ(player->volume(), 0.35);
  EXPECT_EQ(Prefs::read<bool>(WalkmanPageState::kAmbientMutedPref), true);

  // The slider sounds at once but stays silent while paused; its release stores the value.
  h.state->pausePlayback();
  h.state->onAmbientVolumeChanged(0.8);
  EXPECT_DOUBLE_EQ(player->volume(), 0.0);
  // Resumes before the release so that the new volume can be heard; the release then stores 0.8
  // and clears the mute flag that was still true in Prefs.
  runUntilComplete(h.state->resumePlayback());
  runUntilComplete(h.state->onAmbientVolumeChangeEnd(0.8));
  EXPECT_DOUBLE_EQ(player->volume(), 0.8);
  EXPECT_EQ(Prefs::read<double>(WalkmanPageState::kAmbientVolumePref), 0.8);
  EXPECT_EQ(Prefs::read<bool>(WalkmanPageState::kAmbientMutedPref), false);
  // Compared as a difference, because the earlier steps have already saved. Choosing a preset must
  // add exactly one save.
  const auto saves = h.saved.size();
  runUntilComplete(h.state->selectPresetVolume(1.0));
  EXPECT_FALSE(h.state->customVolume);
  EXPECT_DOUBLE_EQ(player->volume(), 1.0);
  EXPECT_EQ(h.saved.size(), saves + 1);
  EXPECT_EQ(storedConfig()["walkman"]["ambientVolume"], 1.0);
}

TEST_F(WalkmanSettingsTest, ThePanelRows) {
  h.open({"w0"}, std::string(R"({"playInterval":1500})"));
  auto rows = h.state->settingRows("青碧湖蓝");
  Strings titles;
  for (const auto& r : rows) titles.push_back(r.title);
  EXPECT_EQ(titles, (Strings{"显示", "发音", "句数", "重复", "间隔", "场景", "其他"}));
  Strings voice;
  for (const auto& p : row(rows, "发音")->pills) voice.push_back(p.label);
  EXPECT_EQ(voice, (Strings{"英文", "例句"}));  // nothing speaks on this desktop
  EXPECT_TRUE(row(rows, "场景")->scrollable);

  // No interval pill shows 1500; "句数" is off while sentence sounds are off.
  for (const auto& p : row(rows, "间隔")->pills) EXPECT_FALSE(p.selected) << p.label;
  EXPECT_FALSE(row(rows, "句数")->titleEnabled);
  for (const auto& p : row(rows, "句数")->pills) EXPECT_FALSE(p.enabled) << p.label;

  pill(rows, "发音", "例句")->tap();
  // Rows are a snapshot, so they are built again to see the sentence-count pills become enabled.
  // Tapping older pills still acts on the live state, as the next taps show.
  rows = h.state->settingRows("青碧湖蓝");
  EXPECT_TRUE(h.state->playSentence);
  EXPECT_TRUE(pill(rows, "句数", "1句")->selected);
  EXPECT_TRUE(pill(rows, "句数", "全部")->enabled);
  pill(rows, "句数", "全部")->tap();
  pill(rows, "重复", "3次")->tap();
  pill(rows, "间隔", "手动")->tap();
  EXPECT_EQ(h.state->playSentenceCount, -1);
  EXPECT_EQ(h.state->repeatCount, 3);
  EXPECT_EQ(h.state->playInterval, kWalkmanManualInterval);
  EXPECT_EQ(h.toasts->texts(ToastType::info), Strings{"点击屏幕或向左滑动，播放下一单词"});
  // The four taps are 例句, 全部, 3次 and 手动.
  EXPECT_EQ(h.saved.size(), 4u);  // every tap stores the settings
  EXPECT_EQ(storedConfig()["walkman"]["playSentenceCount"], -1);

  EXPECT_EQ(pill(rows, "其他", "青碧湖蓝")->label, "青碧湖蓝");
  pill(rows, "其他", "横屏")->tap();
  EXPECT_TRUE(h.state->landscape);
  // The orientation pill is labelled with the mode a tap would switch to, so it changes once the
  // page is in landscape.
  EXPECT_EQ(pill(h.state->settingRows("x"), "其他", "竖屏")->label, "竖屏");
  // This pill comes from rows built in portrait, yet tapping it returns to portrait: a tap flips
  // the current orientation rather than setting a fixed one.
  pill(rows, "其他", "横屏")->tap();
  EXPECT_FALSE(h.state->landscape);
  EXPECT_EQ(h.toasts->texts(ToastType::info).back(), "已切换到竖屏模式");
  // Index 0 is the hint shown for the manual interval, so the landscape toast is the second one.
  EXPECT_EQ(h.toasts->texts(ToastType::info).at(1), "已切换到横屏模式");
  pill(rows, "其他", "离开")->tap();
  pill(rows, "其他", "青碧湖蓝")->tap();
  EXPECT_EQ(h.leaves, 1);
  EXPECT_EQ(h.themePickers, 1);
  EXPECT_EQ(h.saved.size(), 4u);  // orientation, theme and leaving store nothing
}

}  // namespace
}  // namespace vokra

#pragma once
// The walkman: plays one word list aloud hands-free, word by word, round the list without end. It
// holds the word cache (pages of 20, neighbours prefetched 5 words ahead), the timed playback loop,
// pausing, resuming and manual jumps, the reading position, a copy of the walkman settings and the
// ambient scene. Toolkit-free; the screen redraws on `listen`.
//
// Stale work is stopped by one generation counter, `playSession`: every interrupt and every restart
// moves it on, and a play step or timer that began under another value writes nothing.

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/services/audio/tts.h"
#include "app/services/walkman_params.h"
#include "app/state/walkman/walkman_config.h"
#include "app/state/walkman/walkman_ports.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

struct User;
class WordWrapper;

// One pill of the setting panel.
struct WalkmanPill {
  std::string label;
  bool selected = false;
  bool enabled = true;
  std::function<void()> tap;
};

struct WalkmanSettingRow {
  std::string title;
  std::vector<WalkmanPill> pills;
  bool titleEnabled = true;
  bool scrollable = false;
};

class WalkmanPageState : public std::enable_shared_from_this<WalkmanPageState> {
 public:
  static constexpr int kPageSize = 20;
  static constexpr int kPrefetchWindow = 5;
  static constexpr int kMaxCountedElapsed = 2147483547;  // elapsedMs never passes 2147483647
  // A word whose sound could not be played at all (no network, and no speech here to stand in) stays
  // about as long as its sound would have taken, instead of going by in a tenth of a second.
  static constexpr int kUnplayedWordHoldMs = 1000;
  static constexpr const char* kScenePref = "walkman_scene";
  static constexpr const char* kAmbientVolumePref = "walkman_ambient_volume";
  static constexpr const char* kAmbientMutedPref = "walkman_ambient_muted";
  static constexpr double kDefaultAmbientVolume = 0.35;

  struct Deps {
    Scheduler& scheduler;
    std::shared_ptr<WalkmanSoundPort> sound;
    // The platform's speech synthesis; null where there is none (this desktop).
    SpeechSynthesizer* speech = nullptr;
    std::function<Task<std::vector<SentenceVo>>(std::shared_ptr<WordVo>)> balancedSentences;
    std::function<Task<WalkmanParams>()> resolveParams;
    std::function<Task<void>(std::optional<std::string> name, std::optional<std::string> title)> remember;
    // The cached current user, null when nobody is logged in.
    std::function<std::shared_ptr<User>()> currentUser;
    // The same, but without one the error toast "请先登录" and an exception.
    std::function<std::shared_ptr<User>()> currentUserNotNull;
    // Saves the row with change logging (and a sync request).
    std::function<Task<void>(User)> saveUser;
    std::function<std::shared_ptr<SceneVideo>(std::string asset)> makeSceneVideo;
    // True: immersive; none: the learner's full-screen preference.
    std::function<Task<void>(std::optional<bool>)> applyFullScreenMode;
    std::function<void()> showThemePicker;
    std::function<void()> leave;
  };

  static std::shared_ptr<WalkmanPageState> create(Deps deps);
  ~WalkmanPageState();

  // ---- the state (read by the screen and by tests)
  bool loaded = false;
  std::optional<WalkmanParams> params;
  std::optional<std::string> sortAlg = "ORIGINAL";
  std::map<int, std::shared_ptr<WordWrapper>> wordCache;
  std::set<int> loadingPages;
  int total = -1;
  int currentIndex = 0;
  int nextIndex = 0;
  bool showSettingPanel = false;
  std::unique_ptr<Tts> tts;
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
  int playInterval = 0;
  double sentencePlaySpeed = 1.0;
  int playSentenceCount = 1;
  bool interrupted = false;
  bool wordDone = true;
  bool playInPanel = false;
  bool paused = false;
  std::vector<SentenceVo> sentences;
  int sentenceIndex = 0;
  int elapsedMs = 0;
  bool playImmediately = true;
  bool manualSwitch = false;
  bool dataLoaded = false;
  bool landscape = false;
  int playSession = 0;
  WalkmanScene scene = WalkmanScene::none;
  std::shared_ptr<SceneVideo> sceneVideo;
  PlayerPtr ambientPlayer;
  double ambientVolume = kDefaultAmbientVolume;
  bool ambientMuted = false;
  bool customVolume = false;

  bool mounted() const { return _mounted.alive(); }
  // The word at currentIndex when cached, else null.
  std::shared_ptr<WordWrapper> currentWord() const;
  bool hasPendingTimer() const { return _timerPending; }

  // ---- life
  // Immersive mode, the speech front end and the stored scene (applied without saving).
  void initState();
  // Loads once (the route's WalkmanParams, else the remembered source) and starts the first tick.
  Task<void> start(std::any routeExtra);
  // Stops the loop, drops the scene, saves the position and gives the full-screen preference back.
  void dispose();

  // ---- words
  Task<void> loadData(std::any routeExtra);
  Task<std::shared_ptr<WordWrapper>> getWordAt(int index);
  void prefetchAround(int index);

  // ---- playback
  Task<void> playWordTick();
  Task<void> doPlayWord();
  void pausePlayback();
  Task<void> resumePlayback();
  void resetPlayState();
  Task<void> switchToNextWord();
  Task<void> switchToPreviousWord();
  void toggleSettingPanel(std::optional<bool> show = std::nullopt);
  // The panel's play button: on resumes, off pauses.
  void togglePlayInPanel();
  Task<void> saveCurrentPosition(int index, std::shared_ptr<WordWrapper> word);

  // ---- settings (stored under "walkman" of the user's study configuration)
  WalkmanConfig config() const;
  Task<void> loadConfig();
  Task<void> saveConfig();

  // ---- scenes and the ambient loop
  // 0 while muted or paused.
  double effectiveAmbientVolume() const { return ambientMuted || paused ? 0.0 : ambientVolume; }
  Task<void> selectPresetVolume(double preset);
  void toggleCustomVolume();
  void onAmbientVolumeChanged(double volume);
  Task<void> onAmbientVolumeChangeEnd(double volume);
  void toggleOrientation();

  // ---- the setting panel: rows top to bottom; "其他" shows `themeLabel` as its first pill.
  std::vector<WalkmanSettingRow> settingRows(const std::string& themeLabel);
  bool isPresetPillSelected(double preset) const;
  bool isCustomPillSelected() const;

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  friend struct WalkmanPageStateProbe;
  Task<void> _loadPage(int page);
  Task<void> _interruptPlayback();
  Task<void> _handleWordSwitch(int index);
  Task<void> _applyScene(WalkmanScene scene, bool save = true);
  Task<void> _applyAmbientVolume();
  Task<void> _setAmbientVolume(double volume);
  Task<void> _toggleAmbientMute();

  explicit WalkmanPageState(Deps deps) : _d(std::move(deps)) {}
  void rebuild();
  // The loop's one pending timer; `count` adds 100 to elapsedMs when it fires.
  void setPlayTimer(std::chrono::milliseconds delay, int session, bool count);
  Task<void> wait(std::chrono::milliseconds delay);
  int following(int index) const { return total > 0 ? (index + 1) % total : 0; }
  void changeAndSave(std::function<void()> change);

  Deps _d;
  engine::Lifetime _mount;
  engine::Lifetime::Token _mounted = _mount.token();  // alive until dispose
  bool _loadStarted = false;
  bool _timerPending = false;
  ScheduledCall _playTimer;
  engine::Signal<> _changed;
};

}  // namespace vokra

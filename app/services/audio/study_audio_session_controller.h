#pragma once
// The one owner of the app's sound output and of the microphone side of speech recognition: its
// players, the session category in force and the mode state machine idle / playback / record.
//
// Every delay and time-out goes through the Scheduler, so tests run it on a manual clock. The
// platform session, the recogniser and player creation come in through the constructor.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/audio/asr.h"
#include "app/services/audio/audio_player.h"
#include "app/services/audio/audio_session_port.h"
#include "app/services/audio/session_mutex.h"
#include "app/services/audio/audio_timing.h"
#include "app/services/study/study_config.h"
#include "engine/observable.h"

namespace vokra {

class Logger;
class FailureReporter;

enum class AudioMode { playback, record, idle };

const char* audioModeName(AudioMode mode);

inline constexpr const char* kAsrReadyHintAsset = "assets/audio/asr_ready_hint.wav";
inline constexpr const char* kCorrectAsset = "assets/audio/correct.wav";

struct AudioSessionDeps {
  Scheduler& scheduler;
  std::function<std::int64_t()> nowMs = AudioClock::appClockMs();
  // Makes a player; may throw or return null when the platform cannot.
  std::function<PlayerPtr()> playerFactory;
  AudioSessionPort& session;
  Asr& asr;
  std::function<StudyConfig()> studyConfig = [] { return StudyConfig{}; };
  // Debug console lines.
  std::function<void(std::string_view)> print;
  Logger* logger = nullptr;
  FailureReporter* reporter = nullptr;
  // The pinyin warm-up started after a configuration; empty until its owner installs it.
  std::function<void()> prewarmPinyin;
};

// The only way the controller makes players. Errors of the platform's duplicate player-id
// registration are printed and ignored; without a player the call fails.
PlayerPtr createAudioPlayer(const std::function<PlayerPtr()>& factory,
                            const std::function<void(std::string_view)>& print);

class StudyAudioSessionController {
 public:
  explicit StudyAudioSessionController(AudioSessionDeps deps);
  ~StudyAudioSessionController();
  StudyAudioSessionController(const StudyAudioSessionController&) = delete;
  StudyAudioSessionController& operator=(const StudyAudioSessionController&) = delete;

  PlayerPtr audioPlayer;
  bool keepMicWarm = false;

  AudioMode mode() const { return _mode; }
  const std::string& sessionCategory() const { return _sessionCategory; }
  bool isConfigured() const { return _isConfigured; }

  Task<void> configureSession();
  Task<bool> transitTo(AudioMode target);
  void cancelIdleTimer();
  Task<void> prewarm();

  // Playback actions and transitions first wait for this clean-up. Once it has ended (also with an
  // error, which only the waiters of that moment see) later waits pass at once.
  void setPendingCleanup(Task<void> cleanup);
  Task<void> waitForPendingCleanup();

  // Bookkeeping (also used by playback and effects).
  void watchPlayer(const PlayerPtr& player);
  void unwatchPlayer(const PlayerPtr& player);
  void markDone(const PlayerPtr& player) { _donePlayers.insert(player.get()); }
  void unmarkDone(const PlayerPtr& player) { _donePlayers.erase(player.get()); }
  void recordLoadedUrl(const PlayerPtr& player, const std::string& url) { _loadedUrls[player.get()] = url; }
  std::optional<std::string> loadedUrl(const PlayerPtr& player) const;
  std::set<std::string>& failedUrls() { return _failedUrls; }
  PlayerPtr currentWordPlayer;
  PlayerPtr makePlayer();
  void markBusyUntil(const PlayerPtr& player, std::int64_t ms) { _sfxBusyUntil[player.get()] = ms; }
  void recordAsset(const PlayerPtr& player, const std::string& asset) { _loadedAssets[player.get()] = asset; }
  bool isDone(const PlayerPtr& player) const { return _donePlayers.count(player.get()) > 0; }
  const std::vector<PlayerPtr>& watchedPlayers() const { return _watchedPlayers; }
  const std::vector<PlayerPtr>& sfxPlayers() const { return _sfxPlayers; }
  const PlayerPtr& hintPlayer() const { return _hintPlayer; }
  std::optional<std::string> loadedAsset(const PlayerPtr& player) const;
  std::optional<std::int64_t> busyUntil(const PlayerPtr& player) const;

  Task<void> cleanupEarlyExitPlayers();
  Task<void> waitForAllPlayers();
  Task<void> playAsrReadyHintSound();
  Task<void> playAsrReadyHintSoundWithCleanup();
  Task<bool> prepareSessionForPlayback();

  void logAudioState(std::string_view tag);
  void logPlayerState(std::string_view tag);

  // ---- recognition sessions (microphone keep-warm, intents, level meter) ----
  engine::Observable<double> meterLevel{0.0};
  // The study-session engine that may send intents; identified by address, named in diagnostics.
  void registerNotifier(const void* notifier, std::string name);
  Task<void> syncHardwareIntent(const void* notifier, bool answeringActive, bool inSpeakTab, AsrLanguage language,
                                std::vector<std::string> phrases, bool bypassStartDebounce = false);
  Task<void> startSession(AsrLanguage language, std::vector<std::string> phrases, bool bypassStartDebounce = false);
  Task<void> stopSession(bool release);
  void unsubscribeMeter();
  bool micReleasePending() const { return _micReleaseTimer != nullptr; }

  SessionMutex& sessionMutex() { return _sessionMutex; }
  SessionMutex& sfxMutex() { return _sfxMutex; }
  const AudioClock& scheduler() const { return _clock; }
  void print(std::string_view line) const;
  void report(const std::string& details, const std::string& scene) const;

 private:
  Task<void> loadHintAtStart();
  Task<bool> loadAssetWithin(PlayerPtr player, std::string asset, std::chrono::milliseconds limit);
  Task<void> doConfigure();
  Task<bool> doUsePlaybackCategory(bool force);
  Task<bool> doUsePlayAndRecordCategory();
  Task<void> configureCategory(bool playAndRecord, std::int64_t startedMs);
  Task<void> waitUntilQuiet(PlayerPtr player);
  Task<void> usePlaybackCategory(bool force);
  Task<void> usePlayAndRecordCategory();
  Task<bool> doTransit(AudioMode target);
  Task<void> runSteps(AudioMode to);
  std::string playerEntry(const PlayerPtr& player, bool pool) const;
  void onAsrStateChange(AsrState state);
  void subscribeMeter();
  void meterTick();
  Task<void> startInside(AsrLanguage language);
  Task<void> releaseInside(const char* line);
  Task<void> hotStopInside();
  void releaseTimerFired();

  AudioSessionDeps _deps;
  AudioClock _clock;
  PlayerPtr _hintPlayer;
  std::vector<PlayerPtr> _sfxPlayers;
  std::vector<PlayerPtr> _watchedPlayers;
  std::set<AudioPlayer*> _donePlayers;
  std::map<AudioPlayer*, std::int64_t> _sfxBusyUntil;
  std::map<AudioPlayer*, std::string> _loadedAssets;
  std::map<AudioPlayer*, std::string> _loadedUrls;
  std::set<std::string> _failedUrls;
  AudioMode _mode = AudioMode::idle;
  std::string _sessionCategory = "none";
  bool _isConfigured = false;
  std::optional<Completion<bool>> _configuring;
  Completion<bool> _pendingCleanup;
  std::shared_ptr<ScheduledCall> _micReleaseTimer;
  const void* _activeNotifier = nullptr;
  std::string _activeNotifierName;
  std::optional<std::int64_t> _lastStartAt;
  engine::Subscription _meterSubscription;
  std::shared_ptr<ScheduledCall> _meterTimer;
  double _lastMeterLevel = 0;
  std::optional<std::int64_t> _lastMeterAt;
  bool _meterJitter = false;
  std::string _stage;
  SessionMutex _sessionMutex;
  SessionMutex _transitionMutex;
  SessionMutex _categoryMutex;
  SessionMutex _sfxMutex;
};

}  // namespace vokra

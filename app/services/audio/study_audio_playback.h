#pragma once
// Word, sentence and story sounds of the audio session. A sound is found in this order: the same
// sound still loaded in the player, the download cache, a fresh download, streaming (two attempts),
// each fallback URL the same way, and finally speech of the fallback text where the platform speaks.
// Audio errors never fail a caller: they show in playbackStatus and in the error handler.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/audio/download_cache.h"
#include "app/services/audio/study_audio_session_controller.h"
#include "app/services/audio/tts.h"
#include "app/util/date_time.h"
#include "engine/observable.h"

namespace vokra {

enum class AudioFallbackType { none, accentFallback, ttsFallback, failed };

struct AudioPlaybackStatus {
  std::string fallbackText;
  AudioFallbackType fallbackType = AudioFallbackType::none;
  std::string label;
  bool operator==(const AudioPlaybackStatus&) const = default;
};

// Where the sound files of words, sentences and stories live; defaults to SoundAddresses'.
struct SoundUrls {
  std::function<std::string(const std::string& spell, std::optional<DateTime> version)> word;
  std::function<std::vector<std::string>(const std::string& spell)> wordFallbacks;
  std::function<std::string(const std::string& digest)> sentence;
  std::function<std::string(const std::string& hash)> storyCn;
  std::function<std::string(const std::string& hash)> storyEn;
  std::function<std::string()> accent;  // "us" or "uk"
  static SoundUrls fromSoundAddresses();
};

struct SoundToPlay {
  std::string spell;
  std::optional<DateTime> version;  // the word's update time
};

struct PlayOptions {
  std::optional<std::string> fallbackText;
  std::vector<std::string> fallbackUrls;
  std::chrono::milliseconds playTimeout{20000};
  std::optional<Task<bool>> preWait;
  double speed = 1.0;
};

class StudyAudioPlayback {
 public:
  using AudioErrorSink = std::function<void(std::exception_ptr error, const std::string& stack)>;
  StudyAudioPlayback(StudyAudioSessionController& controller, DownloadCache& cache, Tts& tts, SoundUrls urls,
                     AudioErrorSink audioError, Logger* logger = nullptr);

  engine::Observable<AudioPlaybackStatus> playbackStatus;

  Task<void> playWordSound(SoundToPlay word);
  Task<void> playSentenceSound(std::string digest, double speed = 1.0);
  Task<void> playWordSoundBySpell(std::string spell);
  Task<void> playWordAndSentence(SoundToPlay word, bool speakMode, bool playSentence, bool playWord,
                                 std::optional<std::string> digest);
  Task<void> playAiStoryCnSound(std::string hash);
  Task<void> playAiStoryEnSound(std::string hash);
  Task<void> playSoundByUrl(std::string url, PlayerPtr player, bool disposeAfter, PlayOptions options);
  void interruptPlayback();
  Task<void> cancelPlayback();
  void scheduleCleanupBeforeNextPlayback(Task<void> cleanup) { _c.setPendingCleanup(std::move(cleanup)); }

 private:
  Task<void> guarded(std::function<Task<void>()> action);
  Task<void> wordInside(SoundToPlay word);
  Task<void> sentenceInside(std::string digest, double speed);
  Task<void> spellInside(std::string spell);
  Task<void> bothInside(SoundToPlay word, bool playSentence, bool playWord, std::optional<std::string> digest);
  Task<void> pronounce(SoundToPlay word, PlayerPtr player, std::optional<Task<bool>> preWait);
  Task<void> sentence(std::string digest, PlayerPtr player, std::optional<Task<bool>> preWait, double speed);
  Task<bool> instantReplay(std::string url, PlayerPtr player, const PlayOptions& options, std::int64_t started);
  Task<void> playLoaded(std::string url, PlayerPtr player, const PlayOptions& options, std::int64_t started);
  Task<void> silence(PlayerPtr player, bool restoreVolume);
  Task<bool> tryLoadAudio(std::string url, PlayerPtr player, std::string recordAs);
  Task<bool> tryLoadFromCache(std::string path, std::string url, PlayerPtr player, std::string recordAs);
  Task<bool> tryLoadFromUrl(std::string url, PlayerPtr player);
  Task<void> waitForPlayCompletion(PlayerPtr player, std::chrono::milliseconds limit);
  Task<void> waitForEnd(PlayerPtr player);
  Task<void> stopCurrentWordSound();
  Task<void> disposeLater(PlayerPtr player);
  void updateStatus(AudioPlaybackStatus status);
  Task<bool> step(Task<void> task, std::chrono::milliseconds limit);

  StudyAudioSessionController& _c;
  DownloadCache& _cache;
  Tts& _tts;
  SoundUrls _urls;
  AudioErrorSink _audioError;
  Logger* _logger;
  std::shared_ptr<ScheduledCall> _statusResetTimer;
  std::uint64_t _statusSerial = 0;
};

}  // namespace vokra

#pragma once
// The session's audio: what plays by itself for a step, the microphone and speaker intent handed to
// the audio session (never over the word's own sound, never under the guide), the reward sound with
// its echo guard, the clean-up before another screen takes over, and the sound buttons' marks.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/kivo/providers/kivo_session_core.h"
#include "app/util/date_time.h"

namespace vokra {

struct KivoTestAccess;

class KivoPlayback : private KivoJob {
 public:
  static constexpr std::chrono::milliseconds kCorrectSoundGuard{800};
  static constexpr std::chrono::milliseconds kAsrCleanupLimit{1500};

  explicit KivoPlayback(KivoSessionCore& core) : KivoJob(core) {}

  // The word's pronunciation and its first sentence, as the step and the settings ask; afterwards the
  // microphone may open, but only while the same word is still shown.
  Task<void> playWordAndFirstSentence(bool forcePlayWord, bool startRecognitionWhenFinished,
                                      bool forcePlaySentence = false);
  // A sound button's action with its playing mark ("word" or "sentence") set while it runs.
  Task<void> playWithAnimation(std::function<Task<void>()> action, std::string key);
  void playWordSound();
  // Re-sends the microphone and speaker intent, unless the word's own audio is about to play.
  void handleTabChangeForAsr();
  void syncAudioHardware(bool bypassStartDebounce = false);
  // Closes the microphone if recognition runs.
  Task<void> endRecording(bool inSpeakTab, AsrLanguage language);
  void playCorrectSound(bool force = false);
  // The next playback waits for the recogniser and the audio to be cleaned up (leaving for the detail).
  void scheduleCleanupBeforeLeaving();

  // The word's own audio is about to play: the microphone stays shut until it has.
  bool wordAudioPending() const { return _wordAudioPending; }
  void setWordAudioPending(bool pending) { _wordAudioPending = pending; }
  // The guide's overlay holds the microphone while it shows.
  void setGuideShowing(bool showing);
  bool guideShowing() const { return _isGuideShowing; }
  // A new word: the reward sound may play again at once.
  void resetForWord();
  void forgetCorrectSound() { _correctSoundPlayed = false; }

 private:
  friend struct KivoTestAccess;

  std::vector<std::string> hintPhrases(AsrLanguage language) const;
  // Stops playback and recognition before another screen takes over; never longer than 1500 ms.
  Task<void> _cleanupAudioAndAsrBeforeLeaving();

  bool _wordAudioPending = false;
  bool _isGuideShowing = false;
  bool _correctSoundPlayed = false;
  std::optional<DateTime> _lastCorrectSoundAt;
};

}  // namespace vokra

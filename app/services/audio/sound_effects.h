#pragma once
// Short effect sounds on the pool of three effect players, so that effects overlap each other and
// the word on the main player. Effects never wait for the session mutex nor interrupt playback, and
// never fail their caller: an effect that cannot play is skipped with a debug line.

#include <chrono>
#include <string>

#include "app/services/audio/study_audio_session_controller.h"

namespace vokra {

class SoundEffects {
 public:
  explicit SoundEffects(StudyAudioSessionController& controller) : _c(controller) {}

  // Fire and forget.
  void playSoundEffect(std::string name, double volume, double speed = 1.0);
  void playAddSuccessSound() { playSoundEffect("bubble-pop.wav", 0.6); }
  void playStampSound() { playSoundEffect("stamp.mp3", 1.0); }
  // Complete once the effect has started.
  Task<void> playAssetSoundConcurrent(std::string name, double speed, double volume);
  Task<void> playBlockingSound(std::string name);
  Task<void> playAssetSound(std::string name, std::chrono::milliseconds timeout, double speed, double volume);

  // The pool player for an asset (none when the pool is empty); marks it busy for 1 s.
  Task<PlayerPtr> getAvailableSfxPlayer(std::string asset);

 private:
  Task<PlayerPtr> choose(std::string asset);
  Task<void> watchEnd(PlayerPtr player, std::chrono::milliseconds timeout);

  StudyAudioSessionController& _c;
};

}  // namespace vokra

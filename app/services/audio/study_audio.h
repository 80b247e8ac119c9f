#pragma once
// The process's audio session: the controller with its playback and effects sides, built on first
// use by the maker that start-up installs (app/startup/audio_wiring), never disposed.

#include <functional>
#include <memory>

#include "app/services/audio/sound_effects.h"
#include "app/services/audio/study_audio_playback.h"
#include "app/services/audio/study_audio_session_controller.h"

namespace vokra {

struct StudyAudio {
  StudyAudioSessionController& controller;
  StudyAudioPlayback& playback;
  SoundEffects& effects;

  // Throws std::logic_error when start-up installed no maker.
  static StudyAudio& instance();
  static void installMaker(std::function<StudyAudio&()> maker);
};

}  // namespace vokra

/*
 * Connects the brick game's sound ports to the audio objects by storing callbacks that hold plain
 * references. Other ports in `ports` keep what they had.
 */
#include "app/state/brick/brick_audio_ports.h"

#include "app/services/audio/sound_effects.h"
#include "app/services/audio/study_audio_playback.h"

namespace vokra {

void installBrickAudioPorts(BrickPorts& ports, StudyAudioSessionController& session, StudyAudioPlayback& playback,
                            SoundEffects& effects) {
  // The task is detached, so the game goes on while the audio warms up.
  ports.prewarm = [&session] { detach(session.prewarm()); };
  ports.interruptPlayback = [&playback] { playback.interruptPlayback(); };
  ports.playWordSoundBySpell = [&playback](const std::string& spell) { detach(playback.playWordSoundBySpell(spell)); };
  ports.playSoundEffect = [&effects](const std::string& name, double volume, double speed) {
    effects.playSoundEffect(name, volume, speed);
  };
  ports.playBlockingSound = [&effects](const std::string& name) { detach(effects.playBlockingSound(name)); };
}

}  // namespace vokra

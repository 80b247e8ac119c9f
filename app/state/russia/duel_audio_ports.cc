/*
 * Binds four duel ports to the effect pool and the speech service by reference, and detaches the
 * calls that return tasks so that the game never waits for sound.
 */
#include "app/state/russia/duel_audio_ports.h"

#include "app/services/audio/sound_effects.h"
#include "app/services/audio/tts.h"

namespace vokra {

void installDuelAudioPorts(DuelPorts& ports, SoundEffects& effects, Tts& tts) {
  ports.playSoundEffect = [&effects](const std::string& name, double volume, double speed) {
    effects.playSoundEffect(name, volume, speed);
  };
  ports.playBlockingSound = [&effects](const std::string& name) { detach(effects.playBlockingSound(name)); };
  ports.speak = [&tts](const std::string& text) { detach(tts.speak(text)); };
  ports.stopSpeech = [&tts] { detach(tts.stop()); };
}

}  // namespace vokra

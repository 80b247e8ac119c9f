#pragma once
// The undersea duel's sound ports: effects on the effect pool, speech on the game's own Tts. Nothing
// is awaited; audio errors never reach the game.

#include "app/state/russia/russia_page_state.h"

namespace vokra {

class SoundEffects;
class Tts;

// Fills the audio ports of `ports`; `effects` and `tts` outlive the game state.
void installDuelAudioPorts(DuelPorts& ports, SoundEffects& effects, Tts& tts);

}  // namespace vokra

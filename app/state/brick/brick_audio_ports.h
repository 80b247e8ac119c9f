#pragma once
// The falling-brick game's sound ports over the study audio session: words on the session's player,
// effects on the effect pool. Nothing is awaited; audio errors never reach the game.

#include "app/state/brick/brick_page_state.h"

namespace vokra {

class StudyAudioSessionController;
class StudyAudioPlayback;
class SoundEffects;

// Fills the audio ports of `ports`; the three outlive the game state.
void installBrickAudioPorts(BrickPorts& ports, StudyAudioSessionController& session, StudyAudioPlayback& playback,
                            SoundEffects& effects);

}  // namespace vokra

/*
 * Gives processing states their diagnostic names, sorts interrupted loads from other load errors
 * by their text, and derives a player's diagnostic identity from its address.
 */
#include "app/services/audio/audio_player.h"

#include <functional>

namespace vokra {

const char* processingStateName(ProcessingState state) {
  switch (state) {
    case ProcessingState::idle: return "ProcessingState.idle";
    case ProcessingState::loading: return "ProcessingState.loading";
    case ProcessingState::buffering: return "ProcessingState.buffering";
    case ProcessingState::ready: return "ProcessingState.ready";
    case ProcessingState::completed: return "ProcessingState.completed";
  }
  return "ProcessingState.idle";
}

bool isInterruptedAudioLoad(std::string_view text) {
  for (std::string_view part : {"Connection aborted", "abort", "Loading interrupted"}) {
    if (text.find(part) != std::string_view::npos) return true;
  }
  return false;
}

std::string AudioPlayer::id() const {
  // The remainder keeps the identity to at most nine digits; it stays the same while the player
  // lives but is not guaranteed unique.
  return std::to_string(std::hash<const void*>{}(this) % 1000000000u);
}

}  // namespace vokra

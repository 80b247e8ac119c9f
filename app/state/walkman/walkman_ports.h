#pragma once
// What the walkman plays through: word and sentence sounds of the shared audio session, a player for
// the ambient loop, and the scene video. Tests put fakes behind them.

#include <functional>
#include <memory>
#include <string>

#include "app/services/audio/audio_player.h"
#include "engine/async/task.h"

namespace vokra {

class StudyAudioPlayback;

class WalkmanSoundPort {
 public:
  virtual ~WalkmanSoundPort() = default;
  // Complete when the sound has been played or given up; fail when playing fails, and when no source
  // of the sound could be played at all.
  virtual Task<void> playWordSoundBySpell(std::string spell) = 0;
  virtual Task<void> playSentenceSound(std::string englishDigest, double speed) = 0;
  // Stops what plays and drops the queued sounds.
  virtual Task<void> cancelPlayback() = 0;
  // A fresh player of its own for the ambient loop; may throw.
  virtual PlayerPtr makePlayer() = 0;

  // Over the process's audio session.
  static std::shared_ptr<WalkmanSoundPort> app();
  // Over a session's playback side and its maker of players.
  static std::shared_ptr<WalkmanSoundPort> over(std::function<StudyAudioPlayback&()> playback,
                                                std::function<PlayerPtr()> makePlayer);
};

// A muted looping video behind the walkman.
class SceneVideo {
 public:
  virtual ~SceneVideo() = default;
  virtual Task<void> initialize() = 0;
  virtual Task<void> setLooping(bool looping) = 0;
  virtual Task<void> setVolume(double volume) = 0;
  virtual Task<void> play() = 0;
  virtual Task<void> dispose() = 0;

  // This desktop has no video playback: the video fails at initialisation.
  static std::shared_ptr<SceneVideo> unsupported(std::string asset);
};

}  // namespace vokra

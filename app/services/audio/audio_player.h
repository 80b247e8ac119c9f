#pragma once
// The operations the audio session needs of a sound player. The app's player over the engine's
// playbin plugin implements it; tests use a scripted fake.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

enum class ProcessingState { idle, loading, buffering, ready, completed };

const char* processingStateName(ProcessingState state);

// An interrupted load: the error text contains "Connection aborted", "abort" or "Loading
// interrupted" (case-sensitive; "abort" alone catches any text holding it).
bool isInterruptedAudioLoad(std::string_view errorText);

struct PlayerState {
  bool playing = false;
  ProcessingState processing = ProcessingState::idle;
};

class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;

  // Loads a bundled asset ("assets/audio/…").
  virtual Task<void> setAsset(std::string path) = 0;
  // Loads a network URL or a local file path.
  virtual Task<void> setUrl(std::string url, bool preload) = 0;
  // Starts playback; completes when playback ends (completed, stopped or failed).
  virtual Task<void> play() = 0;
  virtual Task<void> stop() = 0;
  virtual Task<void> seekToStart() = 0;
  virtual Task<void> setVolume(double volume) = 0;
  virtual Task<void> setSpeed(double speed) = 0;
  // Looping: the loaded sound starts again at its end, and play() completes only when stopped.
  virtual Task<void> setLooping(bool looping) = 0;
  virtual Task<void> dispose() = 0;

  virtual bool playing() const = 0;
  virtual ProcessingState processingState() const = 0;
  virtual std::chrono::milliseconds position() const = 0;
  virtual double volume() const = 0;
  virtual double speed() const = 0;
  // The listener gets the current state first, then every change.
  virtual engine::Subscription subscribeState(std::function<void(PlayerState)> listener) = 0;

  // The identity shown in diagnostics.
  std::string id() const;
  // Neither completed nor idle while playing: a sound is really going on.
  bool isActive() const {
    auto s = processingState();
    return playing() && s != ProcessingState::completed && s != ProcessingState::idle;
  }
};

using PlayerPtr = std::shared_ptr<AudioPlayer>;

}  // namespace vokra

#pragma once
// The app's player over the engine's audio player plugin (GStreamer playbin), one plugin player per
// instance. The plugin reports "prepared", "completed", "error" and playing-flag "state" events;
// this side turns them into the processing state and the state stream the audio session reads.

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "app/services/audio/audio_player.h"
#include "app/services/audio/audio_timing.h"
#include "engine/channel.h"

namespace vokra {

class ChannelAudioPlayer : public AudioPlayer {
 public:
  // `assetsDir` is the bundle's asset folder; asset names "assets/…" resolve under it.
  explicit ChannelAudioPlayer(std::string assetsDir);
  ~ChannelAudioPlayer() override;

  Task<void> setAsset(std::string path) override;
  Task<void> setUrl(std::string url, bool preload) override;
  Task<void> play() override;
  Task<void> stop() override;
  Task<void> seekToStart() override;
  Task<void> setVolume(double volume) override;
  Task<void> setSpeed(double speed) override;
  Task<void> setLooping(bool looping) override;
  Task<void> dispose() override;

  bool playing() const override { return _state.playing; }
  ProcessingState processingState() const override { return _state.processing; }
  std::chrono::milliseconds position() const override;
  double volume() const override { return _volume; }
  double speed() const override { return _speed; }
  engine::Subscription subscribeState(std::function<void(PlayerState)> listener) override;

  const std::string& playerId() const { return _id; }

 private:
  Task<engine::Json> call(std::string method, engine::Json args = engine::Json::object());
  void onEvent(const engine::Json& event);
  void setState(PlayerState state);
  void endPlay();

  std::string _assetsDir;
  std::string _id;
  bool _disposed = false;
  PlayerState _state;
  double _volume = 1.0;
  double _speed = 1.0;
  std::optional<std::chrono::steady_clock::time_point> _playingSince;
  std::chrono::milliseconds _positionAtPause{0};
  std::optional<Completion<bool>> _loading;
  std::optional<Completion<bool>> _playing;
  engine::Subscription _events;
  std::map<int, std::function<void(PlayerState)>> _listeners;
  int _nextListener = 0;
};

}  // namespace vokra

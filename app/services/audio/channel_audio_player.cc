/*
 * Drives one plugin player by sending method calls and folding the events that come back into a
 * PlayerState for the listeners. Loading and playing each wait on a Completion kept in a member,
 * which a later event or call settles. The position is not asked of the plugin but computed from a
 * steady clock, the speed and a kept offset.
 */
#include "app/services/audio/channel_audio_player.h"

#include <atomic>
#include <stdexcept>

#include "app/util/errors.h"
#include "engine/plugins/plugins.h"

namespace vokra {

namespace {
std::string nextPlayerId() {
  static std::atomic<int> counter{0};
  return "vokra-player-" + std::to_string(++counter);
}
}  // namespace

ChannelAudioPlayer::ChannelAudioPlayer(std::string assetsDir) : _assetsDir(std::move(assetsDir)), _id(nextPlayerId()) {
  _events = engine::EventChannel(engine::plugins::kAudioPlayerEvents).listen([this](const engine::Json& e) {
    // Events of other players arrive on the same channel, so those with a foreign id are dropped.
    if (e.value("playerId", std::string()) == _id) onEvent(e);
  });
  // Calls reach the plugin in the order they are made, so later calls find the player.
  detachIgnoringError("a player the plugin cannot create fails its later calls, which report it", call("create"));
}

ChannelAudioPlayer::~ChannelAudioPlayer() {
  // The event listener captures this, so it goes before the members it works on.
  _events.reset();
  if (!_disposed) {
    // Sent without call(), whose coroutine reads _id through this; here the id is copied into the
    // arguments while the object still exists.
    detachIgnoringError(
        "the player is gone; a failed dispose leaves nothing to do",
        engine::MethodChannel(engine::plugins::kAudioPlayerChannel).invokeMethod("dispose", {{"playerId", _id}}));
  }
}

Task<engine::Json> ChannelAudioPlayer::call(std::string method, engine::Json args) {
  args["playerId"] = _id;
  co_return co_await engine::MethodChannel(engine::plugins::kAudioPlayerChannel).invokeMethod(method, std::move(args));
}

void ChannelAudioPlayer::setState(PlayerState state) {
  if (state.playing && !_state.playing) _playingSince = std::chrono::steady_clock::now();
  if (!state.playing && _state.playing) {
    // Read before the start time is cleared; the other way round position() would return the old
    // offset and lose the time just played.
    _positionAtPause = position();
    _playingSince.reset();
  }
  _state = state;
  // Iterating over a copy lets a listener subscribe or unsubscribe from within its callback.
  auto listeners = _listeners;
  for (auto& [id, l] : listeners) l(state);
}

std::chrono::milliseconds ChannelAudioPlayer::position() const {
  if (!_playingSince) return _positionAtPause;
  auto played = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *_playingSince);
  // With an offset of 2000 ms, 1000 ms played since and speed 1.5, the position is 2000 + 1500 =
  // 3500 ms.
  return _positionAtPause + std::chrono::milliseconds(static_cast<long>(played.count() * _speed));
}

void ChannelAudioPlayer::endPlay() {
  if (_playing) {
    auto p = *_playing;
    // Emptied before completing, so a waiter that resumes at once and calls play() again does not
    // have its new completion cleared.
    _playing.reset();
    p.complete(true);
  }
}

void ChannelAudioPlayer::onEvent(const engine::Json& e) {
  const std::string event = e.value("event", std::string());
  if (event == "prepared") {
    // The state changes first, so the load resumes with the player already ready.
    setState({_state.playing, ProcessingState::ready});
    if (_loading) std::exchange(_loading, std::nullopt)->complete(true);
  } else if (event == "completed") {
    setState({false, ProcessingState::completed});
    endPlay();
  } else if (event == "error") {
    const std::string message = e.value("message", std::string("playback failed"));
    setState({false, ProcessingState::idle});
    if (_loading) std::exchange(_loading, std::nullopt)->fail(std::make_exception_ptr(std::runtime_error(message)));
    endPlay();
  } else if (event == "state") {
    const bool playing = e.value("playing", false);
    if (playing != _state.playing) setState({playing, _state.processing});
    // Done even when the flag was already false, so that a play() still waiting is released.
    if (!playing) endPlay();
  }
}

Task<void> ChannelAudioPlayer::setAsset(std::string path) {
  const std::string prefix = "assets/";
  // With the folder "/b", "assets/audio/x.wav" becomes "/b/audio/x.wav".
  if (path.rfind(prefix, 0) == 0) path = path.substr(prefix.size());
  co_await setUrl(_assetsDir + "/" + path, true);
}

Task<void> ChannelAudioPlayer::setUrl(std::string url, bool) {
  // A newer load replaces one under way; the older caller sees it interrupted.
  if (_loading) {
    // isInterruptedAudioLoad() matches this text, which lets the older caller tell a replaced load
    // from a broken one.
    std::exchange(_loading, std::nullopt)->fail(std::make_exception_ptr(std::runtime_error("Loading interrupted")));
  }
  endPlay();
  Completion<bool> loaded;
  // Stored before the call goes out, because "prepared" may arrive before the call returns and
  // must find the waiting load.
  _loading = loaded;
  _positionAtPause = std::chrono::milliseconds(0);
  setState({false, ProcessingState::loading});
  co_await call("setSourceUrl", {{"url", url}});
  co_await loaded.wait();
}

Task<void> ChannelAudioPlayer::play() {
  endPlay();
  Completion<bool> ended;
  _playing = ended;
  co_await call("resume");
  // A replay leaves the completed state, as isActive() would otherwise deny a sound that is going
  // on.
  setState({true, _state.processing == ProcessingState::completed ? ProcessingState::ready : _state.processing});
  co_await ended.wait();
}

Task<void> ChannelAudioPlayer::stop() {
  co_await call("stop");
  _positionAtPause = std::chrono::milliseconds(0);
  // A player that is idle stays idle, so stopping does not make it look ready.
  setState({false, _state.processing == ProcessingState::idle ? ProcessingState::idle : ProcessingState::ready});
  endPlay();
}

Task<void> ChannelAudioPlayer::seekToStart() {
  co_await call("seek", {{"positionMs", 0}});
  _positionAtPause = std::chrono::milliseconds(0);
  // Both parts of position() restart, the offset above and the time played since.
  if (_playingSince) _playingSince = std::chrono::steady_clock::now();
  if (_state.processing == ProcessingState::completed) setState({_state.playing, ProcessingState::ready});
}

Task<void> ChannelAudioPlayer::setVolume(double volume) {
  co_await call("setVolume", {{"volume", volume}});
  // Kept only after the plugin call succeeded; a failed call leaves the former value.
  _volume = volume;
}

Task<void> ChannelAudioPlayer::setSpeed(double speed) {
  co_await call("setPlaybackRate", {{"playbackRate", speed}});
  _speed = speed;
}

Task<void> ChannelAudioPlayer::setLooping(bool looping) {
  co_await call("setLooping", {{"looping", looping}});
}

Task<void> ChannelAudioPlayer::dispose() {
  // Set before the call, so the destructor does not send a second dispose.
  _disposed = true;
  endPlay();
  co_await call("dispose");
}

engine::Subscription ChannelAudioPlayer::subscribeState(std::function<void(PlayerState)> listener) {
  listener(_state);
  const int id = _nextListener++;
  _listeners[id] = std::move(listener);
  // The canceller captures this, so it must not run after the player is destroyed.
  return engine::Subscription([this, id] { _listeners.erase(id); });
}

}  // namespace vokra

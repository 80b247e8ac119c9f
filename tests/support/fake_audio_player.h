#pragma once
// A scripted player: records the calls, plays until finish() (or at once with autoComplete), and can
// be told to fail or hang a load.

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/services/audio/audio_player.h"
#include "app/services/audio/audio_timing.h"

namespace vokra::test {

class FakeAudioPlayer : public AudioPlayer {
 public:
  std::vector<std::string> calls;
  std::string failLoad;        // non-empty: loads fail with this text
  bool hangLoad = false;       // loads never complete
  bool hangStop = false;       // stop never completes
  bool ignoreStop = false;     // stop leaves the player playing (state unchanged)
  std::function<bool(const std::string&)> urlFails;  // setUrl of these fails

  Task<void> setAsset(std::string path) override { return load("asset:" + path); }
  Task<void> setUrl(std::string url, bool) override {
    if (urlFails && urlFails(url)) return fail("url:" + url);
    return load("url:" + url);
  }
  Task<void> play() override {
    calls.push_back("play");
    _ended = Completion<bool>();
    _unended.push_back(_ended);
    setState({true, ProcessingState::ready});
    Completion<bool> ended = _ended;
    co_await ended.wait();
  }
  Task<void> stop() override {
    calls.push_back("stop");
    if (hangStop) co_await _hung.wait();
    if (!ignoreStop) finish(ProcessingState::ready);
  }
  Task<void> seekToStart() override {
    calls.push_back("seek");
    _position = std::chrono::milliseconds(0);
    co_return;
  }
  Task<void> setVolume(double v) override {
    _volume = v;
    co_return;
  }
  Task<void> setSpeed(double v) override {
    _speed = v;
    co_return;
  }
  Task<void> setLooping(bool looping) override {
    calls.push_back(looping ? "loop:on" : "loop:off");
    _looping = looping;
    co_return;
  }
  bool looping() const { return _looping; }
  // A disposed player stops, as a real one does: a play still waiting ends.
  Task<void> dispose() override {
    calls.push_back("dispose");
    if (!_unended.empty()) finish(ProcessingState::idle);
    co_return;
  }
  bool playing() const override { return _state.playing; }
  ProcessingState processingState() const override { return _state.processing; }
  std::chrono::milliseconds position() const override { return _position; }
  double volume() const override { return _volume; }
  double speed() const override { return _speed; }
  engine::Subscription subscribeState(std::function<void(PlayerState)> listener) override {
    listener(_state);
    auto id = _nextListener++;
    _listeners[id] = std::move(listener);
    return engine::Subscription([this, id] { _listeners.erase(id); });
  }

  // Lets every hung load and stop go on, so none outlives the test.
  void releaseHangs() { _hung.complete(true); }

  // Ends the current sound (completed by default).
  void finish(ProcessingState state = ProcessingState::completed) {
    setState({false, state});
    // A sound started again before it ended ends with it, so that no earlier play() waits forever.
    for (auto& ended : std::exchange(_unended, {})) ended.complete(true);
  }
  void setState(PlayerState s) {
    _state = s;
    auto listeners = _listeners;
    for (auto& [id, l] : listeners) l(s);
  }
  void setPosition(std::chrono::milliseconds p) { _position = p; }
  size_t listenerCount() const { return _listeners.size(); }

 private:
  Task<void> fail(std::string what) {
    calls.push_back(what);
    setState({false, ProcessingState::idle});
    throw std::runtime_error("Source error");
    co_return;
  }
  Task<void> load(std::string what) {
    calls.push_back(what);
    if (hangLoad) co_await _hung.wait();
    if (!failLoad.empty()) throw std::runtime_error(failLoad);
    setState({false, ProcessingState::ready});
  }
  PlayerState _state;
  std::chrono::milliseconds _position{0};
  double _volume = 1.0;
  double _speed = 1.0;
  bool _looping = false;
  Completion<bool> _ended;
  std::vector<Completion<bool>> _unended;
  Completion<bool> _hung;  // what hung loads and stops wait for
  std::map<int, std::function<void(PlayerState)>> _listeners;
  int _nextListener = 0;
};

}  // namespace vokra::test

/*
 * Connects the walkman's sound and video ports to this platform. SessionSound passes calls on to
 * the shared audio session and turns a failure that shows only in the session's status into an
 * exception, which doPlayWord needs to hold an unplayed word. NoVideo fails at initialisation, so
 * a scene goes on without its picture.
 */
#include "app/state/walkman/walkman_ports.h"

#include <optional>
#include <stdexcept>

#include "app/services/audio/study_audio.h"
#include "app/util/text.h"

namespace vokra {

namespace {

class SessionSound final : public WalkmanSoundPort {
 public:
  // Takes functions, not objects: the session is looked up anew at each call and not when the port
  // is made.
  SessionSound(std::function<StudyAudioPlayback&()> playback, std::function<PlayerPtr()> makePlayer)
      : _playback(std::move(playback)), _makePlayer(std::move(makePlayer)) {}
  // The session never fails a caller: a sound it could play from no source shows only in its status,
  // as a failure for the word's text, set during the call (or left standing when the same word failed
  // just before, which sets nothing new).
  Task<void> playWordSoundBySpell(std::string spell) override {
    StudyAudioPlayback& playback = _playback();
    std::optional<AudioPlaybackStatus> seen;
    // Declared after `seen`, so it is destroyed before the variable its callback writes to.
    auto watch = playback.playbackStatus.listen([&seen](const AudioPlaybackStatus& s) { seen = s; });
    // Trimmed for the comparison with the status text: " cat " is looked for as "cat".
    const std::string shown = text::trim(spell);
    co_await playback.playWordSoundBySpell(spell);
    // Without a new status during the call, the one left standing decides.
    const AudioPlaybackStatus& last = seen ? *seen : playback.playbackStatus.get();
    // The text must match too, or the old failure of another word would count against this one.
    if (last.fallbackType == AudioFallbackType::failed && last.fallbackText == shown)
      throw std::runtime_error("单词发音无法播放: " + spell);
  }
  Task<void> playSentenceSound(std::string digest, double speed) override {
    co_await _playback().playSentenceSound(std::move(digest), speed);
  }
  Task<void> cancelPlayback() override { co_await _playback().cancelPlayback(); }
  PlayerPtr makePlayer() override { return _makePlayer(); }

 private:
  std::function<StudyAudioPlayback&()> _playback;
  std::function<PlayerPtr()> _makePlayer;
};

class NoVideo final : public SceneVideo {
 public:
  explicit NoVideo(std::string asset) : _asset(std::move(asset)) {}
  Task<void> initialize() override {
    throw std::runtime_error("此平台不支持视频播放: " + _asset);
    // Never reached, but it makes the function a coroutine, as its Task return type needs.
    co_return;
  }
  Task<void> setLooping(bool) override { co_return; }
  Task<void> setVolume(double) override { co_return; }
  Task<void> play() override { co_return; }
  Task<void> dispose() override { co_return; }

 private:
  std::string _asset;
};

}  // namespace

std::shared_ptr<WalkmanSoundPort> WalkmanSoundPort::app() {
  // The explicit return type keeps the reference; a deduced one would try to copy the playback
  // object.
  return over([]() -> StudyAudioPlayback& { return StudyAudio::instance().playback; },
              [] { return StudyAudio::instance().controller.makePlayer(); });
}

std::shared_ptr<WalkmanSoundPort> WalkmanSoundPort::over(std::function<StudyAudioPlayback&()> playback,
                                                         std::function<PlayerPtr()> makePlayer) {
  return std::make_shared<SessionSound>(std::move(playback), std::move(makePlayer));
}

std::shared_ptr<SceneVideo> SceneVideo::unsupported(std::string asset) {
  return std::make_shared<NoVideo>(std::move(asset));
}

}  // namespace vokra

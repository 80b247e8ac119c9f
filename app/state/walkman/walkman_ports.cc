#include "app/state/walkman/walkman_ports.h"

#include <stdexcept>

#include "app/services/audio/study_audio.h"

namespace vokra {

namespace {

class SessionSound final : public WalkmanSoundPort {
 public:
  Task<void> playWordSoundBySpell(std::string spell) override {
    co_await StudyAudio::instance().playback.playWordSoundBySpell(std::move(spell));
  }
  Task<void> playSentenceSound(std::string digest, double speed) override {
    co_await StudyAudio::instance().playback.playSentenceSound(std::move(digest), speed);
  }
  Task<void> cancelPlayback() override { co_await StudyAudio::instance().playback.cancelPlayback(); }
  PlayerPtr makePlayer() override { return StudyAudio::instance().controller.makePlayer(); }
};

class NoVideo final : public SceneVideo {
 public:
  explicit NoVideo(std::string asset) : _asset(std::move(asset)) {}
  Task<void> initialize() override {
    throw std::runtime_error("此平台不支持视频播放: " + _asset);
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

std::shared_ptr<WalkmanSoundPort> WalkmanSoundPort::app() { return std::make_shared<SessionSound>(); }

std::shared_ptr<SceneVideo> SceneVideo::unsupported(std::string asset) {
  return std::make_shared<NoVideo>(std::move(asset));
}

}  // namespace vokra

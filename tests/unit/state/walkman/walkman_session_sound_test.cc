// The walkman's sounds over a real playback side with a scripted player and cache: a word whose
// sound no source can play fails the walkman's call, which the session itself never does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "app/services/audio/audio_session_port.h"
#include "app/services/audio/study_audio_playback.h"
#include "app/state/walkman/walkman_ports.h"
#include "tests/support/fake_audio_player.h"
#include "tests/support/manual_scheduler.h"

namespace vokra {
namespace {

// Serves the sounds it holds; every other download fails, as without a network.
class OfflineSoundCache : public DownloadCache {
 public:
  explicit OfflineSoundCache(std::filesystem::path dir) : _dir(std::move(dir)) {}
  std::set<std::string> served;
  Task<std::optional<std::string>> lookup(std::string) override { co_return std::nullopt; }
  Task<std::string> getFile(std::string url) override {
    if (!served.count(url)) throw std::runtime_error("Couldn't connect to server");
    const auto path = (_dir / std::to_string(std::hash<std::string>{}(url))).string();
    std::ofstream(path, std::ios::binary) << std::string(4000, 'x');
    co_return path;
  }
  Task<void> remove(std::string) override { co_return; }
  Task<void> clear() override { co_return; }

 private:
  std::filesystem::path _dir;
};

class WalkmanSessionSound : public testing::Test {
 protected:
  WalkmanSessionSound()
      : dir(std::filesystem::temp_directory_path() / ("vokra_walkman_sound_" + std::to_string(::getpid()))),
        cache(dir) {
    std::filesystem::create_directories(dir);
    controller = std::make_unique<StudyAudioSessionController>(AudioSessionDeps{
        .scheduler = scheduler,
        .nowMs = scheduler.clock(),
        .playerFactory =
            [this] {
              players.push_back(std::make_shared<test::FakeAudioPlayer>());
              players.back()->urlFails = [this](const std::string& url) {
                return url.rfind("http://", 0) == 0 && !cache.served.count(url);
              };
              return players.back();
            },
        .session = session,
        .asr = asr,
        .print = [](std::string_view) {},
    });
    SoundUrls urls;
    urls.word = [](const std::string& s, std::optional<DateTime>) { return "http://s/" + s + ".mp3"; };
    urls.wordFallbacks = [](const std::string&) { return std::vector<std::string>{}; };
    urls.sentence = [](const std::string& d) { return "http://s/sentence/" + d + ".mp3"; };
    urls.storyCn = urls.storyEn = [](const std::string& h) { return "http://s/" + h + ".mp3"; };
    urls.accent = [] { return std::string("us"); };
    playback = std::make_unique<StudyAudioPlayback>(*controller, cache, tts, urls,
                                                    [](std::exception_ptr, const std::string&) {});
    sound = WalkmanSoundPort::over([this]() -> StudyAudioPlayback& { return *playback; },
                                   [this] { return controller->makePlayer(); });
    engine::startTask(controller->configureSession(), [](std::exception_ptr) {});
    scheduler.advance(5000);
  }
  ~WalkmanSessionSound() override {
    // Lets the session's delayed work (players disposed 2 s after use) run out, as the loop would.
    scheduler.advance(10'000);
    EXPECT_EQ(scheduler.pendingCalls(), 0u);
    std::filesystem::remove_all(dir);
  }

  // Plays the word to its end; the error its call ended with, empty when none.
  std::string play(const std::string& spell) {
    auto result = std::make_shared<std::optional<std::string>>();
    engine::startTask(sound->playWordSoundBySpell(spell), [result](std::exception_ptr e) {
      *result = e ? engine::describeError(e) : "";
    });
    for (int i = 0; i < 150 && !*result; ++i) {
      scheduler.advance(200);
      for (auto& p : players)
        if (p->playing()) p->finish();
    }
    return result->value_or("<still playing>");
  }

  std::filesystem::path dir;
  test::ManualScheduler scheduler;
  Asr asr{nullptr, [](const std::string&) {}, [](std::string_view) {}};
  NoAudioSession session;
  Tts tts;
  OfflineSoundCache cache;
  std::vector<std::shared_ptr<test::FakeAudioPlayer>> players;
  std::unique_ptr<StudyAudioSessionController> controller;
  std::unique_ptr<StudyAudioPlayback> playback;
  std::shared_ptr<WalkmanSoundPort> sound;
};

TEST_F(WalkmanSessionSound, AWordNoSourceCanPlayFailsTheCallAndOneThatPlaysDoesNot) {
  cache.served = {"http://s/pear.mp3"};
  struct Step {
    const char* spell;
    bool fails;
  } steps[] = {
      {"kiwi", true},
      {"kiwi", true},   // the same failure again sets the same status, and still fails
      {"pear", false},  // the failure of another word standing in the status is not this word's
      {" lime ", true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.spell);
    const std::string error = play(s.spell);
    if (s.fails)
      EXPECT_NE(error.find("单词发音无法播放"), std::string::npos) << error;
    else
      EXPECT_EQ(error, "");
  }
}

}  // namespace
}  // namespace vokra

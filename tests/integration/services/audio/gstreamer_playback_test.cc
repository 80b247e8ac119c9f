// The playback chain end to end: the app's player over the GStreamer plugin (to a fakesink), the disk
// download cache and a fake content server. Time-outs and delays run on a manual clock that moves
// only while the main loop has nothing to do, so it never runs ahead of the real player.
#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/api/http_client.h"
#include "app/services/audio/channel_audio_player.h"
#include "app/services/audio/disk_download_cache.h"
#include "app/services/audio/study_audio_playback.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/test_env.h"
#include "tests/support/wav_bytes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeAppServer;
using test::FakeReply;
using test::wavOfSize;


// Members are built in declaration order and destroyed in reverse, so the playback and the
// controller go before the server, scheduler, cache and log they refer to. Keep those two last
// when adding members.
class GstPlayback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The registrar is given this vector's address. Being static, it keeps whatever is put there
    // alive to the end of the process, past the single test and the suite.
    static std::vector<std::shared_ptr<void>> owned;
    static bool registered = false;
    // The flag keeps a second run of the suite in one process, as with a repeat option, from
    // registering the plugin twice.
    if (registered) return;
    registered = true;
    // With sync=true the fakesink follows the pipeline clock, so a sound takes its real length to
    // end instead of finishing at once. The last argument overwrites a value already in the
    // environment.
    setenv("VOKRA_AUDIO_SINK", "fakesink sync=true", 1);
    engine::PluginRegistrar registrar("test", nullptr, &owned);
    engine::plugins::registerAudioPlayerPlugin(registrar);
  }

  GstPlayback()
      : cache(dir.path() + "/audio", [this] { return http; }),
        controller(AudioSessionDeps{
            .scheduler = scheduler,
            .nowMs = scheduler.clock(),
            .playerFactory = [this] { return std::make_shared<ChannelAudioPlayer>(assets.path()); },
            .session = session,
            .asr = asr,
            .print = [this](std::string_view l) { lines.emplace_back(l); },
        }),
        playback(controller, cache, tts, urls(), [this](std::exception_ptr, const std::string&) { ++audioErrors; }) {
    // The two resident sounds the controller preloads.
    std::filesystem::create_directories(assets.path() + "/audio");
    for (const char* name : {"audio/asr_ready_hint.wav", "audio/correct.wav"}) {
      std::ofstream(assets.path() + "/" + name, std::ios::binary) << wavOfSize(1644);
    }
  }

  // Runs while the playback member is being initialised, which works because server and accent are
  // declared earlier. The lambdas copy the base string but read accent through this at call time,
  // so a test may switch the accent after construction.
  SoundUrls urls() {
    SoundUrls u;
    const std::string base = server.baseUrl() + "/sound/";
    // Just "uk" selects the British file: "plum" gives plum_uk.mp3 then, and plum_us.mp3 for any
    // other accent.
    u.word = [this, base](const std::string& spell, std::optional<DateTime>) {
      return base + spell + (accent == "uk" ? "_uk.mp3" : "_us.mp3");
    };
    // The order is the order of preference: the file without an accent first, then the other
    // accent. For "plum" under "uk" that is plum.mp3, then plum_us.mp3.
    u.wordFallbacks = [this, base](const std::string& spell) {
      return accent == "uk" ? std::vector<std::string>{base + spell + ".mp3", base + spell + "_us.mp3"}
                            : std::vector<std::string>{base + spell + ".mp3", base + spell + "_uk.mp3"};
    };
    u.sentence = [base](const std::string& d) { return base + "sentence/" + d + ".mp3"; };
    u.storyCn = u.storyEn = [base](const std::string& h) { return base + "ai_story/" + h + ".mp3"; };
    u.accent = [this] { return accent; };
    return u;
  }

  // Runs the task to its end; the manual clock moves a millisecond whenever the loop is idle.
  void drive(Task<void> task) {
    // Set when the task ends, by an exception too, and that exception is dropped here. A test that
    // expects a failure has to catch it inside its own task.
    bool done = false;
    engine::startTask(std::move(task), [&](std::exception_ptr) { done = true; });
    // The limit is in real time, so a sound that hangs fails the test even if the manual clock
    // stands still.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      // FALSE makes the iteration return at once, with false if nothing was dispatched. The sleep
      // before each step makes a manual millisecond cost at least a real one, so a 2500 ms delay
      // cannot expire in less than 2.5 real seconds here.
      if (!g_main_context_iteration(nullptr, FALSE)) {
        std::this_thread::sleep_for(1ms);
        scheduler.advance(1);
      }
    }
    ASSERT_TRUE(done) << "the sound did not end";
  }
  // Counts lines that contain the text; a line holding it twice still counts once.
  int linesWith(const std::string& text) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  size_t requestsTo(const std::string& spellFile) const { return server.requestsTo("/sound/" + spellFile).size(); }

  test::TempDir dir;
  test::TempDir assets;
  FakeAppServer server;
  std::shared_ptr<HttpClient> http = HttpClient::create({});
  test::ManualScheduler scheduler;
  NoAudioSession session;
  Asr asr{nullptr, [](const std::string&) {}, [](std::string_view) {}};
  Tts tts;
  DiskDownloadCache cache;
  std::vector<std::string> lines;
  std::string accent = "us";
  int audioErrors = 0;
  StudyAudioSessionController controller;
  StudyAudioPlayback playback;
};

TEST_F(GstPlayback, TheSameWordAgainReplaysWithoutARequest) {
  server.on("GET", "/sound/apple_us.mp3", FakeReply::bytes(wavOfSize(2444), "audio/wav"));
  drive(playback.playWordSound({"apple", std::nullopt}));
  EXPECT_EQ(controller.audioPlayer->processingState(), ProcessingState::completed);
  EXPECT_EQ(requestsTo("apple_us.mp3"), 1u);  // downloaded into the cache, played from disk
  drive(playback.playWordSound({"apple", std::nullopt}));
  EXPECT_EQ(requestsTo("apple_us.mp3"), 1u);
  // The count of one belongs to the second play; the first had to download and must not log an
  // instant replay.
  EXPECT_EQ(linesWith("⚡ [Latency-Sound] 同一音频瞬时重播命中"), 1);
  EXPECT_EQ(audioErrors, 0);
}

// Pins both sides of the size limit: 200 bytes on disk are thrown away as damaged, while the 201
// bytes fetched in their place are kept and played.
TEST_F(GstPlayback, ACachedFileOf200BytesIsEvictedAndOneOf201Plays) {
  const std::string url = server.baseUrl() + "/sound/pear_us.mp3";
  std::filesystem::create_directories(dir.path() + "/audio");
  // The file is planted under the name the cache derives from the URL, so the lookup finds it. The
  // directory is created first because an ofstream does not create one.
  std::ofstream(cache.pathFor(url), std::ios::binary) << wavOfSize(200);
  server.on("GET", "/sound/pear_us.mp3", FakeReply::bytes(wavOfSize(201), "audio/wav"));
  drive(playback.playWordSound({"pear", std::nullopt}));
  EXPECT_EQ(linesWith("⚠️ [AudioHealing] 检测到损坏/空缓存 (size=200B)，自动驱逐: " + url), 1);
  EXPECT_EQ(std::filesystem::file_size(cache.pathFor(url)), 201u);  // the fresh download replaced it
  // The player holds the word's own URL, so the repair went through a new download and not through
  // a fallback source.
  EXPECT_EQ(controller.loadedUrl(controller.audioPlayer), url);
  EXPECT_EQ(playback.playbackStatus.get().fallbackType, AudioFallbackType::none);
  EXPECT_EQ(audioErrors, 0);
}

TEST_F(GstPlayback, AUrlThatFailedEverySourceIsNeverRequestedAgain) {
  server.on("GET", "/sound/sentence/d1.mp3", FakeReply::withStatus(404));
  drive(playback.playSentenceSound("d1"));
  // The exact number of attempts is left open; what counts is that the second play adds none to
  // it.
  const auto afterFirst = requestsTo("sentence/d1.mp3");
  EXPECT_GE(afterFirst, 3u);  // the download and two streaming attempts
  EXPECT_EQ(playback.playbackStatus.get(), (AudioPlaybackStatus{"", AudioFallbackType::failed, "网络不佳"}));
  EXPECT_EQ(audioErrors, 1);  // one report of the failure
  drive(playback.playSentenceSound("d1"));
  EXPECT_EQ(requestsTo("sentence/d1.mp3"), afterFirst);
}

// The request for plum_uk.mp3 and then the one for plum.mp3 get a 404, so plum_us.mp3 is the last
// candidate and the one that plays. A fallback that works is shown in the status but is not
// reported as an error.
TEST_F(GstPlayback, AMissingBritishSoundFallsBackToTheAmericanOneForAWhile) {
  accent = "uk";
  server.on("GET", "/sound/plum_us.mp3", FakeReply::bytes(wavOfSize(1244), "audio/wav"));
  server.on("GET", "/sound/plum_uk.mp3", FakeReply::withStatus(404));
  server.on("GET", "/sound/plum.mp3", FakeReply::withStatus(404));
  drive(playback.playWordSound({"plum", std::nullopt}));
  EXPECT_EQ(playback.playbackStatus.get(), (AudioPlaybackStatus{"plum", AudioFallbackType::accentFallback, "美音"}));
  EXPECT_EQ(controller.audioPlayer->processingState(), ProcessingState::completed);
  EXPECT_EQ(audioErrors, 0);
  // The notice outlasts the sound and is cleared by a delay on the manual clock, so it is moved by
  // hand. The check shows that 2500 ms are enough, not the exact length.
  scheduler.advance(2500);
  EXPECT_EQ(playback.playbackStatus.get(), AudioPlaybackStatus{});
}

TEST_F(GstPlayback, EveryPlayerOperationReachesThePlugin) {
  ChannelAudioPlayer player(assets.path());
  std::vector<PlayerState> states;
  auto sub = player.subscribeState([&](PlayerState s) { states.push_back(s); });
  // The lambda captures nothing and takes the player as a parameter, because a coroutine's
  // parameters live in its frame while captures stay in the lambda object.
  drive([](ChannelAudioPlayer& p) -> Task<void> {
    // The file was written to audio/correct.wav under the player's root, so the leading "assets/"
    // of the name stands for that root.
    co_await p.setAsset("assets/audio/correct.wav");
    co_await p.setVolume(0.5);
    co_await p.setSpeed(2.0);
    co_await p.play();  // ends with the sound
    co_await p.seekToStart();
  }(player));
  EXPECT_EQ(player.volume(), 0.5);
  EXPECT_EQ(player.speed(), 2.0);
  EXPECT_EQ(player.position(), 0ms);
  // Seeking back after the end leaves the completed state, so the loaded sound is ready to play
  // again without a new load.
  EXPECT_EQ(player.processingState(), ProcessingState::ready);
  ASSERT_GE(states.size(), 4u);
  // Index 1, because one state is delivered before the load begins.
  EXPECT_EQ(states[1].processing, ProcessingState::loading);
  EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](PlayerState s) { return s.playing; }));
  EXPECT_TRUE(std::any_of(states.begin(), states.end(),
                          [](PlayerState s) { return s.processing == ProcessingState::completed; }));
  // A missing file fails its load.
  bool failed = false;
  // The failure is noted inside the task, since drive would swallow the exception and end
  // normally.
  drive([](ChannelAudioPlayer& p, bool& f) -> Task<void> {
    try {
      co_await p.setUrl("/nonexistent/sound.mp3", true);
    } catch (const std::exception&) {
      f = true;
    }
  }(player, failed));
  EXPECT_TRUE(failed);
  EXPECT_EQ(player.processingState(), ProcessingState::idle);
}

}  // namespace
}  // namespace vokra

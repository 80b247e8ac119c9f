// Time from a playWordSound call until the main player plays, over the real chain: the app's player
// on the GStreamer plugin (to a fakesink), the disk download cache and a loopback content server.
//   instant replay  the word just played is still loaded in the player;
//   cache hit       the sound is on disk (two words alternate, so the player never holds it);
//   download        a new URL each time, fetched from the loopback server first.
// The budget for the first two is 100 ms.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/api/http_client.h"
#include "app/services/audio/channel_audio_player.h"
#include "app/services/audio/disk_download_cache.h"
#include "app/services/audio/study_audio_playback.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "tests/support/wav_bytes.h"

namespace {

using namespace vokra;
using Clock = std::chrono::steady_clock;


struct Rig {
  httplib::Server server;
  std::thread serverThread;
  int port = 0;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vokra-audio-bench-" + std::to_string(getpid()));
  std::shared_ptr<HttpClient> http = HttpClient::create({});
  NoAudioSession session;
  Asr asr{nullptr, [](const std::string&) {}, [](std::string_view) {}};
  Tts tts;
  std::unique_ptr<DiskDownloadCache> cache;
  std::unique_ptr<StudyAudioSessionController> controller;
  std::unique_ptr<StudyAudioPlayback> playback;
  std::vector<std::shared_ptr<void>> owned;

  Rig() {
    setenv("VOKRA_AUDIO_SINK", "fakesink sync=true", 1);
    engine::PluginRegistrar registrar("bench", nullptr, &owned);
    engine::plugins::registerAudioPlayerPlugin(registrar);
    const std::string wav = test::wavOfSize(524);  // 60 ms
    server.Get(R"(/sound/.*)", [wav](const httplib::Request&, httplib::Response& r) { r.set_content(wav, "audio/wav"); });
    port = server.bind_to_any_port("127.0.0.1");
    serverThread = std::thread([this] { server.listen_after_bind(); });
    std::filesystem::create_directories(dir / "assets/audio");
    cache = std::make_unique<DiskDownloadCache>((dir / "cache").string(), [this] { return http; });
    controller = std::make_unique<StudyAudioSessionController>(AudioSessionDeps{
        .scheduler = Scheduler::mainLoop(),
        .playerFactory = [this] { return std::make_shared<ChannelAudioPlayer>((dir / "assets").string()); },
        .session = session,
        .asr = asr,
        .print = [](std::string_view) {},
    });
    SoundUrls urls;
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/sound/";
    urls.word = [base](const std::string& spell, std::optional<DateTime>) { return base + spell + "_us.mp3"; };
    urls.wordFallbacks = [](const std::string&) { return std::vector<std::string>{}; };
    urls.sentence = urls.storyCn = urls.storyEn = [base](const std::string& d) { return base + d + ".mp3"; };
    urls.accent = [] { return std::string("us"); };
    playback = std::make_unique<StudyAudioPlayback>(*controller, *cache, tts, urls,
                                                    [](std::exception_ptr, const std::string&) {});
    run(controller->configureSession());
  }
  ~Rig() {
    server.stop();
    serverThread.join();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  static void run(Task<void> task) {
    bool done = false;
    engine::startTask(std::move(task), [&](std::exception_ptr) { done = true; });
    while (!done) g_main_context_iteration(nullptr, TRUE);
  }

  // Seconds from the call until the main player plays; the sound is then played to its end.
  double timeToPlaying(const std::string& spell) {
    bool done = false;
    const auto start = Clock::now();
    engine::startTask(playback->playWordSound({spell, std::nullopt}), [&](std::exception_ptr) { done = true; });
    while (!controller->audioPlayer->playing() && !done) g_main_context_iteration(nullptr, TRUE);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    while (!done) g_main_context_iteration(nullptr, TRUE);
    return seconds;
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

void BM_InstantReplay(benchmark::State& state) {
  rig().timeToPlaying("apple");
  for (auto _ : state) state.SetIterationTime(rig().timeToPlaying("apple"));
}

void BM_CacheHit(benchmark::State& state) {
  rig().timeToPlaying("pear");
  rig().timeToPlaying("plum");
  bool pear = true;
  for (auto _ : state) {
    state.SetIterationTime(rig().timeToPlaying(pear ? "pear" : "plum"));
    pear = !pear;
  }
}

void BM_LoopbackDownload(benchmark::State& state) {
  static int serial = 0;
  for (auto _ : state) state.SetIterationTime(rig().timeToPlaying("new" + std::to_string(++serial)));
}

BENCHMARK(BM_InstantReplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_CacheHit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_LoopbackDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();

/*
 * Drives the audio, time zone, file opening, SQLite and URL plugins the way the app does, by
 * method calls over named channels. The fixture registers the plugins once per process, and its
 * call helper runs the event loop until the answer is there, so the tests read as plain sequential
 * code. Audio progress comes back separately, as events on a channel shared by the players, which
 * the tests collect in a vector while the loop runs. A test therefore subscribes first, then
 * creates a player, gives it a source, resumes it and waits for an event. The sound files are
 * generated on the spot in a temporary directory.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

#include "engine/async/runtime.h"
#include "engine/channel.h"
#include "engine/plugins/plugins.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace vokra::engine;
using namespace std::chrono_literals;

namespace {

// A mono 16-bit PCM WAV file with a sine tone.
void writeWav(const std::string& path, int ms) {
  const int rate = 16000;
  // Multiplying before dividing keeps the integer result exact: 300 ms gives 16000 * 300 / 1000 =
  // 4800 samples, hence 9600 data bytes.
  const int samples = rate * ms / 1000;
  const uint32_t dataBytes = samples * 2;
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  // The RIFF size leaves out the 8 bytes of the tag and of this field itself, so it is the
  // remaining 36 header bytes plus the data: 9636 for 300 ms.
  u32(36 + dataBytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  // Format tag 1 is uncompressed PCM, and the 1 after it is the channel count.
  u16(1);
  u16(1);
  u32(rate);
  // Bytes per second and, below, bytes per frame both follow from one channel of 2-byte samples;
  // they must change together with the channel count or the 16 bits.
  u32(rate * 2);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(dataBytes);
  // A step of 0.2 radians at 16000 samples a second is a tone of about 509 Hz, and the peak of
  // 8000 stays well inside the 16-bit range. Going through int16_t first keeps the two's
  // complement bits of the negative half waves.
  for (int i = 0; i < samples; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.2))));
}

class Plugins : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, because it has to outlive the registrars, each of which is gone at the end of its
    // loop pass.
    static std::vector<std::shared_ptr<void>> owned;
    // The suite setup runs again in the same process when the tests are repeated, and the flag
    // keeps the plugins from being registered twice.
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The same order as the runner; none of these needs a window.
    for (auto reg : {&plugins::registerAudioPlayerPlugin, &plugins::registerTimezonePlugin,
                     &plugins::registerOpenFilePlugin, &plugins::registerSqliteLoaderPlugin,
                     &plugins::registerUrlLauncherPlugin}) {
      PluginRegistrar registrar("test", nullptr, &owned);
      reg(registrar);
    }
  }
  // Blocks for at most 10 s while the loop runs. An error answer surfaces here as an exception,
  // which is what the EXPECT_THROW checks rely on; leaving out the arguments sends null.
  static Json call(const char* channel, const char* method, Json args = nullptr) {
    return runUntilComplete(MethodChannel(channel).invokeMethod(method, std::move(args)), 10s);
  }
};

TEST_F(Plugins, AudioPlayerPlaysAGeneratedFileToTheEnd) {
  test::TempDir dir;
  const auto wav = dir.file("tone.wav");
  writeWav(wav, 300);
  std::vector<Json> events;
  // Subscribed before the player exists, so that no early event is missed.
  auto sub = EventChannel(plugins::kAudioPlayerEvents).listen([&](const Json& e) { events.push_back(e); });
  auto has = [&](const char* name) {
    return std::any_of(events.begin(), events.end(), [&](const Json& e) { return e["event"] == name; });
  };

  call(plugins::kAudioPlayerChannel, "create", {{"playerId", "p1"}});
  call(plugins::kAudioPlayerChannel, "setSourceUrl", {{"playerId", "p1"}, {"url", wav}});
  call(plugins::kAudioPlayerChannel, "setVolume", {{"playerId", "p1"}, {"volume", 0.5}});
  call(plugins::kAudioPlayerChannel, "resume", {{"playerId", "p1"}});
  // Waiting for either outcome lets a failed playback end the wait at once instead of using up the
  // 10 s.
  vokra::engine::iterateUntil([&] { return has("completed") || has("error"); }, 10s);
  ASSERT_TRUE(has("completed")) << events.back().dump();
  EXPECT_FALSE(has("error"));
  const auto duration = call(plugins::kAudioPlayerChannel, "getDuration", {{"playerId", "p1"}}).get<int64_t>();
  // The reported length may be off by a tenth: 270 to 330 ms pass.
  EXPECT_NEAR(duration, 300, 30);

  // Replay at double speed after a seek back to the start.
  events.clear();
  call(plugins::kAudioPlayerChannel, "seek", {{"playerId", "p1"}, {"positionMs", 0}});
  call(plugins::kAudioPlayerChannel, "setPlaybackRate", {{"playerId", "p1"}, {"playbackRate", 2.0}});
  call(plugins::kAudioPlayerChannel, "resume", {{"playerId", "p1"}});
  vokra::engine::iterateUntil([&] { return has("completed") || has("error"); }, 10s);
  EXPECT_TRUE(has("completed"));
  call(plugins::kAudioPlayerChannel, "dispose", {{"playerId", "p1"}});
}

// A looping player starts again at the end instead of completing, until looping is turned off.
TEST_F(Plugins, AudioPlayerLoopsUntilLoopingIsTurnedOff) {
  test::TempDir dir;
  const auto wav = dir.file("loop.wav");
  writeWav(wav, 150);
  std::vector<std::string> events;
  auto sub = EventChannel(plugins::kAudioPlayerEvents).listen([&](const Json& e) {
    // The event channel carries the player's id in each event, so other players' events are kept
    // out of the counts.
    if (e["playerId"] == "loop") events.push_back(e["event"].get<std::string>());
  });
  auto count = [&](const char* name) { return std::count(events.begin(), events.end(), name); };

  call(plugins::kAudioPlayerChannel, "create", {{"playerId", "loop"}});
  call(plugins::kAudioPlayerChannel, "setSourceUrl", {{"playerId", "loop"}, {"url", wav}});
  call(plugins::kAudioPlayerChannel, "setLooping", {{"playerId", "loop"}, {"looping", true}});
  call(plugins::kAudioPlayerChannel, "resume", {{"playerId", "loop"}});
  // The second "looped" shows that the restart repeats; two passes of the 150 ms file take about
  // 300 ms.
  vokra::engine::iterateUntil([&] { return count("looped") >= 2 || count("error") > 0; }, 10s);
  EXPECT_EQ(count("completed"), 0);
  EXPECT_EQ(count("error"), 0);
  // The player is still running here: the current pass plays to its end and then reports
  // "completed" once, without another resume.
  call(plugins::kAudioPlayerChannel, "setLooping", {{"playerId", "loop"}, {"looping", false}});
  vokra::engine::iterateUntil([&] { return count("completed") > 0 || count("error") > 0; }, 10s);
  EXPECT_EQ(count("completed"), 1);
  call(plugins::kAudioPlayerChannel, "dispose", {{"playerId", "loop"}});
}

TEST_F(Plugins, AudioCallsMadeBeforeGStreamerIsUpWaitForItInOrder) {
  // ctest runs every case in a process of its own, so GStreamer starts only with the first of these
  // calls, which all go out before any is answered.
  test::TempDir dir;
  const auto wav = dir.file("early.wav");
  writeWav(wav, 100);
  const MethodChannel audio(plugins::kAudioPlayerChannel);
  std::vector<Task<Json>> calls;
  calls.push_back(audio.invokeMethod("create", {{"playerId", "early"}}));
  calls.push_back(audio.invokeMethod("setSourceUrl", {{"playerId", "early"}, {"url", wav}}));
  calls.push_back(audio.invokeMethod("getCurrentPosition", {{"playerId", "early"}}));
  calls.push_back(audio.invokeMethod("dispose", {{"playerId", "early"}}));
  // The results stand in the order of the calls, so index 2 is the position, which is 0 because
  // nothing was resumed.
  const auto results = runUntilComplete(whenAll(std::move(calls)), 10s);
  EXPECT_EQ(results[2], 0);
  // The dispose at the end of the queue has taken effect too: the id is unknown by now.
  EXPECT_THROW(call(plugins::kAudioPlayerChannel, "pause", {{"playerId", "early"}}), PlatformException);
}

TEST_F(Plugins, AudioPlayerReportsBadSourcesAndUnknownPlayers) {
  std::vector<Json> events;
  auto sub = EventChannel(plugins::kAudioPlayerEvents).listen([&](const Json& e) { events.push_back(e); });
  call(plugins::kAudioPlayerChannel, "create", {{"playerId", "bad"}});
  // The missing file does not make this call or the resume throw; the failure arrives later as an
  // "error" event that names the player.
  call(plugins::kAudioPlayerChannel, "setSourceUrl", {{"playerId", "bad"}, {"url", "/nonexistent/file.mp3"}});
  call(plugins::kAudioPlayerChannel, "resume", {{"playerId", "bad"}});
  vokra::engine::iterateUntil([&] { return !events.empty() && events.back()["event"] == "error"; }, 10s);
  EXPECT_EQ(events.back()["playerId"], "bad");
  EXPECT_THROW(call(plugins::kAudioPlayerChannel, "pause", {{"playerId", "nobody"}}), PlatformException);
  // Null arguments, with no player id at all, are answered with the same exception as an unknown
  // id.
  EXPECT_THROW(call(plugins::kAudioPlayerChannel, "pause"), PlatformException);
}

TEST_F(Plugins, SmallPluginsAnswerFromTheSystem) {
  EXPECT_EQ(call(plugins::kTimezoneChannel, "getLocalTimezone"), "Asia/Shanghai");  // TZ of the test run
  const auto zones = call(plugins::kTimezoneChannel, "getAvailableTimezones");
  EXPECT_NE(std::find(zones.begin(), zones.end(), "Europe/Berlin"), zones.end());

  // The version is compared with the SQLite library linked into the test, so no number has to be
  // kept up to date here.
  EXPECT_EQ(call(plugins::kSqliteLoaderChannel, "getLibraryVersion")["version"], sqlite3_libversion());

  // A missing file is an ordinary answer with a type, whereas the malformed URL below is an
  // exception.
  EXPECT_EQ(call(plugins::kOpenFileChannel, "open", {{"filePath", "/nonexistent/update.deb"}})["type"], "fileNotFound");
  EXPECT_THROW(call(plugins::kUrlLauncherChannel, "launch", {{"url", "not a url"}}), PlatformException);
  // Whether something can open the link depends on the machine, so just the type of the answer is
  // checked.
  EXPECT_TRUE(call(plugins::kUrlLauncherChannel, "canLaunch", {{"url", "https://example.org/"}}).is_boolean());
}

TEST_F(Plugins, ChannelsWithoutNativeSideAreMissing) {
  for (const char* channel : {"vokra/ocr", "vokra/asr_commands", "vokra/external_file", "com.vokra.ai_inference"}) {
    EXPECT_THROW(call(channel, "anything"), MissingPluginException) << channel;
  }
  // An unknown method on a registered channel looks to the caller just like a channel without a
  // handler.
  EXPECT_THROW(call(plugins::kTimezoneChannel, "noSuchMethod"), MissingPluginException);
}

}  // namespace

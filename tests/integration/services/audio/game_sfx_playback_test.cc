// The game's sound effects on the real player (GStreamer to a fakesink) with the generated files of the
// bundle: every kind loads, and a play runs its retrigger without an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/services/audio/channel_audio_player.h"
#include "app/services/audio/game_sfx.h"
#include "engine/async/run_loop.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

class GameSfxPlayback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static std::vector<std::shared_ptr<void>> owned;
    static bool registered = false;
    if (registered) return;
    registered = true;
    setenv("VOKRA_AUDIO_SINK", "fakesink sync=true", 1);
    engine::PluginRegistrar registrar("test", nullptr, &owned);
    engine::plugins::registerAudioPlayerPlugin(registrar);
  }
  bool logged(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  std::vector<std::string> lines;
  std::vector<PlayerPtr> players;
  GameSfx sfx{{
      .playerFactory =
          [this] {
            players.push_back(std::make_shared<ChannelAudioPlayer>(std::string(VOKRA_BUNDLE_DIR) + "/assets"));
            return players.back();
          },
      .print = [this](std::string_view l) { lines.emplace_back(l); },
  }};
};

TEST_F(GameSfxPlayback, TheFourGeneratedFilesLoadAndAPlayRetriggers) {
  engine::runUntilComplete(sfx.prewarm(), 30s);
  EXPECT_FALSE(logged("预加载失败")) << (lines.empty() ? "" : lines.front());
  for (SfxKind k : {SfxKind::hit, SfxKind::throwWhoosh, SfxKind::cry, SfxKind::step}) {
    SCOPED_TRACE(toString(k));
    EXPECT_TRUE(sfx.hasPlayer(k));
  }
  ASSERT_EQ(players.size(), 4u);
  sfx.play(SfxKind::hit, 1);
  EXPECT_TRUE(sfx.lastPlayedMs(SfxKind::hit));
  // The sound plays to its end on the fakesink (it is well under a second long).
  engine::iterateUntil([&] { return players[0]->processingState() == ProcessingState::completed; }, 10s);
  EXPECT_EQ(players[0]->processingState(), ProcessingState::completed);
  EXPECT_FALSE(logged("失败")) << (lines.empty() ? "" : lines.back());
}

}  // namespace
}  // namespace vokra

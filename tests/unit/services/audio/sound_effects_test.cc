/*
 * Checks how short sounds choose a player from the controller's pool and what happens when a load
 * or the pool fails. The real controller runs over fake players and a clock moved by hand. A
 * player holding the asset comes first, then a free one, then one whose busy time has passed, and
 * last the one with the earliest busy time. Tests learn the choice from the printed lines through
 * lastAllocation(), and call configure() first because it sets up the pool.
 */
#include "app/services/audio/sound_effects.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/fake_audio_player.h"
#include "tests/support/manual_scheduler.h"

namespace vokra {
namespace {

using test::FakeAudioPlayer;
using test::ManualScheduler;


class SoundEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller = std::make_unique<StudyAudioSessionController>(AudioSessionDeps{
        .scheduler = scheduler,
        .nowMs = scheduler.clock(),
        .playerFactory =
            [this] {
              // The first two players are made in any case; from the third on creation fails,
              // which leaves the pool without players.
              if (players.size() >= 2 && failPool) throw std::runtime_error("no device");
              players.push_back(std::make_shared<FakeAudioPlayer>());
              return players.back();
            },
        .session = session,
        .asr = asr,
        .print = [this](std::string_view l) { lines.emplace_back(l); },
    });
    effects = std::make_unique<SoundEffects>(*controller);
  }
  // Sounds still playing end and pending time-outs run out, so no task outlives the test's objects.
  void TearDown() override {
    for (auto& p : players) {
      p->releaseHangs();
      p->finish(ProcessingState::idle);
    }
    scheduler.advance(10 * 60 * 1000);
  }
  void configure() {
    engine::startTask(controller->configureSession(), [](std::exception_ptr) {});
    scheduler.advance(5000);
  }
  // Pool indexes differ from indexes into players, because other players are made before the pool.
  FakeAudioPlayer& pool(size_t i) { return static_cast<FakeAudioPlayer&>(*controller->sfxPlayers().at(i)); }
  // The pool index the last allocation line names, with its rule.
  std::pair<int, std::string> lastAllocation() {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      auto at = it->find("策略=");
      if (at == std::string::npos) continue;
      auto comma = it->find(", player=", at);
      // Lengths are in bytes: 策略= takes 7 in UTF-8, three for each character and one for the sign,
      // and the text before the id takes 9.
      const std::string rule = it->substr(at + 7, comma - at - 7);
      const std::string id = it->substr(comma + 9);
      for (size_t i = 0; i < controller->sfxPlayers().size(); ++i) {
        if (controller->sfxPlayers()[i]->id() == id) return {static_cast<int>(i), rule};
      }
    }
    return {-1, ""};
  }
  bool started(Task<void> task) {
    auto done = std::make_shared<bool>(false);
    // True needs an end without error before startTask returns; a task that is still waiting gives
    // false.
    engine::startTask(std::move(task), [done](std::exception_ptr e) { *done = !e; });
    return *done;
  }

  ManualScheduler scheduler;
  Asr asr{nullptr, [](const std::string&) {}, [](std::string_view) {}};
  NoAudioSession session;
  std::vector<std::string> lines;
  std::vector<std::shared_ptr<FakeAudioPlayer>> players;
  bool failPool = false;
  std::unique_ptr<StudyAudioSessionController> controller;
  std::unique_ptr<SoundEffects> effects;
};

TEST_F(SoundEffectsTest, PlayersAreChosenByTheRulesInOrder) {
  configure();
  // pool 0 holds correct.wav from the warm-up.
  struct Case {
    const char* effect;
    int expected;
    const char* rule;
  } cases[] = {
      {"correct.wav", 0, "Asset缓存命中优先"},
      {"stamp.mp3", 1, "空闲优先"},
      {"thud.mp3", 2, "空闲优先"},
      {"door.mp3", 0, "兜底(池满)"},  // all busy: the earliest busy time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.effect);
    EXPECT_TRUE(started(effects->playAssetSoundConcurrent(c.effect, 1.0, 0.5)));
    auto [index, rule] = lastAllocation();
    EXPECT_EQ(index, c.expected);
    EXPECT_EQ(rule, c.rule);
    // The pause gives each player a different busy time, so pool 0 is the earliest once all three
    // are taken.
    scheduler.advance(10);
  }
  EXPECT_EQ(std::count(pool(0).calls.begin(), pool(0).calls.end(), "stop"), 1);  // the old effect was stopped
  EXPECT_EQ(controller->loadedAsset(controller->sfxPlayers()[0]), std::string("assets/audio/door.mp3"));
  EXPECT_TRUE(pool(0).playing());
  EXPECT_DOUBLE_EQ(pool(0).volume(), 0.5);
}

TEST_F(SoundEffectsTest, AFreePlayerHoldingTheAssetWinsOverAnEarlierFreeOne) {
  configure();
  EXPECT_TRUE(started(effects->playAssetSoundConcurrent("stamp.mp3", 1.0, 1.0)));
  ASSERT_EQ(lastAllocation().first, 0);  // free pool 0 comes first
  pool(0).finish();
  EXPECT_TRUE(started(effects->playAssetSoundConcurrent("thud.mp3", 1.0, 1.0)));
  // Pool 0 has finished sounding, but its busy time is still running, so it does not count as
  // free.
  ASSERT_EQ(lastAllocation().first, 1);
  pool(1).finish();
  scheduler.advance(1500);  // every busy second over
  // Marks where the later calls begin, so that the first load of thud.mp3 is not counted.
  const auto loadsBefore = pool(1).calls.size();
  EXPECT_TRUE(started(effects->playAssetSoundConcurrent("thud.mp3", 1.0, 1.0)));
  EXPECT_EQ(lastAllocation(), (std::pair<int, std::string>{1, "Asset缓存命中优先"}));
  std::vector<std::string> after(pool(1).calls.begin() + loadsBefore, pool(1).calls.end());
  EXPECT_EQ(std::count(after.begin(), after.end(), "asset:assets/audio/thud.mp3"), 0);  // no new load
}

TEST_F(SoundEffectsTest, AnExpiredBusyPlayerComesBeforeOneBusyInTheFuture) {
  configure();
  EXPECT_TRUE(started(effects->playAssetSoundConcurrent("a.wav", 1.0, 1.0)));  // pool 0
  EXPECT_TRUE(started(effects->playAssetSoundConcurrent("b.wav", 1.0, 1.0)));  // pool 1
  scheduler.advance(1200);  // pools 0 and 1: busy time passed, still sounding
  EXPECT_TRUE(started(effects->playAssetSoundConcurrent("c.wav", 1.0, 1.0)));  // pool 2 is free
  EXPECT_EQ(lastAllocation(), (std::pair<int, std::string>{2, "空闲优先"}));
  // Pool 2 was taken just now and is busy into the future; pools 0 and 1 have both expired, and
  // the lower index wins.
  EXPECT_TRUE(started(effects->playAssetSoundConcurrent("d.wav", 1.0, 1.0)));
  EXPECT_EQ(lastAllocation(), (std::pair<int, std::string>{0, "busy过期"}));
}

TEST_F(SoundEffectsTest, BlockingSoundReturnsOnceStartedAndTheWatchMarksItDone) {
  configure();
  EXPECT_TRUE(started(effects->playBlockingSound("victory.mp3")));
  const auto& player = controller->sfxPlayers()[0];
  EXPECT_TRUE(pool(0).playing());
  EXPECT_FALSE(controller->isDone(player));
  scheduler.advance(2000);  // the watch gives up after its time-out
  // No end of the sound was reported, so it is the time-out that marks the player done.
  EXPECT_TRUE(controller->isDone(player));
}

TEST_F(SoundEffectsTest, WithoutAPoolEffectsAreSkippedQuietly) {
  failPool = true;
  configure();
  ASSERT_TRUE(controller->sfxPlayers().empty());
  bool done = false;
  engine::startTask(effects->playAssetSoundConcurrent("correct.wav", 1.0, 1.0),
                    [&done](std::exception_ptr e) { done = !e; });
  scheduler.advance(1000);  // the choice tries the warm-up again first
  EXPECT_TRUE(done);
  // players[0] lies outside the pool, and it must not step in for the missing effect player.
  EXPECT_EQ(std::count(players[0]->calls.begin(), players[0]->calls.end(), "play"), 0);
}

TEST_F(SoundEffectsTest, AFailingLoadIsSkippedWithADebugLine) {
  configure();
  pool(1).failLoad = "decode error";
  // This steers the choice to pool 1, whose load is set to fail.
  pool(0).setState({true, ProcessingState::ready});  // pool 0 busy sounding
  EXPECT_TRUE(started(effects->playAssetSoundConcurrent("x.mp3", 1.0, 1.0)));
  EXPECT_EQ(lines.back(), "🔊 [SessionController] playAssetSound 出错: x.mp3, decode error");
  // No asset is recorded after a failed load, so a later x.mp3 cannot take this player as a cache
  // hit.
  EXPECT_FALSE(controller->loadedAsset(controller->sfxPlayers()[1]).has_value());
}

}  // namespace
}  // namespace vokra

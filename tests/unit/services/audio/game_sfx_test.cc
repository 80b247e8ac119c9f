/*
 * Checks the game's sound effects: the rule of each kind, loading ahead, throttling, volume and
 * speed, and how failures are kept from the caller. The fixture's factory collects players in the
 * order in which they are made, and player() finds one by its kind's enum value, so the helpers
 * need loading order and enum order to agree. Time is the number in now, which tests set
 * themselves. Switches such as missing must be set before prewarm, because the factory reads them
 * while making a player.
 */
#include "app/services/audio/game_sfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/fake_audio_player.h"

namespace vokra {
namespace {

// The fake player that also records the speed and volume it is given, and fails the asset it is told to.
class SfxFakePlayer : public test::FakeAudioPlayer {
 public:
  std::string missing;   // an asset path ending in this fails to load
  bool failSeek = false;
  bool failPlay = false;
  Task<void> setAsset(std::string path) override {
    if (!missing.empty() && path.ends_with(missing)) {
      // The attempt is recorded before the throw, so a failed load still shows in calls.
      calls.push_back("asset:" + path);
      throw std::runtime_error("file not found: " + path);
    }
    co_await FakeAudioPlayer::setAsset(path);
  }
  // Only the call is recorded, to show its place in the order; the value is read back through
  // speed().
  Task<void> setSpeed(double v) override {
    calls.push_back("speed");
    co_await FakeAudioPlayer::setSpeed(v);
  }
  Task<void> setVolume(double v) override {
    calls.push_back("volume");
    co_await FakeAudioPlayer::setVolume(v);
  }
  Task<void> seekToStart() override {
    if (failSeek) throw std::runtime_error("seek refused");
    co_await FakeAudioPlayer::seekToStart();
  }
  Task<void> play() override {
    if (failPlay) throw std::runtime_error("no sink");
    co_await FakeAudioPlayer::play();
  }
};

class GameSfxTest : public ::testing::Test {
 protected:
  // Tests that build a new GameSfx in a loop also call this by hand, so that sounds end while that
  // round's object still exists.
  void TearDown() override {
    for (auto& p : players) {
      p->releaseHangs();
      p->finish(ProcessingState::idle);
    }
  }
  GameSfxDeps deps() {
    return {
        .playerFactory =
            [this] {
              auto p = std::make_shared<SfxFakePlayer>();
              p->missing = missing;
              // Only the first player can hang, since the vector is still empty just then.
              p->hangLoad = players.empty() && hangFirstLoad;
              players.push_back(p);
              return p;
            },
        .nowMs = [this] { return now; },
        .print = [this](std::string_view l) { lines.emplace_back(l); },
    };
  }
  // Starts the preparation; true once it has ended.
  std::shared_ptr<bool> prewarm(GameSfx& sfx) {
    // Shared with the callback because a hanging load ends after this function has returned; the
    // caller then sees the flag change.
    auto done = std::make_shared<bool>(false);
    engine::startTask(sfx.prewarm(), [done](std::exception_ptr e) {
      EXPECT_FALSE(e) << "prewarm passes no error on";
      *done = true;
    });
    return done;
  }
  SfxFakePlayer& player(SfxKind kind) { return *players.at(static_cast<size_t>(kind)); }
  int plays(SfxKind kind) {
    int n = 0;
    for (auto& c : player(kind).calls) n += c == "play";
    return n;
  }
  bool logged(const std::string& text) {
    for (auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::int64_t now = 0;
  std::string missing;
  bool hangFirstLoad = false;
  std::vector<std::shared_ptr<SfxFakePlayer>> players;
  std::vector<std::string> lines;
};

TEST(GameSfxRulesTest, KindsAndRules) {
  struct Case {
    SfxKind kind;
    const char* text;
    const char* file;
    int interval;
    double volume;
    bool jitter;
  };
  const Case cases[] = {
      {SfxKind::hit, "SfxKind.hit", "monster/hit_bonk.wav", 900, 0.42, true},
      {SfxKind::throwWhoosh, "SfxKind.throwWhoosh", "monster/throw_whoosh.wav", 1100, 0.26, true},
      {SfxKind::cry, "SfxKind.cry", "monster/cry_whimper.wav", 1400, 0.59, false},
      {SfxKind::step, "SfxKind.step", "monster/flee_step.wav", 1200, 0.23, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toString(c.kind), c.text);
    const SfxRule& r = sfxRule(c.kind);
    EXPECT_STREQ(r.file, c.file);
    EXPECT_EQ(r.minIntervalMs, c.interval);
    EXPECT_DOUBLE_EQ(r.volume, c.volume);
    EXPECT_EQ(r.pitchJitter, c.jitter);
  }
}

TEST_F(GameSfxTest, PrewarmLoadsEveryKindInOrderOnce) {
  GameSfx sfx(deps());
  EXPECT_TRUE(*prewarm(sfx));
  ASSERT_EQ(players.size(), 4u);
  const char* assets[] = {"asset:assets/audio/monster/hit_bonk.wav", "asset:assets/audio/monster/throw_whoosh.wav",
                          "asset:assets/audio/monster/cry_whimper.wav", "asset:assets/audio/monster/flee_step.wav"};
  // The single entry shows that loading ahead sets no speed or volume and plays nothing.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(players[i]->calls, std::vector<std::string>{assets[i]});
  EXPECT_TRUE(*prewarm(sfx));
  EXPECT_EQ(players.size(), 4u) << "a second prewarm makes no players";
}

TEST_F(GameSfxTest, PlaysInsideTheIntervalAreDroppedWithoutMovingTheTime) {
  struct Case {
    const char* what;
    std::int64_t second;
    int plays;
  };
  // The hit interval is 900 ms: 899 is dropped and leaves the last time at 0, while exactly 900 is
  // played and moves it to 900.
  const Case cases[] = {{"899 ms apart", 899, 1}, {"900 ms apart", 900, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // player() counts from the front, so the players of the previous round must go first.
    players.clear();
    now = 0;
    GameSfx sfx(deps());
    prewarm(sfx);
    sfx.play(SfxKind::hit, 1);
    now = c.second;
    sfx.play(SfxKind::hit, 1);
    EXPECT_EQ(plays(SfxKind::hit), c.plays);
    EXPECT_EQ(sfx.lastPlayedMs(SfxKind::hit), c.plays == 1 ? 0 : c.second);
    EXPECT_EQ(plays(SfxKind::cry), 0) << "kinds are throttled apart";
    sfx.play(SfxKind::cry, 1);
    EXPECT_EQ(plays(SfxKind::cry), 1);
    TearDown();
  }
}

TEST_F(GameSfxTest, ARetriggerSetsSpeedVolumeSeeksThenPlays) {
  GameSfx sfx(deps());
  prewarm(sfx);
  player(SfxKind::hit).calls.clear();
  sfx.play(SfxKind::hit, 0.5);
  EXPECT_EQ(player(SfxKind::hit).calls, (std::vector<std::string>{"speed", "volume", "seek", "play"}));
}

TEST_F(GameSfxTest, VolumeFollowsTheClampedIntensityAndSpeedTheJitter) {
  struct Case {
    SfxKind kind;
    double intensity;
    double volume;
  };
  // The numbers fit the rule's volume times (0.3 + 0.7 × intensity), with intensity held in 0 to
  // 1: hit at 0.5 gives 0.42 × 0.65 = 0.273, -1 gives 0.42 × 0.3 = 0.126 and 2 gives the full
  // 0.42.
  const Case cases[] = {{SfxKind::hit, 0, 0.126}, {SfxKind::hit, 2, 0.42},       {SfxKind::hit, -1, 0.126},
                        {SfxKind::hit, 0.5, 0.273}, {SfxKind::cry, 1, 0.59}, {SfxKind::throwWhoosh, 1, 0.26}};
  GameSfx sfx(deps());
  prewarm(sfx);
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.kind) + " at " + std::to_string(c.intensity));
    // Ten seconds exceed the longest interval, 1400 ms, so no case is throttled.
    now += 10'000;
    sfx.play(c.kind, c.intensity);
    EXPECT_NEAR(player(c.kind).volume(), c.volume, 1e-9);
  }
  double lo = 2, hi = 0;
  for (int i = 0; i < 1000; ++i) {
    // One second is enough for hit at 900 ms but not for cry at 1400 ms, so cry really plays every
    // other round and keeps its speed between.
    now += 1000;
    sfx.play(SfxKind::hit, 1);
    sfx.play(SfxKind::cry, 1);
    lo = std::min(lo, player(SfxKind::hit).speed());
    hi = std::max(hi, player(SfxKind::hit).speed());
    ASSERT_EQ(player(SfxKind::cry).speed(), 1.0) << "cry has no jitter";
  }
  EXPECT_GE(lo, 0.92);
  EXPECT_LE(hi, 1.08);
  // Evenly spread speeds would fall below 0.96 a quarter of the time, so 1000 plays that all miss
  // it are practically ruled out.
  EXPECT_LT(lo, 0.96) << "the speed really varies";
  EXPECT_GT(hi, 1.04);
}

TEST_F(GameSfxTest, APlayBeforePrewarmEndsIsSilentAndRecordsNoTime) {
  hangFirstLoad = true;
  GameSfx sfx(deps());
  sfx.play(SfxKind::hit, 1);  // before any prewarm
  auto done = prewarm(sfx);
  EXPECT_FALSE(*done);
  sfx.play(SfxKind::hit, 1);
  // Had a silent play stored time 0, the play after loading, also at 0, would be throttled.
  EXPECT_FALSE(sfx.lastPlayedMs(SfxKind::hit));
  // Loading is sequential: the second player is not made until the first load ends.
  EXPECT_EQ(players.size(), 1u);
  players[0]->releaseHangs();
  EXPECT_TRUE(*done);
  sfx.play(SfxKind::hit, 1);
  EXPECT_EQ(plays(SfxKind::hit), 1);
  EXPECT_EQ(sfx.lastPlayedMs(SfxKind::hit), 0);
}

TEST_F(GameSfxTest, AMissingFileSilencesOnlyItsKindAndIsNotRetried) {
  missing = "cry_whimper.wav";
  GameSfx sfx(deps());
  EXPECT_TRUE(*prewarm(sfx));
  EXPECT_TRUE(logged("🔊 [GameSfx] cry 预加载失败: file not found: assets/audio/monster/cry_whimper.wav")) << lines.size();
  EXPECT_FALSE(sfx.hasPlayer(SfxKind::cry));
  sfx.play(SfxKind::cry, 1);
  EXPECT_FALSE(sfx.lastPlayedMs(SfxKind::cry));
  for (SfxKind k : {SfxKind::hit, SfxKind::throwWhoosh, SfxKind::step}) {
    SCOPED_TRACE(toString(k));
    sfx.play(k, 1);
    EXPECT_EQ(plays(k), 1);
  }
  // The file would load now, so the unchanged count shows that prewarm makes no second attempt.
  missing.clear();
  EXPECT_TRUE(*prewarm(sfx));
  EXPECT_EQ(players.size(), 4u) << "a failed kind is not tried again";
  EXPECT_FALSE(sfx.hasPlayer(SfxKind::cry));
}

TEST_F(GameSfxTest, FailuresAreLoggedAndNeverReachTheCaller) {
  struct Case {
    const char* what;
    bool failFactory, failSeek, failPlay;
    const char* line;
  };
  const Case cases[] = {
      {"no player", true, false, false, "🔊 [GameSfx] hit 预加载失败: no audio device"},
      {"a failed seek", false, true, false, "🔊 [GameSfx] retrigger 失败: seek refused"},
      {"a failed play", false, false, true, "🔊 [GameSfx] 播放音效失败: no sink"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    players.clear();
    auto d = deps();
    // This factory bypasses the fixture's, so players stays empty and the flag loop below has
    // nothing to set.
    if (c.failFactory) d.playerFactory = []() -> PlayerPtr { throw std::runtime_error("no audio device"); };
    GameSfx sfx(d);
    EXPECT_TRUE(*prewarm(sfx));
    for (auto& p : players) {
      p->failSeek = c.failSeek;
      p->failPlay = c.failPlay;
    }
    EXPECT_NO_THROW(sfx.play(SfxKind::hit, 1));
    EXPECT_TRUE(logged(c.line));
    TearDown();
  }
}

TEST_F(GameSfxTest, DuplicatePlayerRegistrationIsIgnored) {
  auto d = deps();
  auto real = d.playerFactory;
  bool thrown = false;
  d.playerFactory = [&]() -> PlayerPtr {
    // Only the first creation fails, which is the one for hit; later calls reach the fixture's own
    // factory.
    if (!thrown) {
      thrown = true;
      throw std::runtime_error("Platform player 7 already exists");
    }
    return real();
  };
  GameSfx sfx(d);
  prewarm(sfx);
  EXPECT_TRUE(logged("already exists"));
  EXPECT_TRUE(logged("🔊 [GameSfx] hit 预加载失败")) << "an ignored registration error leaves no player";
  EXPECT_TRUE(sfx.hasPlayer(SfxKind::throwWhoosh));
}

}  // namespace
}  // namespace vokra

// Where the bridge-guard scene puts its sprites and effects: the sprite box and its feet, the monsters'
// poses, spring and draw order, the pets' poses and bob, and the fruits, coins, nuts, stars and tears.
#include "app/state/monster/bridge_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace vokra {
namespace {

constexpr double kPi = std::numbers::pi;

// Ground offset and delay keep their defaults, so the monster's ground equals its progress and it
// counts as being on the bridge.
BridgeMob mobAt(double ground, double lane = 0, double size = 1) {
  BridgeMob m;
  m.progress = ground;
  m.lane = lane;
  m.size = size;
  return m;
}

TEST(BridgeScene, SpriteBoxStandsOnItsFeet) {
  struct Case {
    const char* what;
    BridgeScreenMap map;
    double base, ground, x;
  };
  // For the first case the height is 200 × 1.11875 = 223.75 and the width 223.75 × 176 / 179 =
  // 220. The top is 700 − 214.58 = 485.42, and 0.95905 of the height below it brings the feet back
  // to 700.
  const Case cases[] = {
      {"full size", {1, 0, 0}, 200, 700, 960},
      {"scaled and shifted", {2.0 / 3, -40, 12}, 120, 300, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto box = spriteBox(c.base, c.ground, c.x, c.map);
    EXPECT_NEAR(box.height, c.base * c.map.s * 1.11875, 1e-9);
    EXPECT_NEAR(box.width, box.height * 176 / 179, 1e-9);
    EXPECT_NEAR(box.left + box.width / 2, c.map.toScreenX(c.x), 1e-9) << "centred on the unit's x";
    EXPECT_NEAR(box.top, c.map.toScreenY(c.ground) - box.height * 515 / 537, 1e-9);
    EXPECT_NEAR(box.feetX, c.map.toScreenX(c.x), 1e-9);
    EXPECT_NEAR(box.feetY, box.top + 0.95905 * box.height, 1e-9);
    EXPECT_NEAR(box.feetY, c.map.toScreenY(c.ground), 0.01 * box.height) << "the feet stand on the ground line";
  }
}

TEST(BridgeScene, MonsterBaseAndCryShake) {
  auto m = mobAt(700, 0.3, 1.05);
  EXPECT_NEAR(mobBase(m), _scaleAtGround(700) * 430 * 1.05, 1e-9);
  EXPECT_NEAR(mobDrawX(m), laneX(0.3, 700), 1e-12) << "no shake while walking";
  m.state = "cry";
  m.stateTimer = 0.5 / 19 / 4;  // a quarter of a shake
  // The sine's argument is a quarter of π here, so the shift is 3.2 × 0.707 ≈ 2.26 canvas units,
  // just above the bound checked next.
  EXPECT_NEAR(mobDrawX(m), laneX(0.3, 700) + std::sin(m.stateTimer * 2 * kPi * 19) * 3.2, 1e-9);
  EXPECT_GT(mobDrawX(m) - laneX(0.3, 700), 2.2);
  m.state = "recoil";
  EXPECT_NEAR(mobDrawX(m), laneX(0.3, 700), 1e-12) << "only crying shakes";
}

TEST(BridgeScene, WalkCyclesAndPoses) {
  const char* front[] = {"front_stand", "front_leg_r_mid", "front_leg_r_high", "front_leg_r_mid",
                         "front_stand", "front_leg_l_mid", "front_leg_l_high", "front_leg_l_mid"};
  const char* back[] = {"back_stand_a", "back_leg_mid", "back_leg_high", "back_leg_mid",
                        "back_stand_b", "back_leg_mid_mirror", "back_leg_high_mirror", "back_leg_mid_mirror"};
  // Both cycles share one frame counter; the back view uses mirrored sprites for the second half
  // of its cycle. Sampling in the middle of a frame keeps rounding at the frame edges out of the
  // result.
  for (int i = 0; i < 8; ++i) {
    const double clock = (i + 0.5) / 8.4;  // the middle of frame i, 8.4 frames a second
    EXPECT_EQ(walkFrame(clock), i);
    EXPECT_STREQ(walkPose(clock, false).asset, front[i]);
    EXPECT_STREQ(walkPose(clock, true).asset, back[i]);
  }
  EXPECT_EQ(walkFrame(0), 0);
  EXPECT_EQ(walkFrame(1 / 8.4 - 1e-6), 0);
  EXPECT_EQ(walkFrame(1 / 8.4 + 1e-6), 1);
  EXPECT_EQ(walkFrame(8 / 8.4 + 0.01), 0) << "round again after eight frames";
  // 100.3 × 8.4 = 842.52, and 842.52 modulo 8 is 2.52, so frame 2 shows.
  EXPECT_EQ(walkFrame(100.3), static_cast<int>(std::floor(std::fmod(100.3 * 8.4, 8))));

  struct Case {
    const char* state;
    const char* asset;
  };
  auto m = mobAt(400);
  // The middle of frame 2, the high step. Walking takes it from the front cycle and fleeing from
  // the back one, while recoil and crying ignore the walk clock.
  m.walkClock = 2.5 / 8.4;
  for (const Case c : {Case{"walk", "front_leg_r_high"}, Case{"flee", "back_leg_high"}, Case{"recoil", "pout"},
                       Case{"cry", "cry"}}) {
    m.state = c.state;
    EXPECT_STREQ(mobPose(m).asset, c.asset) << c.state;
    EXPECT_EQ(mobPose(m).opacity, 1);
  }
}

TEST(BridgeScene, SquashSpringsBackAfterAHit) {
  EXPECT_EQ(_easeOutElastic(-0.1), 0);
  EXPECT_EQ(_easeOutElastic(0), 0);
  EXPECT_EQ(_easeOutElastic(1), 1);
  EXPECT_EQ(_easeOutElastic(1.5), 1);
  // Worked out: 0.41 / 0.36 of a turn is 410°, whose sine is 0.766, and 0.55 / 32 × 0.766 ≈ 0.013,
  // so the value is about 1.013. Values at or outside the ends return exactly 0 or 1.
  EXPECT_NEAR(_easeOutElastic(0.5), 1 + 0.55 * std::pow(2, -5) * std::sin(0.41 * 2 * kPi / 0.36), 1e-12);
  EXPECT_GT(_easeOutElastic(0.09 + 0.09), 1) << "it overshoots";

  auto m = mobAt(400);
  m.hits = 1;
  // The spring lasts 0.62 s. After that the scale must be exactly 1, also for the 99 of a monster
  // that was never hit.
  for (double t : {0.63, 1.0, 99.0}) {
    m.sinceHit = t;
    EXPECT_EQ(mobSquash(m).sx, 1) << t;
    EXPECT_EQ(mobSquash(m).sy, 1) << t;
  }
  // The ease is 0 at the start, so the squash grows from nothing instead of jumping in on the tick
  // of the hit.
  m.sinceHit = 0;
  EXPECT_EQ(mobSquash(m).sx, 1) << "nothing yet at the very hit";

  // At a third of the spring, wider and flatter; the third hit by 1/0.6 more.
  m.sinceHit = 0.2;
  // u ≈ 0.323, so k is the ease times 0.677 × 1.35 ≈ 0.914. The factor 1 − u fades the swing out,
  // which lets the spring end at scale 1 without a step. Width gains 0.16 k while height loses 0.2
  // k, and hits before the third get 0.6 of both.
  const double u = 0.2 / 0.62;
  const double k = _easeOutElastic(u) * (1 - u) * 1.35;
  m.hits = 2;
  EXPECT_NEAR(mobSquash(m).sx, 1 + 0.16 * 0.6 * k, 1e-12);
  EXPECT_NEAR(mobSquash(m).sy, 1 - 0.2 * 0.6 * k, 1e-12);
  m.hits = 3;
  EXPECT_NEAR(mobSquash(m).sx, 1 + 0.16 * k, 1e-12);
  EXPECT_NEAR(mobSquash(m).sy, 1 - 0.2 * k, 1e-12);
  EXPECT_GT(mobSquash(m).sx, 1.05);
}

TEST(BridgeScene, PetPosesFollowTheirLastThrow) {
  struct Case {
    double since;
    const char* asset;
  };
  // Each pose includes its start and excludes its end: windup from 0 up to 0.18 s, throw from
  // there up to 0.4 s. A negative time falls back to standing.
  const Case cases[] = {{0, "ally_windup"},  {0.17, "ally_windup"}, {0.18, "ally_throw"}, {0.39, "ally_throw"},
                        {0.4, "ally_stand"}, {3, "ally_stand"},     {-0.01, "ally_stand"}, {99, "ally_stand"}};
  for (const auto& c : cases) EXPECT_STREQ(petPose(c.since).asset, c.asset) << c.since;

  // A squad that never threw stands: its last throws are at −99.
  BridgeGuardSim sim({[] { return std::int64_t{1000}; }, [] { return true; }, {}});
  // Game time is still 0, so the time since the last throw is 0 − (−99) = 99 s.
  for (double at : sim.lastThrowAt()) EXPECT_STREQ(petPose(sim.simTime() - at).asset, "ally_stand");

  for (int i = 0; i < 5; ++i)
    for (double T : {0.0, 0.3, 5.1}) {
      // Each pet is 1.3 radians ahead of the one before it, at 0.9 cycles a second. For pet 0 at
      // time 0, c = −0.022: the height drops to 0.978 while the width grows to 1.0121, so the
      // sprite widens as it sinks.
      const double c = -0.022 * std::cos(1.3 * i + 2 * kPi * 0.9 * T);
      EXPECT_NEAR(petBob(i, T).sx, 1 - 0.55 * c, 1e-12);
      EXPECT_NEAR(petBob(i, T).sy, 1 + c, 1e-12);
    }
  EXPECT_NE(petBob(0, 0).sy, petBob(1, 0).sy) << "the pets bob out of step";
}

TEST(BridgeScene, ClockSecondsRepeatEvery6Point8) {
  std::int64_t now = 0;
  BridgeGuardSim sim({[&] { return now; }, [] { return true; }, {}});
  // These jumps are far beyond the 200 ms limit, so game time does not advance; the value comes
  // from the stored clock reading. 10000 ms is 10 − 6.8 = 3.2, and 68050 ms is ten full rounds
  // plus 0.05.
  for (auto [ms, want] : {std::pair{std::int64_t{1000}, 1.0}, {6800, 0.0}, {10000, 3.2}, {68050, 0.05}}) {
    now = ms;
    sim.tick();
    EXPECT_NEAR(bridgeClockSeconds(sim), want, 1e-9) << ms;
  }
}

TEST(BridgeScene, DrawOrderFarToNearWithoutWaitingMonsters) {
  std::vector<BridgeMob> mobs = {mobAt(500, -0.5), mobAt(200), mobAt(500, 0.5), mobAt(800), mobAt(100)};
  mobs[3].delay = 0.01;  // still waiting: not on the bridge
  mobs[4].delay = 0;     // its wait just ran out
  // The result holds indexes into the list, not monsters. The grounds run 100, 200, 500, 500, and
  // index 3 is left out because it is still waiting.
  EXPECT_EQ(mobDrawOrder(mobs), (std::vector<std::size_t>{4, 1, 0, 2})) << "equal grounds in list order";
  std::swap(mobs[0], mobs[2]);
  // Swapping the two monsters at 500 changes nothing: ties go by place in the list, not by lane,
  // so overlapping sprites do not flicker.
  EXPECT_EQ(mobDrawOrder(mobs), (std::vector<std::size_t>{4, 1, 0, 2}));
  mobs[1].groundOffset = 400;  // now at 600: after both at 500
  EXPECT_EQ(mobDrawOrder(mobs), (std::vector<std::size_t>{4, 0, 2, 1}));
  EXPECT_TRUE(mobDrawOrder({}).empty());
}

TEST(BridgeScene, FruitRadius) {
  // Sized by the scale at the fruits' ground relative to the nearest scale: 12.42 × 0.818 ≈ 10.2
  // at map scale 1.
  EXPECT_NEAR(fruitRadius(1), 559.0 / 45 * (_scaleAtGround(700) / 0.52), 1e-12);
  EXPECT_NEAR(_scaleAtGround(700) / 0.52, 0.818, 1e-3);
  EXPECT_NEAR(fruitRadius(2.0 / 3), fruitRadius(1) * 2 / 3, 1e-12);
}

TEST(BridgeScene, TheAnsweredWallsCoinRisesAndFades) {
  const BridgeScreenMap map{1, 0, 0};
  for (int side : {-1, 1}) {
    const auto rest = coinOf(side, 0, 0.7, map);
    EXPECT_NEAR(rest.x, _wallCenterX(side), 1e-9);
    EXPECT_NEAR(rest.r, 17, 1e-12);
    EXPECT_NEAR(rest.y, 535 - 1.35 * 17, 1e-9) << "on its plate";
    EXPECT_EQ(rest.opacity, 1) << "no answer standing: no wall's coin flies, whatever the progress";
  }
  struct Case {
    double q, lift, r, opacity;
  };
  // Over the flight the coin rises 88, shrinks to 0.55 of its radius and fades out. Half way the
  // radius is 17 × 0.775 = 13.175, so the centre is at 535 − 17.79 − 44 ≈ 473.2; the 1.35 r term
  // shrinks along with the coin.
  for (const Case c : {Case{0, 0, 17, 1}, Case{0.5, 44, 17 * 0.775, 0.5}, Case{1, 88, 17 * 0.55, 0}}) {
    SCOPED_TRACE(c.q);
    const auto flying = coinOf(1, 1, c.q, map);
    EXPECT_NEAR(flying.r, c.r, 1e-9);
    EXPECT_NEAR(flying.y, 535 - 1.35 * c.r - c.lift, 1e-9);
    EXPECT_NEAR(flying.opacity, c.opacity, 1e-12);
    const auto other = coinOf(-1, 1, c.q, map);
    EXPECT_NEAR(other.y, 535 - 1.35 * 17, 1e-9) << "the other wall's coin stays";
    EXPECT_EQ(other.opacity, 1);
  }
  const BridgeScreenMap small{0.2, 10, 5};
  // 17 × 0.2 would be 3.4, so the lower limit of 4 applies.
  EXPECT_EQ(coinOf(-1, 0, 0, small).r, 4) << "never smaller than 4 pixels";
  EXPECT_NEAR(coinOf(1, 1, 1, {2, 0, 0}).y, 535 * 2 - 1.35 * 34 * 0.55 - 176, 1e-9) << "the lift is 88 × s";
}

TEST(BridgeScene, CoinProgressRunsOverPoint8SecondsFromTheAnswer) {
  std::int64_t now = 1000;
  // The sound callback is left empty although the squad throws during these ticks, so the sim must
  // cope with an empty one.
  BridgeGuardSim sim({[&] { return now; }, [] { return true; }, {}});
  EXPECT_EQ(coinProgress(sim), 0) << "no answer yet";
  sim.tick();
  // The first tick above only reads the clock. The 100 ms steps stay inside the 200 ms limit, and
  // 3 s leave the question's 6 s deadline well ahead.
  for (int i = 0; i < 30; ++i) {  // up to the first question
    now += 100;
    sim.tick();
  }
  ASSERT_TRUE(sim.asking());
  sim.answer(true);
  ASSERT_EQ(sim.answerSide(), 1);
  EXPECT_EQ(coinProgress(sim), 0);
  now += 100;
  sim.tick();
  now += 100;
  sim.tick();
  // Two ticks after the answer, 0.2 / 0.8 = 0.25. The ten that follow bring it to 1.2 s, where the
  // progress is held at 1.
  EXPECT_NEAR(coinProgress(sim), 0.25, 1e-9);
  for (int i = 0; i < 10; ++i) {
    now += 100;
    sim.tick();
  }
  EXPECT_EQ(coinProgress(sim), 1) << "held at the end";
}

TEST(BridgeScene, NutsShrinkAndSpinAsTheyFly) {
  const BridgeScreenMap map{1, 0, 0};
  BridgeNut nut{900, 80, 0.1, _scaleAtGround(900)};
  auto n = nutOf(nut, map);
  EXPECT_NEAR(n.d, 473.0 / 45, 1e-9) << "thrown here: full size";
  EXPECT_NEAR(n.x, nut.x(), 1e-9);
  EXPECT_NEAR(n.y, 820, 1e-9);
  EXPECT_NEAR(n.turnDegrees, 1260, 1e-9);
  nut.ground = 300;
  // The size follows the scale at the nut's ground divided by the scale where it was thrown, so a
  // nut starts at full size wherever the thrower stands.
  EXPECT_NEAR(nutOf(nut, map).d, 473.0 / 45 * _scaleAtGround(300) / _scaleAtGround(900), 1e-9);
  nut.ground = -100;
  // The plain ratio would be 0.15 / 0.511 ≈ 0.29, below the limit.
  EXPECT_NEAR(nutOf(nut, map).d, 473.0 / 45 * 0.45, 1e-9) << "never below 0.45";
  nut.throwScale = 0;  // counts as 1
  nut.ground = 920;
  // A throw scale of 0 cannot be divided by; taken as 1, it leaves the near scale of 0.52 as the
  // ratio.
  EXPECT_NEAR(nutOf(nut, map).d, 473.0 / 45 * 0.52, 1e-9);
  nut.throwScale = 0.2;
  // 0.52 / 0.2 = 2.6 is cut to 1.4 before the map's scale of 2 is applied.
  EXPECT_NEAR(nutOf(nut, {2, 0, 0}).d, 473.0 / 45 * 2 * 1.4, 1e-9) << "never above 1.4";
}

TEST(BridgeScene, StarsBurstAndEnd) {
  const BridgeScreenMap map{1, 0, 0};
  EXPECT_FALSE(starOf({100, 200, false, 0}, map)) << "not before it starts";
  EXPECT_FALSE(starOf({100, 200, false, 0.42}, map)) << "over at 0.42 s";
  EXPECT_FALSE(starOf({100, 200, true, 0.5}, map));
  EXPECT_TRUE(starOf({100, 200, false, 0.419}, map));
  EXPECT_NEAR(starEase(0), 0, 1e-12);
  EXPECT_NEAR(starEase(1), 1, 1e-12);
  EXPECT_GT(starEase(0.6), 1) << "overshoots";

  for (double age : {0.05, 0.2, 0.35}) {
    SCOPED_TRACE(age);
    const auto small = *starOf({100, 200, false, age}, map);
    const auto big = *starOf({100, 200, true, age}, map);
    EXPECT_NEAR(big.radius / small.radius, 1 / 0.6, 1e-9);
    // Growth runs 1.4 times as fast as the fade and is complete at 0.3 s. At 0.35 s, q is
    // therefore 1 and the big star's radius is 235 × 43 / 90 ≈ 112.3, while its fade is down to
    // 0.167. A small star is 0.6 of that size throughout.
    const double q = std::min(1.4 * age / 0.42, 1.0);
    EXPECT_NEAR(big.radius, (starEase(q) * 209 + 26) * 43 / 90, 1e-9);
    EXPECT_NEAR(big.fade, 1 - age / 0.42, 1e-12);
    EXPECT_EQ(big.x, 100);
    EXPECT_EQ(big.y, 200);
  }
  EXPECT_NEAR(starOf({100, 200, true, 0.3}, {2, 5, 7})->radius, 2 * starOf({100, 200, true, 0.3}, map)->radius, 1e-9);
  EXPECT_EQ(starOf({100, 200, true, 0.3}, {2, 5, 7})->x, 205);
}

TEST(BridgeScene, TearsLeaveTheEyesAndHideBehindARunner) {
  auto m = mobAt(600, 0.2);
  EXPECT_TRUE(tearDrops(m).empty()) << "a walker does not cry";
  m.state = "recoil";
  EXPECT_TRUE(tearDrops(m).empty());

  m.state = "cry";
  // Crying starts with 0.8 on its timer, so G, the time since the tears began, is 0.8 − stateTimer
  // in this state.
  m.stateTimer = 0.8;  // the first instant: G = 0, one drop at u = 0
  const double v = mobBase(m), X = m.x(), g = m.ground();
  auto drops = tearDrops(m);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_NEAR(drops[0].x, X - 0.1 * v, 1e-9) << "m = 0 is on the left";
  EXPECT_NEAR(drops[0].y, g - 0.62 * v, 1e-9) << "at eye height";
  EXPECT_NEAR(drops[0].opacity, 0.9, 1e-12);

  m.stateTimer = 0.8 - 0.5;  // G = 0.5: drops m = 0 … 5 with u = 0.5 − 0.09 m
  drops = tearDrops(m);
  // One drop leaves every 0.09 s, to the left and right in turn. At G = 0.5 drop 5 has u = 0.05,
  // while drop 6 would have −0.04 and has not started. Drop 0, at u = 0.5, has already fallen 0.2
  // v below the eyes.
  ASSERT_EQ(drops.size(), 6u);
  for (std::size_t i = 0; i < drops.size(); ++i) {
    const double u = 0.5 - 0.09 * static_cast<double>(i);
    const double side = i % 2 ? 1 : -1;
    EXPECT_NEAR(drops[i].x, X + side * v * (0.1 + 1.9 * u), 1e-9) << i;
    EXPECT_NEAR(drops[i].y, g - 0.62 * v - (1.2 * u - 3.2 * u * u) * v, 1e-9) << i;
    EXPECT_NEAR(drops[i].opacity, 0.9 * (1 - u / 0.7), 1e-9) << i;
  }

  // Running away (G = 1.4): u runs 0.05 … 0.59 for m = 9 … 15; those over the body are hidden.
  m.state = "flee";
  m.stateTimer = 0;
  drops = tearDrops(m);
  int inRange = 0, hidden = 0;
  // Counts the expected drops independently of tearDrops. 30 is more than enough, because u turns
  // negative from k = 16 on.
  for (int k = 0; k < 30; ++k) {
    const double u = 1.4 - 0.09 * k;
    if (u < 0 || u > 0.65) continue;
    ++inRange;
    const double side = k % 2 ? 1 : -1;
    const double x = X + side * v * (0.1 + 1.9 * u), y = g - 0.62 * v - (1.2 * u - 3.2 * u * u) * v;
    // The body is an ellipse centred half way up, with half axes of 0.42 v and 0.52 v. Drops 14 (u
    // = 0.14, sum 0.95) and 15 (u = 0.05, sum 0.33) fall inside it and are hidden, which leaves
    // five of the seven. A crying monster faces the viewer, so the six drops above were all kept.
    const double ex = (x - X) / (0.42 * v), ey = (y - (g - 0.5 * v)) / (0.52 * v);
    if (ex * ex + ey * ey < 1) ++hidden;
  }
  EXPECT_EQ(inRange, 7);
  EXPECT_GT(hidden, 0) << "the first drops of the run are behind the body";
  EXPECT_EQ(static_cast<int>(drops.size()), inRange - hidden);
  for (const auto& d : drops) {
    const double ex = (d.x - X) / (0.42 * v), ey = (d.y - (g - 0.5 * v)) / (0.52 * v);
    EXPECT_GE(ex * ex + ey * ey, 1);
  }
}

}  // namespace
}  // namespace vokra

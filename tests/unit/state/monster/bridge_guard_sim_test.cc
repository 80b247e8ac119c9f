// The bridge-guard game stepped by a fake millisecond clock: the canvas geometry, the tick's gating,
// the squad, throwing, nuts against walls and monsters, the monsters' walk, and the question cycle.
#include "app/state/monster/bridge_guard_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vokra {
namespace {

// Pins the canvas functions at their ends, between them and past them. The scale is 0.15 at ground
// 60 and 0.52 at 920; 490 lies midway and gives the midway value 0.335. Grounds outside the range
// keep the end value, so callers need no clamp of their own.
TEST(BridgeGuardGeometry, CanvasFunctions) {
  struct Case {
    const char* what;
    double got, want;
  };
  // The walls mirror each other about the canvas centre 960: 960 − 288.512 and 1631.488 − 960 are
  // both 671.488. A lane is a share of the deck's half width at that ground, so lane −1 at ground
  // 0 is 960 − 192 = 768.
  const Case cases[] = {
      {"deck half at the far end", _bridgeHalf(0), 192},
      {"deck half at the near end", _bridgeHalf(1080), 729.6},
      {"deck half beyond the canvas keeps its end value", _bridgeHalf(1500), 729.6},
      {"deck half above the canvas", _bridgeHalf(-50), 192},
      {"scale far", _scaleAtGround(60), 0.15},
      {"scale beyond the far end", _scaleAtGround(-100), 0.15},
      {"scale half way", _scaleAtGround(490), 0.335},
      {"scale near", _scaleAtGround(920), 0.52},
      {"scale beyond near", _scaleAtGround(1100), 0.52},
      {"left wall", _wallCenterX(-1), 288.512},
      {"right wall", _wallCenterX(1), 1631.488},
      {"lane -1 is the deck's left edge", laneX(-1, 0), 768},
      {"fruit at lane 0.31", BridgeFruit{0.31}.x(), 0.31 * _bridgeHalf(700) + 960},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.got, c.want, 1e-9);
  }
  BridgeMob mob;
  // Nearness is the share of the way from ground 40 to ground 730, held within 0 and 1: (385 − 40)
  // / 690 = 0.5. The same figure is later expected as the intensity of the hit and cry sounds.
  for (auto [ground, nearness] : {std::pair{40.0, 0.0}, {385.0, 0.5}, {730.0, 1.0}, {900.0, 1.0}, {-20.0, 0.0}}) {
    mob.progress = ground;
    EXPECT_NEAR(_nearnessOfMob(mob), nearness, 1e-9) << ground;
  }
}

TEST(BridgeGuardGeometry, ScreenMappingCoversAndCentres) {
  struct Case {
    double w, h, s, ox, oy;
  };
  // The larger of w / 1920 and h / 1080 becomes the scale, so the canvas covers the area and the
  // surplus is split evenly over two sides. For 3840 x 1000 the ratios are 2 and 0.926; scale 2
  // makes the canvas 2160 high, and oy = (1000 − 2160) / 2 = −580.
  const Case cases[] = {
      {1920, 1080, 1, 0, 0},
      {1280, 720, 2.0 / 3, 0, 0},
      {1000, 1080, 1, -460, 0},       // too narrow: cropped left and right
      {1920, 600, 1, 0, -240},        // too low: width rules, cropped top and bottom
      {3840, 1000, 2, 0, -580},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const auto m = BridgeScreenMap::forArea(c.w, c.h);
    EXPECT_NEAR(m.s, c.s, 1e-9);
    EXPECT_NEAR(m.ox, c.ox, 1e-9);
    EXPECT_NEAR(m.oy, c.oy, 1e-9);
    EXPECT_NEAR(m.toScreenX(960), c.w / 2, 1e-9);
    EXPECT_NEAR(m.toScreenY(540), c.h / 2, 1e-9);
  }
}

TEST(BridgeGuardGeometry, StartTableAndFormation) {
  const auto mobs = bridgeStartMobs();
  ASSERT_EQ(mobs.size(), 16u);
  EXPECT_DOUBLE_EQ(mobs[0].delay, 0);
  // Delays are written as shares of 15 seconds, so the ninth monster shows after 0.44 × 15 = 6.6
  // s.
  EXPECT_DOUBLE_EQ(mobs[8].delay, 0.44 * 15);
  EXPECT_DOUBLE_EQ(mobs[15].delay, 0.91 * 15);
  EXPECT_DOUBLE_EQ(mobs[6].lane, 0.22);
  EXPECT_DOUBLE_EQ(mobs[6].groundOffset, 100);
  EXPECT_DOUBLE_EQ(mobs[6].size, 1.06);
  // A sinceHit of 99 puts the last hit far in the past, so a monster that was never struck starts
  // without any squash.
  for (const auto& m : mobs) {
    EXPECT_EQ(m.progress, 40);
    EXPECT_EQ(m.state, "walk");
    EXPECT_EQ(m.hits, 0);
    EXPECT_EQ(m.sinceHit, 99);
  }
  const auto fruits = bridgeStartFruits();
  ASSERT_EQ(fruits.size(), 5u);
  EXPECT_DOUBLE_EQ(fruits[0].lane, -0.62);
  EXPECT_DOUBLE_EQ(fruits[4].lane, 0.62);

  // The squad's x is a share of the canvas width measured from the centre: member 0 stands at
  // (−0.034 + 0.1) × 1920 + 960 = 1086.72. Members 2 to 4 stand beyond ground 920, where the scale
  // stays 0.52, so their heights differ only by their size factor.
  const auto squad = _squadMembers(0.1, -20);
  const double wantGround[] = {872, 880, 950, 958, 944};
  const double wantDx[] = {-0.034, 0.034, -0.055, 0, 0.055};
  const double wantSize[] = {0.97, 1.03, 1.04, 0.98, 1.06};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(squad[i].ground, wantGround[i], 1e-9);
    EXPECT_NEAR(squad[i].x, (wantDx[i] + 0.1) * 1920 + 960, 1e-9);
    EXPECT_NEAR(squad[i].h, _scaleAtGround(wantGround[i]) * 430 * 0.55 * wantSize[i], 1e-9);
    EXPECT_EQ(squad[i].row, i < 2 ? 0 : 1);
  }
  EXPECT_STREQ(bridgeQuestions()[0].word, "bridge");
  EXPECT_STREQ(bridgeQuestions()[4].decoy, "quite");
  EXPECT_STREQ(bridgeQuestions()[2].meaning, "勇敢的");
}

struct Played {
  SfxKind kind;
  double intensity;
};

// The sim's callbacks capture this and read now, wordOnRight and played. Those members are
// declared after sim and so are initialised later, which means that no callback may run while sim
// is being constructed.
class BridgeGuardSimTest : public ::testing::Test {
 protected:
  BridgeGuardSim sim{{[this] { return now; }, [this] { return wordOnRight; },
                      [this](SfxKind k, double i) { played.push_back({k, i}); }}};
  std::int64_t now = 5000;
  bool wordOnRight = true;
  std::vector<Played> played;

  // Takes the first tick, which only reads the clock.
  void SetUp() override { ASSERT_FALSE(sim.tick()); }
  // Moves the clock first and then ticks, so the clock has moved even when the tick refuses the
  // step. The result tells whether game time advanced.
  bool step(int ms) {
    now += ms;
    return sim.tick();
  }
  // Rounds to whole steps: run(3, 7) takes 429 steps, which is 3.003 s. A failed ASSERT leaves
  // only this helper, not the test that called it, and a step outside 1 to 200 ms fails here
  // because the tick refuses it.
  void run(double seconds, int ms = 20) {
    for (int t = 0; t < std::lround(seconds * 1000 / ms); ++t) ASSERT_TRUE(step(ms));
  }
  // Counts since played was last cleared; resetSim does not clear it.
  int count(SfxKind kind) const {
    int n = 0;
    for (const auto& p : played) n += p.kind == kind;
    return n;
  }
  // A nut that, after one 20 ms step, is at the monster's x and `up` above its ground.
  static BridgeNut nutOnto(const BridgeMob& mob, double up) {
    // Nuts fly towards smaller grounds at 420 units a second, so one 20 ms step covers 8.4.
    // Starting that much nearer brings the nut to the monster's own ground, and there an equal
    // lane means an equal x. This holds for a step of exactly 20 ms only.
    return {mob.ground() + 420 * 0.02, up, mob.lane, 0.3};
  }
  // The 5 s timer outlasts the single steps taken with a crying or fleeing monster, so the state
  // cannot run out in the middle of a check.
  static BridgeMob standingMob(double lane, double ground, std::string state = "walk") {
    BridgeMob m;
    m.lane = lane;
    m.progress = ground;
    m.state = std::move(state);
    m.stateTimer = 5;
    return m;
  }
};

TEST_F(BridgeGuardSimTest, OnlyStepsOfOneTo200MsAdvance) {
  struct Case {
    const char* what;
    std::int64_t advance;
    bool advances;
  };
  // Order matters, because each case is measured from the clock reading that the one before it
  // left behind.
  const Case cases[] = {
      {"a normal frame", 16, true},     {"no time", 0, false},       {"the longest step", 200, true},
      {"a pause of 250 ms", 250, false}, {"measured from the pause", 30, true}, {"a clock going back", -40, false},
      {"measured from the earlier reading", 10, true},
  };
  double simTime = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(step(static_cast<int>(c.advance)), c.advances);
    if (c.advances) simTime += c.advance / 1000.0;
    EXPECT_NEAR(sim.simTime(), simTime, 1e-9);
    // A refused step must still store the reading. If the 250 ms pause were not stored, the next
    // 30 ms would count as 280 ms and be refused too, and play would never resume.
    EXPECT_EQ(sim.lastTickMs(), now);
  }
  // The accepted steps add up to 16 + 200 + 30 + 10 = 256 ms; the refused ones bring no throw
  // nearer.
  EXPECT_EQ(sim.throwCount(), 1) << "0.256 s of play at level 0";
}

TEST_F(BridgeGuardSimTest, SquadFollowsTheStickWithinItsBounds) {
  sim.setJoystick(1, 0);
  // Full stick moves 520 canvas units a second, which is 520 / 1920 ≈ 0.271 of the width after
  // these 50 steps. Another second would reach 0.54, so the next run shows the stop at 0.34.
  run(50 * 0.02);
  EXPECT_NEAR(sim.squadX(), 520.0 / 1920, 1e-9);
  EXPECT_EQ(sim.squadY(), 0);
  run(1);
  EXPECT_DOUBLE_EQ(sim.squadX(), 0.34);
  // Each axis is limited by itself: y runs into its −170 end while x still moves the full 0.6 ×
  // 520 / 1920 = 0.1625.
  sim.setJoystick(-0.6, -0.8);
  run(1);
  EXPECT_NEAR(sim.squadX(), 0.34 - 0.6 * 520 / 1920, 1e-9);
  EXPECT_DOUBLE_EQ(sim.squadY(), -170);
  sim.setJoystick(0, 1);
  run(1);
  EXPECT_DOUBLE_EQ(sim.squadY(), 0) << "never below the start line";
  const double x = sim.squadX();
  sim.setJoystick(0, 0);
  // With the stick at rest the position must not drift at all, hence the exact comparisons, here
  // with uneven 7 ms steps.
  run(3, 7);
  EXPECT_EQ(sim.squadX(), x);
  EXPECT_EQ(sim.squadY(), 0);
}

TEST_F(BridgeGuardSimTest, ThrowsOneNutPerIntervalAndNeverTwoInATick) {
  // 63 steps of 16 ms make 1.008 s, time for five throws at level 0.
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(step(16));
  EXPECT_EQ(sim.throwCount(), 5);
  EXPECT_EQ(count(SfxKind::throwWhoosh), 5);
  for (const auto& p : played)
    if (p.kind == SfxKind::throwWhoosh) EXPECT_EQ(p.intensity, 1);
  // Each member in turn; the nut leaves from the thrower's hand.
  const auto squad = _squadMembers(0, 0);
  // The reset value is −99, so five throws with five times above 0 mean that each member threw
  // exactly once.
  for (int i = 0; i < 5; ++i) EXPECT_GT(sim.lastThrowAt()[i], 0) << i;
  const auto& first = sim.nuts().front();
  // This nut has already flown for a while, yet its height, scale and lane are still those of the
  // throw: only its ground changes in flight. The hand is 0.38 of the thrower's height to the
  // right of its centre, and that x is turned into a lane at the thrower's ground.
  EXPECT_NEAR(first.height, 0.86 * squad[0].h, 1e-9);
  EXPECT_NEAR(first.throwScale, _scaleAtGround(squad[0].ground), 1e-9);
  EXPECT_NEAR(first.lane, (squad[0].x + 0.38 * squad[0].h - 960) / _bridgeHalf(squad[0].ground), 1e-9);

  // Answers count even when no question is open, which lets a test set the level directly. At
  // level 7 the interval is down to a quarter of its base length, so a 200 ms step spans several
  // intervals, and still one nut leaves per tick.
  for (int i = 0; i < 7; ++i) sim.answer(true);
  ASSERT_EQ(sim.level(), 7);
  for (int i = 0; i < 20; ++i) {
    const int before = sim.throwCount();
    ASSERT_TRUE(step(200));
    EXPECT_EQ(sim.throwCount(), before + 1);
  }
}

TEST_F(BridgeGuardSimTest, AnswerMessagesShowTheClampedFireFactor) {
  struct Case {
    const char* what;
    std::vector<bool> answers;
    std::string message;
  };
  // Each right answer multiplies the factor by 0.8 and each wrong one by 1.25, so one of each
  // gives back 1.00. Four wrong answers give 1.25⁴ ≈ 2.44; a fifth would give 3.05 and is held at
  // 3. Eight right answers would give 0.17 and are held at 0.25. The level itself goes on counting
  // past both limits.
  const Case cases[] = {
      {"first right answer", {true}, "答对了！火力 ×0.80（等级 1）"},
      {"one wrong answer", {false}, "答错了…火力 ×1.25（等级 -1）"},
      {"down to -4", {false, false, false, false}, "答错了…火力 ×2.44（等级 -4）"},
      {"down to -5 is capped", {false, false, false, false, false}, "答错了…火力 ×3.00（等级 -5）"},
      {"up to 8 is floored", {true, true, true, true, true, true, true, true}, "答对了！火力 ×0.25（等级 8）"},
      {"back to 0", {true, false}, "答错了…火力 ×1.00（等级 0）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.resetSim();
    for (bool a : c.answers) sim.answer(a);
    EXPECT_EQ(sim.message().value_or(""), c.message);
    // No tick runs after the reset, so game time stands still and the message cannot have expired.
    // Every answer, right or wrong, also moves the question number on by one.
    EXPECT_EQ(sim.visibleMessage().value_or(""), c.message);
    EXPECT_EQ(sim.questionNo(), static_cast<int>(c.answers.size()));
  }
}

TEST_F(BridgeGuardSimTest, AnUnansweredQuestionTimesOutAsWrong) {
  // With no monsters, and the squad's own nuts flying down the middle, nothing but the deadline
  // can end the question.
  sim.mobs().clear();
  ASSERT_TRUE(step(20));
  ASSERT_TRUE(sim.asking()) << "the first advancing tick opens a question";
  EXPECT_EQ(sim.currentQuestion().word, std::string("bridge"));
  ASSERT_EQ(sim.targets().size(), 2u);
  // Target 0 is the left wall and target 1 the right one; wordOnRight is true here, so the decoy
  // hangs on the left.
  EXPECT_EQ(sim.targets()[0].word, "fridge");
  EXPECT_EQ(sim.targets()[1].word, "bridge");
  EXPECT_TRUE(sim.targets()[1].correct);
  EXPECT_NEAR(sim.timeLeft(), 6, 1e-9);
  run(5.96);
  EXPECT_TRUE(sim.asking());
  EXPECT_NEAR(sim.timeLeft(), 0.04, 1e-6);
  // 0.04 s were left. A 60 ms step goes clearly past the deadline, so rounding in the summed time
  // cannot decide the result.
  ASSERT_TRUE(step(60));
  EXPECT_FALSE(sim.asking());
  EXPECT_TRUE(sim.targets().empty());
  EXPECT_EQ(sim.level(), -1);
  EXPECT_EQ(sim.visibleMessage().value_or(""), "答错了…火力 ×1.25（等级 -1）");
  // A wrong answer names no wall, so no coin will fly.
  EXPECT_EQ(sim.answerSide(), 0);
  run(1.58);
  EXPECT_TRUE(sim.visibleMessage());
  run(0.04);
  EXPECT_FALSE(sim.visibleMessage()) << "the line shows for 1.6 s";
  // Only visibleMessage expires; message keeps the last text until a reset.
  EXPECT_TRUE(sim.message());
}

TEST_F(BridgeGuardSimTest, ANutOnAWallAnswersAndHitsNoMonster) {
  for (bool onRight : {true, false}) {
    SCOPED_TRACE(onRight ? "right word on the right wall" : "right word on the left wall");
    sim.resetSim();
    wordOnRight = onRight;
    sim.mobs().clear();
    ASSERT_TRUE(step(20));
    ASSERT_TRUE(sim.asking());
    EXPECT_EQ(sim.targets()[0].word, onRight ? "fridge" : "bridge");
    // A monster right where the nut crosses the right-hand wall zone.
    const double ground = 700;
    const double lane = (_wallCenterX(1) - 960) / _bridgeHalf(ground);
    sim.mobs().push_back(standingMob(lane, ground));
    // After the step the nut is at the right wall's x and inside the monster too: its height of 60
    // is below the body height of about 0.425 × 430 = 183. Only testing walls before monsters
    // keeps the hit count at 0.
    sim.nuts() = {{ground + 8.4, 60, lane, 0.3}};
    ASSERT_TRUE(step(20));
    EXPECT_FALSE(sim.asking());
    // The nut meets the right wall in both rounds, so moving the word to the left turns the same
    // throw into a wrong answer.
    EXPECT_EQ(sim.level(), onRight ? 1 : -1);
    EXPECT_EQ(sim.answerSide(), onRight ? 1 : 0);
    if (onRight) EXPECT_NEAR(sim.answerAt(), sim.simTime(), 1e-9);
    EXPECT_EQ(sim.mobs()[0].hits, 0);
    EXPECT_TRUE(sim.stars().empty());
    EXPECT_EQ(count(SfxKind::hit), 0);
    // The squad may have thrown during the same tick, so the list need not be empty; the used nut
    // is recognised by its lane.
    for (const auto& n : sim.nuts()) EXPECT_NE(n.lane, lane) << "the nut is used up";
  }
}

TEST_F(BridgeGuardSimTest, HitsRecoilThenCryWithABigStarAndBothSounds) {
  sim.mobs() = {standingMob(0.5, 500)};
  // This reference stays valid only while the vector is not resized or replaced. The cases below
  // therefore assign through it, and the list is cleared only after its last use.
  auto& mob = sim.mobs()[0];
  const double body = _scaleAtGround(500) * 430;
  for (int hit = 1; hit <= 3; ++hit) {
    SCOPED_TRACE(hit);
    mob.state = "walk";
    played.clear();
    // Replacing the whole list also drops the squad's own nuts, so exactly one nut can strike in
    // this step.
    sim.nuts() = {nutOnto(mob, body / 2)};
    ASSERT_TRUE(step(20));
    EXPECT_EQ(mob.hits, hit);
    // The monster stepped once after the hit.
    EXPECT_NEAR(mob.sinceHit, 0.02, 1e-9);
    EXPECT_EQ(mob.state, hit < 3 ? "recoil" : "cry");
    // Recoil starts at 0.34 s and crying at 0.8 s. The hit comes before the monsters' step in the
    // same tick, so 0.32 and 0.78 remain.
    EXPECT_NEAR(mob.stateTimer, (hit < 3 ? 0.34 : 0.8) - 0.02, 1e-9);
    ASSERT_FALSE(sim.stars().empty());
    EXPECT_EQ(sim.stars().back().big, hit == 3);
    EXPECT_NEAR(sim.stars().back().x, mob.x(), 1e-6);
    EXPECT_EQ(count(SfxKind::hit), 1);
    EXPECT_EQ(count(SfxKind::cry), hit == 3 ? 1 : 0);
    // The monster's nearness is read after the step and still equals the intensity sent at the
    // hit, so a struck monster does not walk on during that tick.
    for (const auto& p : played)
      if (p.kind != SfxKind::throwWhoosh) EXPECT_NEAR(p.intensity, _nearnessOfMob(mob), 1e-9);
  }
  // Crying, then fleeing, it lets nuts through; so does one not on the bridge yet.
  for (const char* state : {"cry", "flee"}) {
    SCOPED_TRACE(state);
    mob = standingMob(0.5, 500, state);
    mob.hits = 3;
    sim.nuts() = {nutOnto(mob, body / 2)};
    ASSERT_TRUE(step(20));
    EXPECT_EQ(mob.hits, 3);
    ASSERT_FALSE(sim.nuts().empty());
    EXPECT_EQ(sim.nuts()[0].lane, 0.5);
  }
  mob = standingMob(0.5, 500);
  mob.delay = 1;
  sim.nuts() = {nutOnto(mob, body / 2)};
  ASSERT_TRUE(step(20));
  EXPECT_EQ(mob.hits, 0) << "still waiting to show";
  // Stars age out at 0.42 s.
  sim.nuts().clear();
  sim.mobs().clear();
  // Ages 0.39 to 0.41 in the first step and stays, then reaches 0.43 and is removed.
  sim.stars() = {{10, 10, false, 0.39}};
  ASSERT_TRUE(step(20));
  EXPECT_EQ(sim.stars().size(), 1u);
  ASSERT_TRUE(step(20));
  EXPECT_TRUE(sim.stars().empty());
}

TEST_F(BridgeGuardSimTest, TheNearestCandidateIsHitEarlierOnTies) {
  // The nut is inside all three bodies; the third stands nearest, the first two on one line.
  const double body = _scaleAtGround(500) * 430;
  // Among the bodies that contain the nut, the one with the greatest ground wins, even when it is
  // last in the list.
  sim.mobs() = {standingMob(0.2, 500), standingMob(0.2, 500), standingMob(0.2, 500 + body / 4)};
  sim.nuts() = {nutOnto(sim.mobs()[0], body / 2)};
  ASSERT_TRUE(step(20));
  EXPECT_EQ(sim.mobs()[0].hits, 0);
  EXPECT_EQ(sim.mobs()[1].hits, 0);
  EXPECT_EQ(sim.mobs()[2].hits, 1);
  sim.mobs().pop_back();
  for (auto& m : sim.mobs()) m = standingMob(0.2, 500);
  // With equal grounds the earlier entry is kept, and one nut hurts one monster only.
  sim.nuts() = {nutOnto(sim.mobs()[0], body / 2)};
  ASSERT_TRUE(step(20));
  EXPECT_EQ(sim.mobs()[0].hits, 1);
  EXPECT_EQ(sim.mobs()[1].hits, 0);
  // Outside the body: above its head, or too far across.
  for (auto [dLane, up] : {std::pair{0.0, body + 5}, {0.3, body / 2}}) {
    sim.mobs() = {standingMob(0.2, 500)};
    BridgeNut n = nutOnto(sim.mobs()[0], up);
    n.lane += dLane;
    sim.nuts() = {n};
    ASSERT_TRUE(step(20));
    EXPECT_EQ(sim.mobs()[0].hits, 0);
  }
}

TEST_F(BridgeGuardSimTest, AMonsterTakesAFruitRunsOffAndComesBackFresh) {
  // It walks straight down while far, then steers to the nearest fruit.
  sim.mobs() = {standingMob(0, 300)};
  ASSERT_TRUE(step(20));
  EXPECT_NEAR(sim.mobs()[0].progress, 301, 1e-9);
  EXPECT_EQ(sim.mobs()[0].lane, 0);
  EXPECT_NEAR(sim.mobs()[0].walkClock, 0.02, 1e-9);

  // The squad moves out of the way first, so that no nut stops the monster.
  sim.setJoystick(-1, 0);
  run(1.3);
  sim.setJoystick(0, 0);
  sim.nuts().clear();
  BridgeMob mob = standingMob(0.25, 450);
  // Two hits beforehand make the return to 0 visible later on; they also mean that one stray nut
  // would turn this walk into crying.
  mob.hits = 2;
  sim.mobs() = {mob};
  int steps = 0;
  while (!sim.fruits()[3].taken && steps < 2000) {
    ASSERT_TRUE(step(20));
    ++steps;
  }
  ASSERT_TRUE(sim.fruits()[3].taken) << "the fruit at lane 0.31 is nearest";
  EXPECT_EQ(sim.mobs()[0].state, "flee");
  // The fruit is taken as soon as the monster is within 46 units, after a straight walk at 50 a
  // second. The 250 is 700 − 450, so the drop alone needs (250 − 46) / 50 = 4.08 s, and the
  // sideways distance adds a little.
  EXPECT_NEAR(steps * 0.02, (std::hypot(sim.fruits()[3].x() - mob.x(), 250) - 46) / 50, 0.05);
  const double lane = sim.mobs()[0].lane;
  // A delay above 0 marks the end of the flight, when the monster is back at the far end and
  // waiting. The step limits keep a stuck monster from hanging the test.
  while (sim.mobs()[0].delay <= 0 && steps < 4000) {
    ASSERT_TRUE(step(20));
    ++steps;
  }
  auto& back = sim.mobs()[0];
  EXPECT_EQ(back.progress, 40);
  EXPECT_EQ(back.hits, 0);
  EXPECT_EQ(back.state, "walk");
  EXPECT_NEAR(back.delay, 1.2, 1e-9);
  EXPECT_EQ(back.lane, lane) << "its lane stays";
  // 0.02 s of the 1.2 s wait remain after this run, and the next one goes 0.04 s past it.
  run(1.18);
  EXPECT_EQ(back.progress, 40) << "waiting out its delay";
  run(0.06);
  EXPECT_GT(back.progress, 40);
  EXPECT_TRUE(sim.fruits()[3].taken);
  EXPECT_FALSE(sim.gameOver());
}

TEST_F(BridgeGuardSimTest, TheLastFruitEndsTheGameAtOnceAndOnlyTheSquadMoves) {
  ASSERT_TRUE(step(20));
  ASSERT_TRUE(sim.asking());
  for (std::size_t i = 0; i < 4; ++i) sim.fruits()[i].taken = true;
  // It stands 40 units short of the fruits' line in the fruit's own lane, within the 46 unit
  // reach, so the next tick takes the last fruit.
  sim.mobs().push_back(standingMob(sim.fruits()[4].lane, 660));
  ASSERT_TRUE(step(20));
  EXPECT_TRUE(sim.fruits()[4].taken);
  EXPECT_TRUE(sim.gameOver());
  EXPECT_TRUE(sim.asking()) << "the open question stays as it was";

  // A copy, not a reference, because the later positions are compared with it.
  const auto mobs = sim.mobs();
  const int thrown = sim.throwCount();
  const double level = sim.level();
  sim.setJoystick(1, 0);
  run(8);  // past the question's deadline
  EXPECT_GT(sim.squadX(), 0.3);
  EXPECT_EQ(sim.throwCount(), thrown);
  EXPECT_EQ(sim.level(), level);
  ASSERT_EQ(sim.mobs().size(), mobs.size());
  for (std::size_t i = 0; i < mobs.size(); ++i) EXPECT_EQ(sim.mobs()[i].progress, mobs[i].progress) << i;

  const std::int64_t last = sim.lastTickMs();
  sim.answer(true);
  sim.resetSim();
  EXPECT_FALSE(sim.gameOver());
  EXPECT_EQ(sim.mobs().size(), 16u);
  EXPECT_EQ(sim.fruits().size(), 5u);
  for (const auto& f : sim.fruits()) EXPECT_FALSE(f.taken);
  EXPECT_EQ(sim.level(), 0);
  EXPECT_EQ(sim.simTime(), 0);
  EXPECT_EQ(sim.squadX(), 0);
  EXPECT_FALSE(sim.asking());
  EXPECT_FALSE(sim.message());
  EXPECT_EQ(sim.answerSide(), 0);
  EXPECT_EQ(sim.lastThrowAt()[2], -99);
  // The last clock reading survives the reset. If it were cleared, the next tick would only read
  // the clock, as in SetUp, and the step below would return false.
  EXPECT_EQ(sim.lastTickMs(), last);
  EXPECT_TRUE(step(16)) << "a restart does not skip a tick";
  EXPECT_TRUE(sim.asking()) << "and the first question opens at once";
  // A stick still held at full right would have moved the squad by 0.016 × 520 / 1920 ≈ 0.004 in
  // that step.
  EXPECT_EQ(sim.squadX(), 0) << "the stick was let go";
}

TEST_F(BridgeGuardSimTest, NoQuestionWhileTheSquadStaysOnItsAnswerSpot) {
  sim.mobs().clear();
  ASSERT_TRUE(step(20));
  ASSERT_TRUE(sim.asking());
  sim.answer(true);
  // Ten seconds are far more than the 2.5 s gap, so it is the squad's position that holds the next
  // question back.
  run(10);
  EXPECT_FALSE(sim.asking());
  // Within the spot: 0.09 across and 55 up.
  sim.setJoystick(1, 0);
  run(0.32);
  sim.setJoystick(0, -1);
  run(0.1);
  sim.setJoystick(0, 0);
  ASSERT_NEAR(sim.squadX(), 0.32 * 520 / 1920, 1e-9);
  run(3);
  EXPECT_FALSE(sim.asking());
  // 0.11 across leaves it.
  sim.setJoystick(1, 0);
  // Together 0.42 s of full stick, which is 0.42 × 520 / 1920 ≈ 0.114 from the answer spot. The
  // gap is long over, so the question opens during this run.
  run(0.1);
  EXPECT_GT(sim.squadX(), 0.1);
  EXPECT_TRUE(sim.asking());
  EXPECT_EQ(sim.currentQuestion().word, std::string("apple"));

  // Leaving at once still waits out the 2.5 s gap.
  sim.answer(false);
  const double answeredAt = sim.simTime();
  sim.setJoystick(0, -1);
  run(0.2);
  EXPECT_FALSE(sim.asking());
  sim.setJoystick(0, 0);
  while (!sim.asking() && sim.simTime() < answeredAt + 5) ASSERT_TRUE(step(20));
  // A question can open only on a tick, so it may come up to one 20 ms step late.
  EXPECT_NEAR(sim.simTime(), answeredAt + 2.5, 0.021);
  EXPECT_EQ(sim.currentQuestion().word, std::string("brave"));
}

}  // namespace
}  // namespace vokra

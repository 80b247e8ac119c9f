/*
 * Works out the pictures, boxes, radii and opacities of one frame from the simulation's numbers.
 * Most results pass through BridgeScreenMap and are in screen pixels; mobBase, mobDrawX and
 * tearDrops stay in design pixels, so their caller still has to map them. Depth drives size:
 * _scaleAtGround feeds mobBase, which in turn sets how far the tears spread. Nothing here keeps
 * state, so the functions may be called in any order.
 */
#include "app/state/monster/bridge_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vokra {

namespace {

constexpr double kPi = std::numbers::pi;

constexpr std::array<const char*, 8> kFrontCycle{"front_stand", "front_leg_r_mid", "front_leg_r_high",
                                                 "front_leg_r_mid", "front_stand", "front_leg_l_mid",
                                                 "front_leg_l_high", "front_leg_l_mid"};
constexpr std::array<const char*, 8> kBackCycle{"back_stand_a", "back_leg_mid", "back_leg_high",
                                                "back_leg_mid", "back_stand_b", "back_leg_mid_mirror",
                                                "back_leg_high_mirror", "back_leg_mid_mirror"};

}  // namespace

// The picture's foot line lies 515/537 down the box, so the box is lifted by that share and feetY
// lands on the mapped ground. With base 100 and scale 1 the box is 111.875 high and 110 wide, and
// its top sits about 107.3 above the ground.
SpriteBox spriteBox(double base, double ground, double x, const BridgeScreenMap& map) {
  SpriteBox box;
  box.height = base * map.s * 1.11875;
  box.width = box.height * 176 / 179;
  box.left = map.toScreenX(x) - box.width / 2;
  box.top = map.toScreenY(ground) - box.height * 515 / 537;
  box.feetX = map.toScreenX(x);
  box.feetY = box.top + box.height * 0.95905;
  return box;
}

double mobBase(const BridgeMob& mob) { return _scaleAtGround(mob.ground()) * 430 * mob.size; }

double mobDrawX(const BridgeMob& mob) {
  double x = mob.x();
  if (mob.state == "cry") x += std::sin(mob.stateTimer * 2 * kPi * 19) * 3.2;
  return x;
}

int walkFrame(double walkClock) {
  // A clock of 0.5 gives 4.2 and so frame 4; 1.0 gives 8.4, which wraps to frame 0. The clamp also
  // catches a tiny negative remainder that rounds to 8 once 8 is added.
  const double f = std::fmod(walkClock * 1.05 * 8, 8.0);
  // A clock never runs backwards, but a negative one must still name a frame.
  return std::clamp(static_cast<int>(std::floor(f < 0 ? f + 8 : f)), 0, 7);
}

BridgePose walkPose(double walkClock, bool back) {
  const int i = walkFrame(walkClock);
  return {back ? kBackCycle[static_cast<std::size_t>(i)] : kFrontCycle[static_cast<std::size_t>(i)], 1};
}

BridgePose mobPose(const BridgeMob& mob) {
  if (mob.state == "cry") return {"cry", 1};
  if (mob.state == "recoil") return {"pout", 1};
  return walkPose(mob.walkClock, mob.state == "flee");
}

double _easeOutElastic(double u) {
  if (u <= 0) return 0;
  if (u >= 1) return 1;
  // The sine is zero at u = 0.09, where the curve crosses 1; it then peaks near 1.16 at about u =
  // 0.18 and settles.
  return 1 + 0.55 * std::pow(2.0, -10 * u) * std::sin((u - 0.09) * 2 * kPi / 0.36);
}

SpriteScale mobSquash(const BridgeMob& mob) {
  const double t = mob.sinceHit;
  if (t > 0.62) return {};
  const double u = t / 0.62;
  // The factor (1 - u) brings k to 0 at 0.62 s, so the sprite meets its resting scale without a
  // jump. On the third hit at u = 0.09, k is about 1.23: 1.20 wide and 0.75 high.
  const double k = _easeOutElastic(u) * (1 - u) * 1.35 * (mob.hits < 3 ? 0.6 : 1.0);
  return {1 + 0.16 * k, 1 - 0.2 * k};
}

BridgePose petPose(double sinceThrow) {
  if (sinceThrow >= 0 && sinceThrow < 0.18) return {"ally_windup", 1};
  if (sinceThrow >= 0.18 && sinceThrow < 0.4) return {"ally_throw", 1};
  return {"ally_stand", 1};
}

SpriteScale petBob(int i, double clockSeconds) {
  // The 1.3 · i phase keeps the pets from breathing in step; width moves against height at 0.55 of
  // its amount.
  const double c = -0.022 * std::cos(1.3 * i + 2 * kPi * 0.9 * clockSeconds);
  return {1 - 0.55 * c, 1 + c};
}

double bridgeClockSeconds(const BridgeGuardSim& sim) {
  return std::fmod(static_cast<double>(sim.lastTickMs()) / 1000.0, 6.8);
}

// Nearer monsters come later and so paint over farther ones. The result holds indices, valid only
// until the list changes.
std::vector<std::size_t> mobDrawOrder(const std::vector<BridgeMob>& mobs) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < mobs.size(); ++i)
    if (mobs[i].delay <= 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return mobs[a].ground() < mobs[b].ground(); });
  return order;
}

double fruitRadius(double s) { return 559.0 / 45 * s * std::clamp(_scaleAtGround(700) / 0.52, 0.5, 1.4); }

double coinProgress(const BridgeGuardSim& sim) {
  if (sim.answerSide() == 0) return 0;
  return std::clamp((sim.simTime() - sim.answerAt()) / 0.8, 0.0, 1.0);
}

CoinPlace coinOf(int side, int answerSide, double progress, const BridgeScreenMap& map) {
  const bool flying = answerSide != 0 && answerSide == side;
  const double q = flying ? progress : 0;
  CoinPlace c;
  // At scale 1 the radius shrinks from 17 to 9.35 in flight; the floor of 4 keeps the coin visible
  // on very small areas.
  c.r = std::max(4.0, 17 * map.s * (1 - 0.45 * q));
  c.x = map.toScreenX(_wallCenterX(side));
  c.y = map.toScreenY(535) - 1.35 * c.r - 88 * map.s * q;
  c.opacity = flying ? 1 - q : 1;
  return c;
}

NutPlace nutOf(const BridgeNut& nut, const BridgeScreenMap& map) {
  // A throwScale of 0, the field's default, would divide by zero, so it counts as 1.
  const double throwScale = nut.throwScale == 0 ? 1 : nut.throwScale;
  const double k = std::clamp(_scaleAtGround(nut.ground) / throwScale, 0.45, 1.4);
  return {map.toScreenX(nut.x()), map.toScreenY(nut.ground - nut.height), 473.0 / 45 * map.s * k, nut.ground * 1.4};
}

double starEase(double q) { return 1 + 2.7 * std::pow(q - 1, 3) + 1.7 * std::pow(q - 1, 2); }

std::optional<StarPlace> starOf(const BridgeStar& star, const BridgeScreenMap& map) {
  const double p = star.age / 0.42;
  // Written as a negation so that a NaN age also yields no star. Growth ends at p = 1/1.4, about
  // 0.3 s; after that the star only fades.
  if (!(p > 0 && p < 1)) return std::nullopt;
  const double k = (star.big ? 1.0 : 0.6) * 43 / 90;
  const double q = std::min(1.4 * p, 1.0);
  return StarPlace{map.toScreenX(star.x), map.toScreenY(star.y), (starEase(q) * 209 + 26) * map.s * k, 1 - p};
}

std::vector<TearDrop> tearDrops(const BridgeMob& mob) {
  std::vector<TearDrop> drops;
  const bool crying = mob.state == "cry";
  if (!crying && mob.state != "flee") return drops;
  const double g = mob.ground();
  const double v = mobBase(mob);
  const double X = mob.x();
  // G is the age of drop 0, and each later drop is 0.09 younger. Crying with stateTimer 0.5 gives
  // G = 0.3, so drops 0 to 3 show at ages 0.3, 0.21, 0.12 and 0.03. Fleeing fixes G, so the
  // pattern just travels with the body.
  const double G = crying ? 0.8 - mob.stateTimer : 1.4;
  for (int m = 0; m < 30; ++m) {
    const double u = G - 0.09 * m;
    if (u < 0 || u > 0.65) continue;
    const double side = m % 2 == 1 ? 1 : -1;
    const double x = X + side * v * (0.1 + 1.9 * u);
    // y grows downwards, so a drop first rises, peaks at u = 0.1875 and then falls ever faster.
    const double y = g - 0.62 * v - (1.2 * u - 3.2 * u * u) * v;
    if (!crying) {
      // Running away, the drops behind the body are hidden by it.
      const double ex = (x - X) / (0.42 * v), ey = (y - (g - 0.5 * v)) / (0.52 * v);
      if (ex * ex + ey * ey < 1) continue;
    }
    drops.push_back({x, y, 0.9 * (1 - u / 0.7)});
  }
  return drops;
}

}  // namespace vokra

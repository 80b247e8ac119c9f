#pragma once
// Where and how the bridge-guard scene is drawn, as pure functions of the game's state and the screen
// mapping: the sprite boxes, poses and their spring and bob, and the places of the hand-painted things
// (fruits, coins, nuts, stars, tears). The painter only turns these into pixels.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "app/state/monster/bridge_guard_sim.h"

namespace vokra {

// The sprite pictures under "assets/images/bridge/" (each "<name>.png"), and the background.
inline constexpr std::array<const char*, 16> kBridgeSpriteNames{
    "front_stand",   "front_leg_r_mid", "front_leg_r_high",    "front_leg_l_mid",      "front_leg_l_high",
    "back_stand_a",  "back_stand_b",    "back_leg_mid",        "back_leg_high",        "back_leg_mid_mirror",
    "back_leg_high_mirror", "pout",     "cry",                 "ally_stand",           "ally_windup",
    "ally_throw"};
inline constexpr const char* kBridgeBackgroundFile = "bg_bridge.jpg";

// A picture to show and how opaque.
struct BridgePose {
  const char* asset = "front_stand";
  double opacity = 1;
};

// A sprite's scale about its feet.
struct SpriteScale {
  double sx = 1, sy = 1;
};

// The screen box of a standing sprite and its feet, the point it is scaled about.
struct SpriteBox {
  double left = 0, top = 0, width = 0, height = 0;
  double feetX = 0, feetY = 0;
};

// A unit of base height `base` (design pixels) standing at `ground` with its centre at design x `x`.
SpriteBox spriteBox(double base, double ground, double x, const BridgeScreenMap& map);

// The monster's base height: its ground's size factor × 430 × its size.
double mobBase(const BridgeMob& mob);
// The monster's drawn centre x: its lane's x, shaking while it cries.
double mobDrawX(const BridgeMob& mob);
// The frame of an eight-frame walk cycle at this clock, 8.4 frames a second.
int walkFrame(double walkClock);
// The walk cycle's picture: the front view walking down, the back view running away.
BridgePose walkPose(double walkClock, bool back);
BridgePose mobPose(const BridgeMob& mob);
// 0 before, 1 after, a springy overshoot between.
double _easeOutElastic(double u);
// Wider and flatter just after a hit, springing back over 0.62 s; strongest on the third hit.
SpriteScale mobSquash(const BridgeMob& mob);

// The pet's picture `sinceThrow` seconds after its last throw.
BridgePose petPose(double sinceThrow);
// Pet `i`'s breathing bob, `clockSeconds` into the game's 6.8-s clock cycle.
SpriteScale petBob(int i, double clockSeconds);
// Seconds into the game's repeating 6.8-s clock at the last tick.
double bridgeClockSeconds(const BridgeGuardSim& sim);

// Monsters to draw, far to near; equal grounds keep their list order; those still waiting are left out.
std::vector<std::size_t> mobDrawOrder(const std::vector<BridgeMob>& mobs);

// The fruits' radius on screen.
double fruitRadius(double s);

// How far the answered wall's coin has flown, 0 … 1 over 0.8 s; 0 with no answer standing.
double coinProgress(const BridgeGuardSim& sim);
struct CoinPlace {
  double x = 0, y = 0, r = 0, opacity = 1;
};
// The coin over wall `side` (−1, +1): on its plate, or flying off when it is the answered wall.
CoinPlace coinOf(int side, int answerSide, double progress, const BridgeScreenMap& map);

struct NutPlace {
  double x = 0, y = 0, d = 0;
  double turnDegrees = 0;
};
NutPlace nutOf(const BridgeNut& nut, const BridgeScreenMap& map);

struct StarPlace {
  double x = 0, y = 0;
  double radius = 0;  // outer radius on screen
  double fade = 0;    // 1 at the burst, towards 0 at its end
};
// Empty once the star is over (or before it started).
std::optional<StarPlace> starOf(const BridgeStar& star, const BridgeScreenMap& map);
// The burst's overshooting ease-out.
double starEase(double q);

// One tear drop, in design pixels.
struct TearDrop {
  double x = 0, y = 0, opacity = 0;
};
// The drops of a crying or fleeing monster; none otherwise.
std::vector<TearDrop> tearDrops(const BridgeMob& mob);

}  // namespace vokra

/*
 * Simulates a small bridge game without drawing it: a squad throws nuts at monsters that walk down
 * to steal fruits, and word questions on two side walls raise or lower the firing rate. The owner
 * calls tick repeatedly; each counted call moves the squad, throws and flies nuts, steps the
 * monsters, then handles the question, the end of the game and the stars. All times compare
 * against the simulated clock, which advances only in tick. Positions use a 1920 by 1080 picture
 * where a larger ground value is nearer the viewer and a lane is a share of the bridge's half
 * width.
 */
#include "app/state/monster/bridge_guard_sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vokra {

namespace {

// A ground value; the speeds below are picture units per second.
constexpr double kFruitDepth = 700;
constexpr double kWalkSpeed = 50;
constexpr double kFleeSpeed = 215;
constexpr double kNutSpeed = 420;
constexpr double kSquadSpeed = 520;
constexpr double kQuestionSeconds = 6;
constexpr double kQuestionGap = 2.5;

// The first value times 15 is the monster's delay in seconds, so 0.2 would mean 3 s and the last
// row, 0.91, appears after 13.65 s.
struct MobStart {
  double f, lane, groundOffset, size;
};

constexpr MobStart kMobStarts[] = {
    {0.0, -0.62, -60, 1.0},   {0.05, 0.1, 130, 0.94},  {0.09, 0.58, -100, 1.05}, {0.16, -0.3, 70, 0.97},
    {0.21, 0.44, -140, 1.02}, {0.26, -0.72, 30, 0.92}, {0.33, 0.22, 100, 1.06},  {0.38, -0.48, -80, 0.95},
    {0.44, 0.66, 150, 1.01},  {0.52, -0.12, -120, 0.98}, {0.58, -0.66, 90, 1.04}, {0.63, 0.36, -40, 0.93},
    {0.71, -0.36, 120, 1.0},  {0.77, 0.54, -110, 0.96}, {0.84, -0.06, 50, 1.03}, {0.91, 0.28, -90, 0.99},
};

constexpr double kFruitLanes[] = {-0.62, -0.31, 0, 0.31, 0.62};

// The sideways offset is a share of the 1920 width, while dy is in picture units. Table order is
// also the throwing order.
struct FormationSpot {
  double dx, dy, size;
  int row;
};

constexpr FormationSpot kFormation[] = {
    {-0.034, -58, 0.97, 0}, {0.034, -50, 1.03, 0}, {-0.055, 20, 1.04, 1}, {0, 28, 0.98, 1}, {0.055, 14, 1.06, 1},
};

// The sprite's height of a monster at its ground.
double mobHeight(const BridgeMob& mob) { return _scaleAtGround(mob.ground()) * 430 * mob.size; }

}  // namespace

// Half the bridge's width at a height: 192 at the top, 550.4 at 720 and 729.6 at the bottom.
// Heights outside the picture use the nearest edge.
double _bridgeHalf(double y) { return (std::clamp(y / 1080, 0.0, 1.0) * 0.28 + 0.1) * 1920; }

// Perspective scale, from 0.15 at 60 and above it on the picture to 0.52 at 920 and below.
double _scaleAtGround(double y) { return std::clamp((y - 60) / 860, 0.0, 1.0) * 0.37 + 0.15; }

// Side is -1 for left and 1 for right, giving about 288.5 and 1631.5.
double _wallCenterX(int side) { return side * 1.22 * _bridgeHalf(720) + 960; }

double laneX(double lane, double ground) { return lane * _bridgeHalf(ground) + 960; }

double _nearnessOfMob(const BridgeMob& mob) { return std::clamp((mob.ground() - 40) / 690, 0.0, 1.0); }

BridgeScreenMap BridgeScreenMap::forArea(double w, double h) {
  BridgeScreenMap m;
  // The larger ratio makes the picture cover the whole area, and the overflow is split evenly as a
  // negative offset. A 1080 by 1080 area gives scale 1, ox -420 and oy 0.
  m.s = std::max(w / 1920, h / 1080);
  m.ox = (w - 1920 * m.s) / 2;
  m.oy = (h - 1080 * m.s) / 2;
  return m;
}

const std::array<BridgeQuestion, 5>& bridgeQuestions() {
  static const std::array<BridgeQuestion, 5> questions{{
      {"bridge", "fridge", "桥"},
      {"apple", "maple", "苹果"},
      {"brave", "grave", "勇敢的"},
      {"listen", "glisten", "听"},
      {"quiet", "quite", "安静的"},
  }};
  return questions;
}

std::array<SquadMember, 5> _squadMembers(double squadX, double squadY) {
  std::array<SquadMember, 5> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto& spot = kFormation[i];
    const double ground = squadY + 950 + spot.dy;
    out[i] = {ground, _scaleAtGround(ground) * 430 * 0.55 * spot.size, spot.row, (spot.dx + squadX) * 1920 + 960};
  }
  return out;
}

std::vector<BridgeMob> bridgeStartMobs() {
  std::vector<BridgeMob> mobs;
  for (const auto& row : kMobStarts) {
    BridgeMob m;
    m.delay = row.f * 15;
    m.lane = row.lane;
    m.groundOffset = row.groundOffset;
    m.size = row.size;
    mobs.push_back(m);
  }
  return mobs;
}

std::vector<BridgeFruit> bridgeStartFruits() {
  std::vector<BridgeFruit> fruits;
  for (double lane : kFruitLanes) fruits.push_back({lane, false});
  return fruits;
}

BridgeGuardSim::BridgeGuardSim(BridgeGuardDeps deps) : _deps(std::move(deps)) { resetSim(); }

// The zero _nextAt and the empty answer position let the first question open on the first counted
// tick. The -99 keeps a new game from looking as if someone had just thrown. _lastTickMs is left
// alone, being wall time and not game time.
void BridgeGuardSim::resetSim() {
  _mobs = bridgeStartMobs();
  _fruits = bridgeStartFruits();
  _gameOver = false;
  _questionNo = 0;
  _asking = false;
  _nextAt = 0;
  _targets.clear();
  _nuts.clear();
  _stars.clear();
  _message.reset();
  _messageUntil = 0;
  _answerSide = 0;
  _answerAt = 0;
  _answerSquadX.reset();
  _answerSquadY.reset();
  _level = 0;
  _simTime = 0;
  _throwAcc = 0;
  _throwCount = 0;
  _lastThrowAt.fill(-99);
  _squadX = _squadY = 0;
  _joyX = _joyY = 0;
}

// Returns whether time was simulated. The first call only records the clock. After the game is
// over, the clock and the squad still move but nothing else does.
bool BridgeGuardSim::tick() {
  const std::int64_t now = _deps.nowMs();
  const std::int64_t dtMs = _lastTickMs == 0 ? 0 : now - _lastTickMs;
  _lastTickMs = now;
  // A hidden window or a stall is not simulated in one jump.
  if (dtMs <= 0 || dtMs > 200) return false;
  const double dt = dtMs / 1000.0;

  _simTime += dt;
  moveSquad(dt);
  if (_gameOver) return true;

  _throwAcc += dt;
  // Level 0 throws every 0.2 s, level 2 every 0.128 s and level -1 every 0.25 s.
  const double interval = fireFactor() * 0.2;
  if (_throwAcc >= interval) {
    _throwAcc -= interval;  // one nut per tick at most, however short the interval
    throwNut();
  }

  // The index stays put after an erase because the next nut has slid into its place.
  for (std::size_t i = 0; i < _nuts.size();) {
    if (flyNut(_nuts[i], dt))
      _nuts.erase(_nuts.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }

  for (auto& mob : _mobs) stepMob(mob, dt);

  // Running out of time counts as a wrong answer. If a nut answered earlier in this tick, _nextAt
  // already lies ahead, so no new question opens at once.
  if (_asking) {
    if (_simTime >= _nextAt) answer(false);
  } else if (_simTime >= _nextAt && squadLeftAskSpot()) {
    openQuestion();
  }

  if (std::all_of(_fruits.begin(), _fruits.end(), [](const BridgeFruit& f) { return f.taken; })) _gameOver = true;

  for (auto& star : _stars) star.age += dt;
  std::erase_if(_stars, [](const BridgeStar& s) { return s.age >= 0.42; });
  return true;
}

void BridgeGuardSim::moveSquad(double dt) {
  if (_joyX == 0 && _joyY == 0) return;
  // Sideways position is a share of 1920, hence the division; the limit of 0.34 is about 653
  // units. Forward movement is negative and ends at -170.
  _squadX = std::clamp(_squadX + _joyX * kSquadSpeed / 1920 * dt, -0.34, 0.34);
  _squadY = std::clamp(_squadY + _joyY * kSquadSpeed * dt, -170.0, 0.0);
}

void BridgeGuardSim::throwNut() {
  const auto members = _squadMembers(_squadX, _squadY);
  const int i = _throwCount % 5;
  const auto& m = members[static_cast<std::size_t>(i)];
  // The nut starts beside the thrower, and its x is turned into a lane, the inverse of laneX.
  _nuts.push_back({m.ground, 0.86 * m.h, (m.x + 0.38 * m.h - 960) / _bridgeHalf(m.ground), _scaleAtGround(m.ground)});
  _lastThrowAt[static_cast<std::size_t>(i)] = _simTime;
  ++_throwCount;
  play(SfxKind::throwWhoosh, 1);
}

// Returns true when the nut is spent. Wall targets are checked before monsters, so one nut never
// does both.
bool BridgeGuardSim::flyNut(BridgeNut& nut, double dt) {
  nut.ground -= kNutSpeed * dt;
  const double x = nut.x();
  const double y = nut.ground - nut.height;

  for (const auto& target : _targets) {
    if (std::abs(x - target.x) <= 70 && y >= 570 && y <= 690) {
      // The value is copied and the loop left at once, because answer clears the vector that
      // target refers into.
      const bool correct = target.correct;  // answering empties the targets
      answer(correct);
      return true;
    }
  }

  BridgeMob* hit = nullptr;
  for (auto& mob : _mobs) {
    // A monster still waiting to show is not on the bridge yet.
    if (mob.delay > 0 || mob.state == "cry" || mob.state == "flee") continue;
    const double g = mob.ground();
    const double body = mobHeight(mob);
    if (std::abs(x - mob.x()) > body * 0.46 || y < g - body || y > g) continue;
    // Among overlapping monsters the one nearest the viewer takes the hit.
    if (!hit || g > hit->ground()) hit = &mob;
  }
  if (hit) {
    hitMob(*hit);
    _stars.push_back({x, y, hit->hits > 2, 0});
    const double nearness = _nearnessOfMob(*hit);
    play(SfxKind::hit, nearness);
    if (hit->state == "cry") play(SfxKind::cry, nearness);
    return true;
  }
  return nut.ground < 40;
}

// The first two hits cause a recoil, and a hit during one restarts its timer. The third starts the
// crying, after which flyNut ignores the monster until it walks again.
void BridgeGuardSim::hitMob(BridgeMob& mob) {
  mob.hits += 1;
  mob.sinceHit = 0;
  if (mob.hits < 3) {
    mob.state = "recoil";
    mob.stateTimer = 0.34;
  } else {
    mob.state = "cry";
    mob.stateTimer = 0.8;
  }
}

// A monster goes from walk to recoil and back, or from walk or recoil through cry to flee, and
// from flee to walk again. The target is chosen anew each tick, so a fruit taken by another
// monster is dropped.
void BridgeGuardSim::stepMob(BridgeMob& mob, double dt) {
  if (mob.delay > 0) {
    mob.delay -= dt;
    return;
  }
  mob.sinceHit += dt;
  if (mob.state == "walk" || mob.state == "flee") mob.walkClock += dt;

  if (mob.state == "walk") {
    BridgeFruit* target = nullptr;
    double best = 0;
    for (auto& fruit : _fruits) {
      if (fruit.taken) continue;
      const double dx = fruit.x() - mob.x();
      const double dy = kFruitDepth - mob.ground();
      const double d2 = dx * dx + dy * dy;
      if (!target || d2 < best) {
        target = &fruit;
        best = d2;
      }
    }
    if (!target) return;  // nothing left to take: it stands
    // Far from the fruits it keeps its lane; within 300 units of their depth it heads for the
    // nearest one.
    if (kFruitDepth - mob.ground() > 300)
      mob.progress += kWalkSpeed * dt;
    else
      seek(mob, *target, dt);
  } else if (mob.state == "recoil") {
    mob.stateTimer -= dt;
    if (mob.stateTimer <= 0) mob.state = "walk";
  } else if (mob.state == "cry") {
    mob.stateTimer -= dt;
    if (mob.stateTimer <= 0) mob.state = "flee";
  } else if (mob.state == "flee") {
    mob.progress -= kFleeSpeed * dt;
    if (mob.ground() < -30) {
      // Back at the far end, fresh, after a short wait.
      mob.progress = 40;
      mob.hits = 0;
      mob.state = "walk";
      mob.stateTimer = 0;
      mob.delay = 1.2;
    }
  }
}

void BridgeGuardSim::seek(BridgeMob& mob, BridgeFruit& fruit, double dt) {
  const double x = mob.x();
  const double dx = fruit.x() - x;
  const double dy = kFruitDepth - mob.ground();
  const double d = std::sqrt(dx * dx + dy * dy);
  // Steps along the straight line: with dx 30, dy 40 and dt 0.1 it moves 3 across and 4 down. The
  // lane is recomputed for the new ground because the bridge's width changes with it. The 46-unit
  // reach also keeps d from being zero in the division.
  if (d > 46) {
    const double ground = mob.ground() + dy / d * kWalkSpeed * dt;
    mob.progress = ground - mob.groundOffset;
    mob.lane = (x + dx / d * kWalkSpeed * dt - 960) / _bridgeHalf(ground);
  } else {
    fruit.taken = true;
    mob.state = "flee";
    mob.stateTimer = 0;
  }
}

void BridgeGuardSim::openQuestion() {
  _asking = true;
  _nextAt = _simTime + kQuestionSeconds;
  _answerSide = 0;
  const auto& q = currentQuestion();
  // Without a callback the right word goes on the right wall.
  const bool wordOnRight = _deps.wordOnRight ? _deps.wordOnRight() : true;
  _targets = {
      {wordOnRight ? q.decoy : q.word, !wordOnRight, _wallCenterX(-1)},
      {wordOnRight ? q.word : q.decoy, wordOnRight, _wallCenterX(1)},
  };
}

// The targets must be read for the side before they are cleared, and the level changed before the
// factor is printed. The squad's position is stored for squadLeftAskSpot.
void BridgeGuardSim::answer(bool correct) {
  _asking = false;
  _nextAt = _simTime + kQuestionGap;
  if (correct) {
    for (const auto& t : _targets)
      if (t.correct) _answerSide = t.x >= 960 ? 1 : -1;
    _answerAt = _simTime;
  }
  _targets.clear();
  _level += correct ? 1 : -1;
  char factor[32];
  std::snprintf(factor, sizeof factor, "%.2f", fireFactor());
  _message = std::string(correct ? "答对了！火力 ×" : "答错了…火力 ×") + factor + "（等级 " + std::to_string(_level) + "）";
  _messageUntil = _simTime + 1.6;
  _answerSquadX = _squadX;
  _answerSquadY = _squadY;
  _questionNo += 1;
}

// Multiplies the throwing interval, so smaller is faster. The limits bite at level 7 (0.21 becomes
// 0.25) and level -5 (3.05 becomes 3), but the level itself goes on counting beyond them.
double BridgeGuardSim::fireFactor() const { return std::clamp(std::pow(0.8, _level), 0.25, 3.0); }

// A new question waits until the squad has moved over 192 units sideways or 60 in depth since the
// last answer.
bool BridgeGuardSim::squadLeftAskSpot() const {
  if (!_answerSquadX || !_answerSquadY) return true;
  return std::abs(_squadX - *_answerSquadX) > 0.1 || std::abs(_squadY - *_answerSquadY) > 60;
}

std::optional<std::string> BridgeGuardSim::visibleMessage() const {
  if (_message && _simTime < _messageUntil) return _message;
  return std::nullopt;
}

double BridgeGuardSim::timeLeft() const { return _asking ? std::clamp(_nextAt - _simTime, 0.0, kQuestionSeconds) : 0; }

}  // namespace vokra

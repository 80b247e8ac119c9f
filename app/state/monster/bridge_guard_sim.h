#pragma once
// The bridge-guard game without its widgets. Little glutton monsters walk down a bridge towards five
// fruits; the player steers a squad of five pets that throw nuts up the bridge on their own. Three hits
// make a monster cry and run off. From time to time a question puts a right word and a look-alike on the
// two walls beside the bridge; a nut that hits the wall of the right word is a right answer and makes
// the squad throw faster. When every fruit is taken the game is over.
//
// Everything is measured on a design canvas of 1920 × 1080 (y is also depth: far end small). The clock
// (whole milliseconds), the side chooser and the sound port come in through the constructor, so a test
// steps the game exactly. Nothing is stored.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/audio/game_sfx.h"

namespace vokra {

// Half-width of the deck at depth y; the deck is centred on x = 960.
double _bridgeHalf(double y);
// Size factor of an object standing at depth y: 0.15 at the far end, 0.52 near.
double _scaleAtGround(double y);
// The centre x of the left (−1) or right (+1) word wall.
double _wallCenterX(int side);
// x of an object at `lane` on the ground line `ground`.
double laneX(double lane, double ground);

// The canvas covers an area of w × h, cropped on one axis and centred.
struct BridgeScreenMap {
  double s = 1, ox = 0, oy = 0;
  static BridgeScreenMap forArea(double w, double h);
  double toScreenX(double x) const { return ox + x * s; }
  double toScreenY(double y) const { return oy + y * s; }
};

struct BridgeMob {
  double lane = 0;
  double groundOffset = 0;
  double size = 1;
  double progress = 40;
  double delay = 0;
  int hits = 0;
  std::string state = "walk";  // "walk", "recoil", "cry" or "flee"
  double stateTimer = 0;
  double sinceHit = 99;
  double walkClock = 0;

  double ground() const { return progress + groundOffset; }
  double x() const { return laneX(lane, ground()); }
};

// How near a monster is, 0 … 1: the loudness of its sounds.
double _nearnessOfMob(const BridgeMob& mob);

struct BridgeNut {
  double ground = 0;
  double height = 0;
  double lane = 0;
  double throwScale = 0;
  double x() const { return laneX(lane, ground); }
};

struct BridgeFruit {
  double lane = 0;
  bool taken = false;
  double x() const { return laneX(lane, 700); }
};

struct BridgeStar {
  double x = 0, y = 0;
  bool big = false;
  double age = 0;
};

struct BridgeWordTarget {
  std::string word;
  bool correct = false;
  double x = 0;
};

struct BridgeQuestion {
  const char* word;
  const char* decoy;
  const char* meaning;
};

// The five questions, asked in this order and then again.
const std::array<BridgeQuestion, 5>& bridgeQuestions();

struct SquadMember {
  double ground = 0;
  double h = 0;  // the pet's height
  int row = 0;   // 0 back, 1 front
  double x = 0;
};

// The five pets in formation order, back row first.
std::array<SquadMember, 5> _squadMembers(double squadX, double squadY);

// The start table: 16 monsters and 5 fruits.
std::vector<BridgeMob> bridgeStartMobs();
std::vector<BridgeFruit> bridgeStartFruits();

struct BridgeGuardDeps {
  std::function<std::int64_t()> nowMs;                  // wall clock in whole milliseconds
  std::function<bool()> wordOnRight;                    // true: the right wall shows the right word
  std::function<void(SfxKind, double intensity)> play;  // may be empty
};

class BridgeGuardSim {
 public:
  explicit BridgeGuardSim(BridgeGuardDeps deps);

  // One step from the clock's reading; false when the step advanced nothing (the first one, or a gap
  // of no time, going backwards or more than 200 ms).
  bool tick();
  // Back to the start; the last clock reading stays, so the next tick measures from it.
  void resetSim();

  // The joystick: direction × magnitude on each axis, −1 … 1; both 0 at rest.
  void setJoystick(double x, double y) {
    _joyX = x;
    _joyY = y;
  }

  // Ends the open question (or counts as one ended): a nut on a wall, or the deadline.
  void answer(bool correct);

  // clamp(0.8 ^ level, 0.25, 3): the throw interval is 0.2 s times this.
  double fireFactor() const;
  // True before the first answer, or once the squad moved 0.1 across or 60 up or down from where it answered.
  bool squadLeftAskSpot() const;
  // The feedback line, while it shows.
  std::optional<std::string> visibleMessage() const;
  // The question's time left, 0 … 6 s.
  double timeLeft() const;
  const BridgeQuestion& currentQuestion() const { return bridgeQuestions()[_questionNo % 5]; }

  // The entities, open to the painter and to scenes set up by tests.
  std::vector<BridgeMob>& mobs() { return _mobs; }
  std::vector<BridgeNut>& nuts() { return _nuts; }
  std::vector<BridgeStar>& stars() { return _stars; }
  std::vector<BridgeFruit>& fruits() { return _fruits; }
  const std::vector<BridgeMob>& mobs() const { return _mobs; }
  const std::vector<BridgeNut>& nuts() const { return _nuts; }
  const std::vector<BridgeStar>& stars() const { return _stars; }
  const std::vector<BridgeFruit>& fruits() const { return _fruits; }
  const std::vector<BridgeWordTarget>& targets() const { return _targets; }

  double simTime() const { return _simTime; }
  std::int64_t lastTickMs() const { return _lastTickMs; }
  double squadX() const { return _squadX; }
  double squadY() const { return _squadY; }
  int throwCount() const { return _throwCount; }
  const std::array<double, 5>& lastThrowAt() const { return _lastThrowAt; }
  int level() const { return _level; }
  int questionNo() const { return _questionNo; }
  bool asking() const { return _asking; }
  double nextAt() const { return _nextAt; }
  int answerSide() const { return _answerSide; }
  double answerAt() const { return _answerAt; }
  const std::optional<std::string>& message() const { return _message; }
  double messageUntil() const { return _messageUntil; }
  bool gameOver() const { return _gameOver; }

 private:
  void moveSquad(double dt);
  void throwNut();
  // True when the nut is used up (it answered, hit or left).
  bool flyNut(BridgeNut& nut, double dt);
  void stepMob(BridgeMob& mob, double dt);
  void seek(BridgeMob& mob, BridgeFruit& fruit, double dt);
  void hitMob(BridgeMob& mob);
  void openQuestion();
  void play(SfxKind kind, double intensity) {
    if (_deps.play) _deps.play(kind, intensity);
  }

  BridgeGuardDeps _deps;
  std::vector<BridgeMob> _mobs;
  std::vector<BridgeNut> _nuts;
  std::vector<BridgeStar> _stars;
  std::vector<BridgeWordTarget> _targets;
  std::vector<BridgeFruit> _fruits;
  double _simTime = 0;
  std::int64_t _lastTickMs = 0;
  double _squadX = 0;
  double _squadY = 0;
  double _joyX = 0;
  double _joyY = 0;
  double _throwAcc = 0;
  int _throwCount = 0;
  std::array<double, 5> _lastThrowAt{};
  int _level = 0;
  int _questionNo = 0;
  bool _asking = false;
  double _nextAt = 0;
  int _answerSide = 0;
  double _answerAt = 0;
  std::optional<double> _answerSquadX;
  std::optional<double> _answerSquadY;
  std::optional<std::string> _message;
  double _messageUntil = 0;
  bool _gameOver = false;
};

}  // namespace vokra

#pragma once
// The mini-game's short sound effects: one pre-loaded player per kind, restarted for each play. Plays
// that come sooner than a kind's shortest interval after its last one are dropped (no queue, no timer);
// the volume follows how near the event is and the speed varies a little so repeats do not sound the
// same. Every failure is logged and swallowed: the game never waits for a sound.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "app/services/audio/audio_player.h"

namespace vokra {

enum class SfxKind { hit, throwWhoosh, cry, step };

const char* sfxKindName(SfxKind kind);
// "SfxKind.<name>".
std::string toString(SfxKind kind);

struct SfxRule {
  const char* file;  // under "assets/audio/"
  int minIntervalMs;
  double volume;  // the loudest volume, for the nearest event
  bool pitchJitter;
};

const SfxRule& sfxRule(SfxKind kind);

struct GameSfxDeps {
  // Makes a player; may throw or return null when the platform cannot.
  std::function<PlayerPtr()> playerFactory;
  std::function<std::int64_t()> nowMs;  // wall clock in ms; the app's clock when empty
  std::function<void(std::string_view)> print;  // debug console; engine's when empty
};

class GameSfx {
 public:
  explicit GameSfx(GameSfxDeps deps);

  // The parts of the process's instance; the app installs the audio wiring's player before first use.
  static void install(GameSfxDeps deps);
  // Made on first use; silent when nothing was installed.
  static GameSfx& instance();

  // Prepares a player per kind, once per instance (a failed preparation is not tried again).
  Task<void> prewarm();
  // Returns at once; intensity 0 … 1 (clamped): the farthest event is 30 % as loud as the nearest.
  void play(SfxKind kind, double intensity);

  bool hasPlayer(SfxKind kind) const { return _players.count(kind) > 0; }
  std::optional<std::int64_t> lastPlayedMs(SfxKind kind) const;

 private:
  Task<void> retrigger(PlayerPtr player, double speed, double volume);
  void print(std::string_view line) const;

  GameSfxDeps _deps;
  std::map<SfxKind, PlayerPtr> _players;
  std::map<SfxKind, std::int64_t> _lastPlayedMs;
  std::mt19937 _random{std::random_device{}()};
  bool _prewarmed = false;
};

}  // namespace vokra

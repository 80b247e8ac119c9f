/*
 * Plays effects from players that prewarm() loads and keeps by kind. play() applies the kind's
 * rule for interval, volume and speed, then hands the player to a detached retrigger(), which sets
 * it up, rewinds it and starts it. A kind whose player is not loaded stays silent.
 */
#include "app/services/audio/game_sfx.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/services/audio/audio_timing.h"
#include "app/services/audio/study_audio_session_controller.h"
#include "app/util/errors.h"
#include "engine/debug_print.h"

namespace vokra {

namespace {

constexpr SfxKind kSfxKinds[] = {SfxKind::hit, SfxKind::throwWhoosh, SfxKind::cry, SfxKind::step};

std::string sfxErrorText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

GameSfxDeps& installedSfxDeps() {
  static GameSfxDeps deps;
  return deps;
}

}  // namespace

const char* sfxKindName(SfxKind kind) {
  switch (kind) {
    case SfxKind::hit: return "hit";
    case SfxKind::throwWhoosh: return "throwWhoosh";
    case SfxKind::cry: return "cry";
    case SfxKind::step: return "step";
  }
  return "?";
}

std::string toString(SfxKind kind) { return std::string("SfxKind.") + sfxKindName(kind); }

const SfxRule& sfxRule(SfxKind kind) {
  // Indexed by the enum's value, so the rows must keep the order of SfxKind.
  static const SfxRule rules[] = {
      {"monster/hit_bonk.wav", 900, 0.42, true},
      {"monster/throw_whoosh.wav", 1100, 0.26, true},
      {"monster/cry_whimper.wav", 1400, 0.59, false},
      {"monster/flee_step.wav", 1200, 0.23, true},
  };
  return rules[static_cast<int>(kind)];
}

GameSfx::GameSfx(GameSfxDeps deps) : _deps(std::move(deps)) {
  if (!_deps.nowMs) _deps.nowMs = AudioClock::appClockMs();
}

void GameSfx::install(GameSfxDeps deps) { installedSfxDeps() = std::move(deps); }

GameSfx& GameSfx::instance() {
  // The parts are copied on the first call; a later install() does not reach this instance.
  static GameSfx sfx(installedSfxDeps());
  return sfx;
}

void GameSfx::print(std::string_view line) const {
  if (_deps.print) {
    _deps.print(line);
  } else {
    engine::debugPrint(line);
  }
}

Task<void> GameSfx::prewarm() {
  if (_prewarmed) co_return;
  // Set before the first wait, so an overlapping call returns at once instead of loading a second
  // set of players.
  _prewarmed = true;
  // The players read assets straight from the bundle: there is no cache of extracted asset files to clear.
  for (SfxKind kind : kSfxKinds) {
    std::exception_ptr failure;
    try {
      if (!_deps.playerFactory) throw std::runtime_error("无法创建音频播放器");
      PlayerPtr player = createAudioPlayer(_deps.playerFactory, [this](std::string_view l) { print(l); });
      co_await player->setAsset(std::string("assets/audio/") + sfxRule(kind).file);
      // Stored only after its asset has loaded, so play() cannot pick up a player that is still
      // loading.
      _players[kind] = std::move(player);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) print(std::string("🔊 [GameSfx] ") + sfxKindName(kind) + " 预加载失败: " + sfxErrorText(failure));
  }
}

void GameSfx::play(SfxKind kind, double intensity) {
  auto it = _players.find(kind);
  if (it == _players.end()) return;
  const SfxRule& rule = sfxRule(kind);
  const std::int64_t now = _deps.nowMs();
  auto last = _lastPlayedMs.find(kind);
  // For hit, a play 600 ms after the last is dropped and one at exactly 900 ms passes. A dropped
  // play leaves the stored time alone, so a burst does not push the next sound back.
  if (last != _lastPlayedMs.end() && now - last->second < rule.minIntervalMs) return;
  _lastPlayedMs[kind] = now;
  double speed = 1;
  // A draw of 0.75 gives 1 + 0.5 × 0.08 = 1.04; the speed lies between 0.92 and 1.08.
  if (rule.pitchJitter) speed = 1 + (2 * std::uniform_real_distribution<double>(0, 1)(_random) - 1) * 0.08;
  // For hit at intensity 0.5 this is 0.42 × (0.3 + 0.35) = 0.273.
  const double volume = std::clamp(rule.volume * (0.3 + 0.7 * std::clamp(intensity, 0.0, 1.0)), 0.0, 1.0);
  detachIgnoringError("a game sound that fails to play is skipped", retrigger(it->second, speed, volume));
}

Task<void> GameSfx::retrigger(PlayerPtr player, double speed, double volume) {
  std::exception_ptr failure;
  try {
    co_await player->setSpeed(speed);
    co_await player->setVolume(volume);
    co_await player->seekToStart();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    print("🔊 [GameSfx] retrigger 失败: " + sfxErrorText(failure));
    // A player that could not be set up is not started, and the next play of its kind tries again.
    co_return;
  }
  // Not awaited: the sound plays on while the game goes on.
  engine::startTask(player->play(), [this](std::exception_ptr e) {
    if (e) print("🔊 [GameSfx] 播放音效失败: " + sfxErrorText(e));
  });
}

// The time of the last play let through, recorded even if the sound then failed; none before the
// first.
std::optional<std::int64_t> GameSfx::lastPlayedMs(SfxKind kind) const {
  auto it = _lastPlayedMs.find(kind);
  if (it == _lastPlayedMs.end()) return std::nullopt;
  return it->second;
}

}  // namespace vokra

/*
 * Plays short effects on a small pool of players. Choosing a player runs under the effects mutex
 * and ends by marking it busy, so two effects requested together do not both see it as free;
 * loading and starting run outside that mutex. playAssetSound starts the sound and a separate
 * watch, which marks the player done when the sound ends or the timeout passes. Playback errors
 * end in a debug line.
 */
#include "app/services/audio/sound_effects.h"
#include "app/util/errors.h"

#include <limits>
#include <stdexcept>

namespace vokra {

using std::chrono::milliseconds;

namespace {
constexpr std::int64_t kBusyMs = 1000;
}

void SoundEffects::playSoundEffect(std::string name, double volume, double speed) {
  // Speed and volume change places here: the called method takes speed first.
  detachIgnoringError("a sound effect that fails to play is skipped",
                      playAssetSoundConcurrent(std::move(name), speed, volume));
}

Task<void> SoundEffects::playAssetSoundConcurrent(std::string name, double speed, double volume) {
  co_await playAssetSound(std::move(name), milliseconds(4000), speed, volume);
}

Task<void> SoundEffects::playBlockingSound(std::string name) {
  co_await playAssetSound(std::move(name), milliseconds(2000), 1.0, 1.0);
}

Task<PlayerPtr> SoundEffects::getAvailableSfxPlayer(std::string asset) {
  auto chosen = co_await _c.sfxMutex().protect<PlayerPtr>([this, asset] { return choose(asset); });
  // A cancelled turn yields no value, which becomes the same null as an empty pool.
  co_return chosen.value_or(nullptr);
}

Task<PlayerPtr> SoundEffects::choose(std::string asset) {
  if (!_c.isConfigured()) co_await _c.configureSession();
  if (_c.sfxPlayers().size() < 3) co_await _c.prewarm();
  const auto& pool = _c.sfxPlayers();
  if (pool.empty()) co_return nullptr;
  const std::int64_t now = _c.scheduler().now();
  // A mark equal to now still counts as busy: a player marked at 5000 is taken through 6000 and
  // expired from 6001.
  auto expired = [&](const PlayerPtr& p) {
    auto busy = _c.busyUntil(p);
    return !busy || *busy < now;
  };
  auto isFree = [&](const PlayerPtr& p) { return !p->playing() && expired(p); };
  PlayerPtr picked;
  std::string rule;
  for (const auto& p : pool) {
    if (isFree(p) && _c.loadedAsset(p) == asset) {
      picked = p;
      rule = "Asset缓存命中优先";
      break;
    }
  }
  for (size_t i = 0; !picked && i < pool.size(); ++i) {
    if (isFree(pool[i])) picked = pool[i], rule = "空闲优先";
  }
  // From here a player that is still sounding may be taken, once its mark has expired.
  for (size_t i = 0; !picked && i < pool.size(); ++i) {
    if (expired(pool[i])) picked = pool[i], rule = "busy过期";
  }
  // Each player now has an unexpired mark, so the one whose mark ends first is taken.
  if (!picked) {
    rule = "兜底(池满)";
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    for (const auto& p : pool) {
      if (auto busy = _c.busyUntil(p); busy && *busy < earliest) earliest = *busy, picked = p;
    }
    if (!picked) picked = pool.front();
  }
  _c.print("🔊 [AudioDiag] 音效池分配: 策略=" + rule + ", player=" + picked->id());
  _c.markBusyUntil(picked, now + kBusyMs);
  co_return picked;
}

Task<void> SoundEffects::playAssetSound(std::string name, milliseconds timeout, double speed, double volume) {
  const std::string path = "assets/audio/" + name;
  std::string failure;
  try {
    PlayerPtr player = co_await getAvailableSfxPlayer(path);
    if (!player) co_return;
    // Read before the load below: a player that already holds the asset skips setAsset and at most
    // needs rewinding.
    const bool same = _c.loadedAsset(player) == path;
    if (player->playing()) co_await player->stop();
    if (same && player->position() > milliseconds(0)) co_await player->seekToStart();
    if (player->speed() != speed) co_await player->setSpeed(speed);
    if (!same) {
      if (!co_await withTimeout(_c.scheduler(), player->setAsset(path), timeout)) {
        throw std::runtime_error("TimeoutException: 加载音效超过 " + std::to_string(timeout.count()) + "ms");
      }
      // Recorded only after a load that finished in time, so a failed load of this asset is not
      // taken for a match later.
      _c.recordAsset(player, path);
    }
    co_await player->setVolume(volume);
    // Cleared before the watch starts, since that watch sets the mark again.
    _c.unmarkDone(player);
    detachIgnoringError("a watch whose player is gone has nothing to mark", watchEnd(player, timeout));
    detachIgnoringError("a sound effect that fails to play is skipped", player->play());
  } catch (...) {
    failure = engine::describeError(std::current_exception());
  }
  if (!failure.empty()) _c.print("🔊 [SessionController] playAssetSound 出错: " + name + ", " + failure);
}

Task<void> SoundEffects::watchEnd(PlayerPtr player, milliseconds timeout) {
  auto ended = [](PlayerPtr p) -> Task<void> {
    Completion<bool> done;
    bool seenPlaying = false;
    auto sub = p->subscribeState([&seenPlaying, done](PlayerState s) mutable {
      if (s.playing) seenPlaying = true;
      if (s.processing == ProcessingState::completed || s.processing == ProcessingState::idle ||
          (seenPlaying && !s.playing)) {
        done.complete(true);
      }
    });
    co_await done.wait();
  };
  try {
    co_await withTimeout(_c.scheduler(), ended(player), timeout);
  } catch (...) {
    logDropped("a sound that never reports its end counts as done at its timeout");
  }
  _c.markDone(player);
}

}  // namespace vokra

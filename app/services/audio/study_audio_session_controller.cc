/*
 * Moves the audio hardware between playback, record and idle, and keeps the books on the players
 * that share it. transitTo queues transitions on one mutex; doTransit waits for the pending
 * clean-up, runs the ordered steps of the target mode and falls back to idle when a step fails.
 * Those steps switch the session category under a second mutex, after left-over players were
 * stopped and active ones waited for. What a player has loaded, whether it is done and until when
 * it is busy is kept in containers keyed by its raw pointer.
 */
#include "app/services/audio/study_audio_session_controller.h"

#include <algorithm>
#include <stdexcept>

#include "app/services/failure_reporter.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "engine/debug_print.h"

namespace vokra {

using std::chrono::milliseconds;

const char* audioModeName(AudioMode mode) {
  switch (mode) {
    case AudioMode::playback: return "AudioMode.playback";
    case AudioMode::record: return "AudioMode.record";
    case AudioMode::idle: return "AudioMode.idle";
  }
  return "AudioMode.idle";
}

namespace {

// The watchdog only sends a report; it does not abort the transition it watches.
constexpr milliseconds kWatchdog{15000};

// The refusal is recognised by its text, in any of three spellings. Only this kind of failure
// makes configureCategory try again.
bool isPriorityRefusal(const std::string& text) {
  return text.find("561017449") != std::string::npos || text.find("InsufficientPriority") != std::string::npos ||
         text.find("!pri") != std::string::npos;
}

// Turns a missed limit, which withTimeout signals with false, into an exception, so that a timeout
// takes the same error path as a failed call.
Task<void> awaitWithin(const AudioClock& scheduler, Task<void> task, milliseconds limit, const char* what) {
  if (!co_await withTimeout(scheduler, std::move(task), limit)) {
    throw std::runtime_error(std::string("TimeoutException: ") + what + " 超过 " + std::to_string(limit.count()) +
                             "ms");
  }
}

}  // namespace

// Returns a player or throws, so callers need no null check; a factory that hands back null ends
// in an exception as well.
PlayerPtr createAudioPlayer(const std::function<PlayerPtr()>& factory,
                            const std::function<void(std::string_view)>& print) {
  PlayerPtr player;
  try {
    player = factory();
  } catch (const std::exception& e) {
    std::string text = e.what();
    if (text.find("already exists") == std::string::npos && text.find("Platform player") == std::string::npos) throw;
    print("🔊 [SoundUtil] 忽略重复注册的播放器错误: " + text);
  }
  if (!player) throw std::runtime_error("无法创建音频播放器");
  return player;
}

StudyAudioSessionController::StudyAudioSessionController(AudioSessionDeps deps)
    : _deps(std::move(deps)), _clock{_deps.scheduler, _deps.nowMs} {
  // Starts out completed, because the first transition waits on it before any clean-up has been
  // set.
  _pendingCleanup.complete(true);
  auto printer = [this](std::string_view line) { print(line); };
  audioPlayer = createAudioPlayer(_deps.playerFactory, printer);
  _hintPlayer = createAudioPlayer(_deps.playerFactory, printer);
  watchPlayer(audioPlayer);
  watchPlayer(_hintPlayer);
  detachIgnoringError("a hint sound that fails to load leaves the hint silent", loadHintAtStart());
  // The listener captures this and is registered under this as its key; the destructor removes it
  // by the same key.
  _deps.asr.addStateListener(this, [this](AsrState s) { onAsrStateChange(s); });
}

StudyAudioSessionController::~StudyAudioSessionController() { _deps.asr.removeStateListener(this); }

void StudyAudioSessionController::print(std::string_view line) const {
  if (_deps.print) {
    _deps.print(line);
  } else {
    engine::debugPrint(line);
  }
}

void StudyAudioSessionController::report(const std::string& details, const std::string& scene) const {
  if (_deps.reporter) _deps.reporter->reportClientFailure(details, "CLIENT_AUDIO_ERROR", scene);
}

Task<void> StudyAudioSessionController::loadHintAtStart() {
  // The local copy keeps the player alive while the load is suspended. The asset is recorded only
  // after loading, so playAsrReadyHintSound loads it itself if this has not finished or has
  // failed.
  PlayerPtr hint = _hintPlayer;
  co_await hint->setAsset(kAsrReadyHintAsset);
  _loadedAssets[hint.get()] = kAsrReadyHintAsset;
}

// ---- bookkeeping ----

void StudyAudioSessionController::watchPlayer(const PlayerPtr& player) {
  // Adding a player twice has no effect; a second entry would be stopped and waited for twice.
  for (const auto& p : _watchedPlayers) {
    if (p == player) return;
  }
  _watchedPlayers.push_back(player);
}

// Has to run before the player is destroyed. The records are keyed by address, and a new player
// created at the same address would otherwise inherit the old one's marks and loaded sounds.
void StudyAudioSessionController::unwatchPlayer(const PlayerPtr& player) {
  std::erase(_watchedPlayers, player);
  _donePlayers.erase(player.get());
  _sfxBusyUntil.erase(player.get());
  _loadedAssets.erase(player.get());
  _loadedUrls.erase(player.get());
  print("🔊 [SessionController] 已从监视名单安全移除播放器: " + player->id());
}

std::optional<std::string> StudyAudioSessionController::loadedAsset(const PlayerPtr& player) const {
  auto it = _loadedAssets.find(player.get());
  if (it == _loadedAssets.end()) return std::nullopt;
  return it->second;
}

// Gives the recorded clock time in milliseconds even when it has already passed, so the caller has
// to compare it with the current time.
std::optional<std::int64_t> StudyAudioSessionController::busyUntil(const PlayerPtr& player) const {
  auto it = _sfxBusyUntil.find(player.get());
  if (it == _sfxBusyUntil.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> StudyAudioSessionController::loadedUrl(const PlayerPtr& player) const {
  auto it = _loadedUrls.find(player.get());
  if (it == _loadedUrls.end()) return std::nullopt;
  return it->second;
}

PlayerPtr StudyAudioSessionController::makePlayer() {
  return createAudioPlayer(_deps.playerFactory, [this](std::string_view l) { print(l); });
}

// Makes the next transition wait for this clean-up, which starts right away. The token tells on
// failure whether it is still the latest one: only then is the failed entry replaced by a passed
// one, while a newer clean-up set in the meantime stays in place.
void StudyAudioSessionController::setPendingCleanup(Task<void> cleanup) {
  Completion<bool> done;
  _pendingCleanup = done;
  auto token = done.token();
  engine::startTask(std::move(cleanup), [this, done, token](std::exception_ptr error) mutable {
    if (!error) {
      done.complete(true);
      return;
    }
    done.fail(error);
    // A failed clean-up must not fail every later sound.
    if (_pendingCleanup.token() == token) {
      Completion<bool> passed;
      passed.complete(true);
      _pendingCleanup = passed;
    }
  });
}

Task<void> StudyAudioSessionController::waitForPendingCleanup() {
  // The copy pins the clean-up that is current now, since the member may be replaced during the
  // wait.
  Completion<bool> current = _pendingCleanup;
  co_await current.wait();
}

// Stops watched players that are marked done but still active. They are collected first because
// the watch list can change during the awaits. A stop gets 100 ms, and a pause of 30 ms follows if
// any stop was tried, so three stuck players cost about 330 ms.
Task<void> StudyAudioSessionController::cleanupEarlyExitPlayers() {
  std::vector<PlayerPtr> taken;
  for (const auto& p : _watchedPlayers) {
    if (_donePlayers.count(p.get())) taken.push_back(p);
  }
  bool stopped = false;
  for (const auto& p : taken) {
    if (!p->isActive()) continue;
    print("🔊 [AudioDiag] 清理活跃残留播放器 stop: player=" + p->id());
    stopped = true;
    try {
      co_await withTimeout(_clock, p->stop(), milliseconds(100));
    } catch (...) {
      logDropped("a left-over player that cannot be stopped in time is left behind");
    }
  }
  // The marks go even for players that did not stop, so the next call does not try them again.
  for (const auto& p : taken) _donePlayers.erase(p.get());
  if (stopped) co_await _clock.sleep(milliseconds(30));
}

Task<void> StudyAudioSessionController::waitUntilQuiet(PlayerPtr player) {
  Completion<bool> quiet;
  auto subscription = player->subscribeState([quiet](PlayerState s) mutable {
    // A completed or idle player counts as quiet even if its playing flag is still set.
    if (!s.playing || s.processing == ProcessingState::completed || s.processing == ProcessingState::idle) {
      quiet.complete(true);
    }
  });
  co_await quiet.wait();
}

// Waits for active players before the category changes under them. Players of the effects pool and
// those marked done are left out. The waits run one after another with up to 1000 ms each, so two
// stuck players hold the switch up for about two seconds.
Task<void> StudyAudioSessionController::waitForAllPlayers() {
  std::vector<PlayerPtr> players = _watchedPlayers;
  for (const auto& p : players) {
    bool pool = std::find(_sfxPlayers.begin(), _sfxPlayers.end(), p) != _sfxPlayers.end();
    if (pool || _donePlayers.count(p.get()) || !p->isActive()) continue;
    print("⏱️ [Latency-Sound] 检查到活跃播放器，进行物理级等待...");
    try {
      co_await withTimeout(_clock, waitUntilQuiet(p), milliseconds(1000));
    } catch (...) {
      logDropped("a player that does not go quiet in time is waited for no longer");
    }
  }
}

Task<bool> StudyAudioSessionController::loadAssetWithin(PlayerPtr player, std::string asset, milliseconds limit) {
  co_await awaitWithin(_clock, player->setAsset(asset), limit, "加载音频资源");
  // Reached only when the load finished in time. After a timeout the record stays as it was, and
  // the asset is not taken for loaded.
  _loadedAssets[player.get()] = asset;
  co_return true;
}

Task<void> StudyAudioSessionController::prewarm() {
  if (_mode == AudioMode::record) {
    print("🔊 [SessionController] 录音进行中，跳过后台 prewarm 以免抢占音频硬件");
    co_return;
  }
  // Starts at the current pool size, so a repeated call adds only what is missing: with one player
  // present it tries indexes 1 and 2. A failed creation is logged and the loop goes on, so the
  // pool can end up with fewer than three.
  for (size_t i = _sfxPlayers.size(); i < 3; ++i) {
    co_await _clock.sleep(milliseconds(50));
    try {
      auto player = createAudioPlayer(_deps.playerFactory, [this](std::string_view l) { print(l); });
      _sfxPlayers.push_back(player);
      watchPlayer(player);
      print("🔊 [SessionController] 音效池播放器 " + std::to_string(i) + " 初始化成功");
    } catch (const std::exception& e) {
      print("🔊 [SessionController] 音效池播放器 " + std::to_string(i) + " 初始化失败: " + e.what());
    }
  }
  struct Resident {
    PlayerPtr player;
    const char* asset;
    std::string ok;
    std::string failed;
  };
  std::vector<Resident> residents{{_hintPlayer, kAsrReadyHintAsset, "🔊 [SessionController] ASR 提示音常驻播放器预热成功",
                                   "🔊 [SessionController] ASR 提示音常驻播放器预热失败: "}};
  if (!_sfxPlayers.empty()) {
    residents.push_back({_sfxPlayers.front(), kCorrectAsset,
                         std::string("🔊 [SessionController] 正确音效常驻预热成功: ") + kCorrectAsset,
                         "🔊 [SessionController] 正确音效常驻预热失败: "});
  }
  for (const auto& r : residents) {
    // Skips a player that already holds its asset, such as the hint player once loadHintAtStart is
    // through.
    if (loadedAsset(r.player) == std::string(r.asset)) continue;
    std::string failure;
    try {
      co_await loadAssetWithin(r.player, r.asset, milliseconds(2000));
    } catch (...) {
      failure = engine::describeError(std::current_exception());
    }
    print(failure.empty() ? r.ok : r.failed + failure);
  }
}

// Starts the hint and returns without waiting for its end. Failures are printed and reported but
// not thrown, so a missing hint does not make a transition to record fail.
Task<void> StudyAudioSessionController::playAsrReadyHintSound() {
  print("🔊 [SessionController] 触发 ASR 就绪提示音播放...");
  std::string failure;
  try {
    PlayerPtr hint = _hintPlayer;
    if (loadedAsset(hint) != std::string(kAsrReadyHintAsset)) {
      co_await loadAssetWithin(hint, kAsrReadyHintAsset, milliseconds(2000));
    }
    // The player is reused for each hint, so it is stopped and rewound when it is still playing or
    // stands past the start.
    if (hint->playing()) co_await hint->stop();
    if (hint->position() > milliseconds(0)) co_await hint->seekToStart();
    co_await hint->setVolume(0.4);
    // With an old done mark left on it, the next cleanupEarlyExitPlayers would stop the hint that
    // is about to play.
    _donePlayers.erase(hint.get());
    engine::startTask(hint->play(), [this](std::exception_ptr error) {
      if (error) print("🔊 [SessionController] 播放 ASR 提示音失败: " + engine::describeError(error));
    });
    // A fixed estimate, not the real length: a hint started at clock time 12000 counts as busy
    // until 12500.
    _sfxBusyUntil[hint.get()] = _clock.now() + 500;
  } catch (...) {
    failure = engine::describeError(std::current_exception());
  }
  if (!failure.empty()) {
    print("🔊 [SessionController] 极速播放 ASR 提示音出错: " + failure);
    report(failure, "ASR 就绪提示音失败");
  }
}

Task<void> StudyAudioSessionController::playAsrReadyHintSoundWithCleanup() {
  co_await cleanupEarlyExitPlayers();
  co_await playAsrReadyHintSound();
}

// ---- diagnostics ----

std::string StudyAudioSessionController::playerEntry(const PlayerPtr& p, bool pool) const {
  std::string entry = p->playing() ? "▶" : "■";
  // Says that a busy time is on record for the player; that time may already be over.
  if (pool && _sfxBusyUntil.count(p.get())) entry += "[busy]";
  if (_donePlayers.count(p.get())) entry += "[done]";
  return entry;
}

void StudyAudioSessionController::logAudioState(std::string_view tag) {
  std::string pool;
  for (const auto& p : _sfxPlayers) {
    if (!pool.empty()) pool += ", ";
    pool += playerEntry(p, true);
  }
  print("🔊 [AudioDiag] " + std::string(tag) + " | session=" + _sessionCategory + " | 发音=p:" +
        playerEntry(audioPlayer, false) + " | 池=[" + pool + "]");
}

void StudyAudioSessionController::logPlayerState(std::string_view tag) {
  // std::to_string prints six decimals. The trailing zeros are cut but one digit stays after the
  // point: 0.400000 becomes 0.4, and 1.000000 becomes 1.0.
  auto fmt = [](double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s += '0';
    return s;
  };
  print("🕵️ [AudioDiag] " + std::string(tag) + " | processingState=" +
        processingStateName(audioPlayer->processingState()) + " playing=" + (audioPlayer->playing() ? "true" : "false") +
        " volume=" + fmt(audioPlayer->volume()) + " speed=" + fmt(audioPlayer->speed()) +
        " playerId=" + audioPlayer->id());
}

// ---- configuration and categories ----

void StudyAudioSessionController::cancelIdleTimer() {
  // Cleared even when no timer is pending, so keeping the microphone warm has to be asked for
  // again after each start or configuration.
  keepMicWarm = false;
  if (_micReleaseTimer) {
    _micReleaseTimer->cancel();
    _micReleaseTimer.reset();
    print("⏱️ [SessionController] 取消待执行的延迟释放麦克风任务");
  }
}

// Configures once. Callers that arrive during a run wait for that same run instead of starting a
// second one. It returns normally even after a failure; _isConfigured then stays false if the
// category switch failed, and the next call tries again.
Task<void> StudyAudioSessionController::configureSession() {
  cancelIdleTimer();
  if (_isConfigured) co_return;
  if (_configuring) {
    co_await _configuring->wait();
    co_return;
  }
  Completion<bool> run;
  _configuring = run;
  engine::startTask(doConfigure(), [this, run](std::exception_ptr error) mutable {
    if (error) logDropped("the configuration logs its own failures", error);
    // Reset before completing, so that a waiter that wakes up does not find a finished run still
    // listed as active.
    _configuring.reset();
    run.complete(true);
  });
  co_await run.wait();
}

Task<void> StudyAudioSessionController::doConfigure() {
  std::string failure;
  try {
    if (_sessionCategory != "playAndRecord") co_await usePlayAndRecordCategory();
    // Set before prewarm, so trouble with preloading sounds does not cause the category to be
    // configured again.
    _isConfigured = true;
    _donePlayers.clear();
    if (_deps.logger) _deps.logger->i("StudyAudioSessionController: 全局音频会话已配置为录放模式");
    co_await prewarm();
    if (_deps.prewarmPinyin) _deps.prewarmPinyin();
  } catch (...) {
    failure = engine::describeError(std::current_exception());
  }
  if (!failure.empty() && _deps.logger) {
    _deps.logger->e("StudyAudioSessionController: 配置全局音频会话失败: " + failure);
  }
}

// The category has a mutex of its own because runSteps gets here while _transitionMutex is held,
// whereas doConfigure comes without it.
Task<void> StudyAudioSessionController::usePlaybackCategory(bool force) {
  co_await _categoryMutex.protect<bool>([this, force] { return doUsePlaybackCategory(force); });
}

Task<void> StudyAudioSessionController::usePlayAndRecordCategory() {
  co_await _categoryMutex.protect<bool>([this] { return doUsePlayAndRecordCategory(); });
}

// Refuses while _mode is record, even when forced. Otherwise force sets the category again
// although it is already playback. The result tells whether a switch took place, but
// usePlaybackCategory does not pass it on.
Task<bool> StudyAudioSessionController::doUsePlaybackCategory(bool force) {
  if (_mode == AudioMode::record) {
    print("⚠️ [SessionController] 拦截 usePlaybackCategory：ASR 仍处于活动中，跳过 Category 切换以防 iOS 优先级死锁。");
    co_return false;
  }
  co_await cleanupEarlyExitPlayers();
  if (_sessionCategory == "playback" && !force) co_return false;
  auto started = _clock.now();
  logAudioState("会话切换前(→playback)");
  co_await waitForAllPlayers();
  co_await configureCategory(false, started);
  co_return true;
}

// Unlike the playback side it has no shortcut: the session is configured and activated again even
// if the category is already playAndRecord.
Task<bool> StudyAudioSessionController::doUsePlayAndRecordCategory() {
  co_await cleanupEarlyExitPlayers();
  auto started = _clock.now();
  logAudioState("会话切换前(→playAndRecord)");
  co_await waitForAllPlayers();
  co_await configureCategory(true, started);
  co_return true;
}

// Makes up to four attempts, the first plus three retries with 50 ms before each, and retries only
// on a priority refusal. Any other error, or a fourth refusal, is logged and thrown on to the
// caller.
Task<void> StudyAudioSessionController::configureCategory(bool playAndRecord, std::int64_t startedMs) {
  const std::string name = playAndRecord ? "playAndRecord" : "playback";
  for (int retry = 0;; ++retry) {
    std::exception_ptr error;
    try {
      if (retry > 0) co_await _clock.sleep(milliseconds(50));
      const bool mix = _deps.studyConfig().mixWithOthersForIos;
      auto description =
          playAndRecord ? AudioSessionDescription::playAndRecord(mix) : AudioSessionDescription::playback(mix);
      co_await awaitWithin(_clock, _deps.session.configure(description), milliseconds(1000), "配置音频会话");
      co_await awaitWithin(_clock, _deps.session.activate(), milliseconds(1000), "激活音频会话");
      // Set only after both configure and activate succeeded, so a failed attempt leaves the
      // previous name in place.
      _sessionCategory = name;
      const std::string ms = std::to_string(_clock.now() - startedMs);
      print(playAndRecord ? "⏱️ [Latency-Sound] Session 切换到 playAndRecord 完成，总耗时: " + ms + "ms"
                          : "⏱️ [Latency-Sound] Session 切换到 playback 完成，耗时: " + ms + "ms");
      logAudioState("会话切换完成(→" + name + " " + ms + "ms)");
      co_return;
    } catch (...) {
      error = std::current_exception();
    }
    const std::string text = engine::describeError(error);
    if (isPriorityRefusal(text) && retry < 3) {
      print("🔊 [SessionController] 切换 " + name + " 遇到 InsufficientPriority，将重试 (" + std::to_string(retry + 1) +
            "/3)");
      continue;
    }
    if (_deps.logger) {
      _deps.logger->e(std::string("StudyAudioSessionController: ") +
                      (playAndRecord ? "切换为录放模式失败" : "切换播放模式失败") +
                      " (retryCount=" + std::to_string(retry) + "): " + text);
    }
    std::rethrow_exception(error);
  }
}

// ---- the mode state machine ----

Task<bool> StudyAudioSessionController::transitTo(AudioMode target) {
  auto reached = co_await _transitionMutex.protect<bool>([this, target] { return doTransit(target); });
  // An empty result from the mutex counts as a mode that was not reached.
  co_return reached.value_or(false);
}

Task<bool> StudyAudioSessionController::doTransit(AudioMode target) {
  const AudioMode from = _mode;
  // Without recognition support, record turns into playback. transitTo(record) can therefore
  // return true while _mode ends up as playback.
  const AudioMode to = target == AudioMode::record && !_deps.asr.supported() ? AudioMode::playback : target;
  const std::string route = std::string(audioModeName(from)) + "→" + audioModeName(to);
  const auto started = _clock.now();
  // _stage names the step in progress for the watchdog and the failure report, so it has to be set
  // before the step it describes.
  _stage = "等待上一次清理任务落地";
  // The route is copied, but _stage and the other state are read when the timer fires, so the
  // report shows where the transition hangs at that moment. Each way out below has to cancel the
  // timer, or a finished transition would be reported as stuck.
  auto watchdog = _clock.after(kWatchdog, [this, route] {
    report("卡住超过 " + std::to_string(kWatchdog.count() / 1000) + "s 仍未返回\n当前阶段=" + _stage +
               "\n会话Category=" + _sessionCategory + "\nASR状态=" + asrStateName(_deps.asr.state()) +
               "\n监视中的播放器=" + std::to_string(_watchedPlayers.size()),
           "状态机转换卡住|" + route);
  });
  std::exception_ptr unhandled;
  try {
    co_await waitForPendingCleanup();
    if (from == to) {
      // Mode and category can differ, because doUsePlaybackCategory refuses as long as _mode is
      // record and _mode changes only after the steps. Being in playback already is then not
      // enough, and the category is forced.
      if (to == AudioMode::playback && _sessionCategory != "playback") {
        _stage = "重配播放会话(保温复用)";
        co_await waitForAllPlayers();
        co_await usePlaybackCategory(true);
        co_await _clock.sleep(milliseconds(150));
      }
      watchdog->cancel();
      co_return true;
    }
  } catch (...) {
    unhandled = std::current_exception();
  }
  // An error from the pending clean-up or from the forced switch goes to the caller and leaves
  // _mode unchanged, unlike a failed step below, which yields false and idle.
  if (unhandled) {
    watchdog->cancel();
    std::rethrow_exception(unhandled);
  }

  print(std::string("🔊 [AudioEngine] 状态机开始转换: ") + audioModeName(from) + " ➔ " + audioModeName(to));
  std::exception_ptr failure;
  std::string stack;
  try {
    co_await runSteps(to);
  } catch (...) {
    // Carried out of the handler because C++ does not allow co_await inside a catch block, and the
    // recovery below has to wait.
    failure = std::current_exception();
    stack = engine::currentStackTrace();
  }
  if (failure) {
    const std::string text = engine::describeError(failure);
    if (_deps.logger) _deps.logger->e("🔊 [AudioEngine] 状态机转换异常，物理熔断降级: " + text);
    report("失败阶段=" + _stage + "\n耗时=" + std::to_string(_clock.now() - started) + "ms\n会话Category=" +
               _sessionCategory + "\nASR状态=" + asrStateName(_deps.asr.state()) + "\n异常=" + text + "\n" + stack,
           "状态机转换失败|" + route);
    // The two recovery steps have separate try blocks, so a microphone that cannot be released
    // does not keep the players from being cleaned up.
    try {
      co_await _deps.asr.releaseMicrophone();
    } catch (...) {
      logDropped("after a failed transition the microphone is released when it can be");
    }
    try {
      co_await cleanupEarlyExitPlayers();
    } catch (...) {
      logDropped("after a failed transition the left-over players are cleaned up when they can be");
    }
    // After a failure the hardware state is uncertain. With idle, the next request for playback or
    // record runs all its steps instead of taking the shortcut for an unchanged mode.
    _mode = AudioMode::idle;
    watchdog->cancel();
    co_return false;
  }
  _mode = to;
  print(std::string("🔊 [AudioEngine] 状态机转换成功: ➔ ") + audioModeName(to) +
        "，总耗时: " + std::to_string(_clock.now() - started) + "ms");
  watchdog->cancel();
  co_return true;
}

// The order matters: for playback the microphone is released before the category changes, and for
// record the category is set before the microphone opens. An exception from a step leaves the rest
// undone and is handled in doTransit.
Task<void> StudyAudioSessionController::runSteps(AudioMode to) {
  const auto& s = _clock;
  if (to == AudioMode::idle) {
    _stage = "停麦";
    co_await _deps.asr.releaseMicrophone();
    _stage = "清理残留播放器";
    co_await cleanupEarlyExitPlayers();
  } else if (to == AudioMode::record) {
    _stage = "清理残留播放器";
    co_await cleanupEarlyExitPlayers();
    // Read before the switch, which overwrites _sessionCategory. A cold start has 180 + 100 = 280
    // ms of fixed pauses, a warm one 60 + 100 = 160 ms.
    const bool cold = _sessionCategory != "playAndRecord";
    _stage = "切到录放会话并激活";
    co_await usePlayAndRecordCategory();
    _stage = "开麦";
    co_await _deps.asr.openMicrophone();
    print(std::string("⏱️ [AudioEngine] 麦克风物理通道已激活 (") + (cold ? "冷启动" : "热复用") + ")，错峰延迟 " +
          (cold ? "180" : "60") + "ms 稳定时钟...");
    _stage = "错峰延迟";
    co_await s.sleep(milliseconds(cold ? 180 : 60));
    _stage = "播就绪提示音";
    co_await playAsrReadyHintSound();
    _stage = "提示音后错峰";
    // Counts from the start of the hint, not its end, since the call above does not wait for the
    // sound to finish.
    co_await s.sleep(milliseconds(100));
  } else {
    _stage = "停麦";
    co_await _deps.asr.releaseMicrophone();
    _stage = "清理残留播放器";
    co_await cleanupEarlyExitPlayers();
    // Also has to be read before the switch: it picks 150 ms of settling time for a changed
    // category and 80 ms for an unchanged one.
    const bool cold = _sessionCategory != "playback";
    _stage = "切到播放会话并激活";
    co_await usePlaybackCategory(false);
    _stage = "错峰延迟";
    co_await s.sleep(milliseconds(cold ? 150 : 80));
  }
}

Task<bool> StudyAudioSessionController::prepareSessionForPlayback() {
  if (_configuring) {
    // Copied because the member is reset when the run ends, while this call still waits on it.
    Completion<bool> run = *_configuring;
    co_await run.wait();
    co_return true;
  }
  // With the category at playAndRecord or the microphone kept warm, sounds play in the session as
  // it is, and no transition releases the microphone. The result is false only when a transition
  // was tried and failed.
  if (_sessionCategory != "playAndRecord" && !keepMicWarm) co_return co_await transitTo(AudioMode::playback);
  co_return true;
}

}  // namespace vokra

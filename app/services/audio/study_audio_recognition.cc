// The microphone side of the audio session: starting and stopping recognition, the delayed release
// that keeps the microphone warm between spoken answers, the engine's declarative intents and the
// level meter the speech input views listen to.
#include <algorithm>

#include "app/services/audio/study_audio_session_controller.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "engine/debug_print.h"

namespace vokra {

using std::chrono::milliseconds;

namespace {
// While keepMicWarm is set, a release is put off by this long. The log text in stopSession spells
// out the same ten seconds, so the two have to change together.
constexpr milliseconds kKeepWarm{10000};
constexpr milliseconds kMeterPeriod{30};
// The comparison in meterTick is inclusive: a reading 149 ms old is still shown, one 150 ms old
// counts as silence.
constexpr std::int64_t kSilentAfterMs = 149;
}  // namespace

// The last registration wins. The pointer serves as an identity that syncHardwareIntent compares
// and prints; it is not dereferenced here.
void StudyAudioSessionController::registerNotifier(const void* notifier, std::string name) {
  _activeNotifier = notifier;
  _activeNotifierName = std::move(name);
  print("⏱️ [SessionController] 注册新的活跃 Notifier: " + _activeNotifierName);
}

// Turns the view's wish into a session call: outside the speak tab the microphone is released,
// while answering recognition starts, and in between only recognition stops. Until a notifier is
// registered, requests from any caller pass. Failures end in the log and do not reach the caller.
Task<void> StudyAudioSessionController::syncHardwareIntent(const void* notifier, bool answeringActive,
                                                           bool inSpeakTab, AsrLanguage language,
                                                           std::vector<std::string> phrases,
                                                           bool bypassStartDebounce) {
  if (_activeNotifier && notifier != _activeNotifier) {
    print("⏱️ [SessionController] 忽略来自老实例 " + std::to_string(reinterpret_cast<std::uintptr_t>(notifier)) +
          " 的 syncHardwareIntent 请求，当前活跃为 " + _activeNotifierName);
    co_return;
  }
  auto flag = [](bool b) { return b ? "true" : "false"; };
  print(std::string("💡 [SessionController] 收到声明式硬件意图同步: isInSpeakTab=") + flag(inSpeakTab) +
        ", isAnsweringActive=" + flag(answeringActive));
  std::string failure;
  try {
    if (!inSpeakTab) {
      co_await stopSession(true);
    } else if (answeringActive) {
      co_await startSession(language, std::move(phrases), bypassStartDebounce);
    } else {
      co_await stopSession(false);
    }
  } catch (...) {
    failure = engine::describeError(std::current_exception());
  }
  if (!failure.empty() && _deps.logger) {
    _deps.logger->e("⏱️ [SessionController] 硬件意图同步失败，本次开麦已熔断，下次进入说模式会完整重试: " + failure);
  }
}

Task<void> StudyAudioSessionController::startSession(AsrLanguage language, std::vector<std::string>,
                                                     bool) {
  // The start time and the debounce flag are recorded for a future debounce; nothing depends on them.
  _lastStartAt = _clock.now();
  // Done before queueing on the mutex, so that a pending delayed release cannot fire while this
  // start waits its turn.
  cancelIdleTimer();
  co_await _sessionMutex.protect<bool>([this, language]() -> Task<bool> {
    co_await startInside(language);
    co_return true;
  });
}

// Runs with _sessionMutex held. The language is set before the microphone opens, and recognition
// starts last.
Task<void> StudyAudioSessionController::startInside(AsrLanguage language) {
  const auto current = _deps.asr.language();
  print(std::string("⏱️ [SessionController] 检测到语言发生切换 (") + (current ? asrLanguageCode(*current) : "null") +
        " ➔ " + asrLanguageCode(language) + ")，提前静默配置 Locale");
  co_await _deps.asr.updateLanguage(language);
  // Has to be read before transitTo, which changes _mode.
  const bool wasRecording = _mode == AudioMode::record;
  const bool ok = co_await transitTo(AudioMode::record);
  if (!ok) {
    if (_deps.logger) {
      _deps.logger->w("⏱️ [SessionController] 开麦未成功，本轮不启动识别 (instance: " +
                      std::to_string(reinterpret_cast<std::uintptr_t>(this) % 1000000000u) + ")");
    }
    co_return;
  }
  // A transition from record to record skips runSteps and with it the ready hint, so the hint is
  // played here.
  if (wasRecording) {
    print("🔊 [SessionController] 状态机本来已是 record 保温态，执行手动热复用就绪提示音播放...");
    co_await playAsrReadyHintSoundWithCleanup();
    co_await _clock.sleep(milliseconds(100));
  }
  co_await _deps.asr.startAsr(language);
}

// With keepMicWarm set, a release only arms a timer and stops nothing yet. Each new request
// replaces the timer, so the delay counts from the last one.
Task<void> StudyAudioSessionController::stopSession(bool release) {
  if (release && keepMicWarm) {
    if (_micReleaseTimer) {
      print("⏱️ [SessionController] 重新刷新麦克风保温计时器，取消之前的任务");
      _micReleaseTimer->cancel();
    }
    print("⏱️ [SessionController] 收到麦克风保温释放请求，延迟 10 秒物理释放...");
    _micReleaseTimer = _clock.after(kKeepWarm, [this] { releaseTimerFired(); });
    co_return;
  }
  if (release) {
    cancelIdleTimer();
    co_await _sessionMutex.protect<bool>([this]() -> Task<bool> {
      co_await releaseInside("⏱️ [SessionController] 物理释放麦克风与原生识别流...");
      co_return true;
    });
    co_return;
  }
  co_await _sessionMutex.protect<bool>([this]() -> Task<bool> {
    co_await hotStopInside();
    co_return true;
  });
}

// Both callers hold _sessionMutex. A transition whose steps fail returns false instead of
// throwing, so endRecognition still runs.
Task<void> StudyAudioSessionController::releaseInside(const char* line) {
  unsubscribeMeter();
  print(line);
  co_await transitTo(AudioMode::idle);
  co_await _deps.asr.endRecognition();
}

// Leaves _mode alone, so the next startInside still finds record and takes the short way.
Task<void> StudyAudioSessionController::hotStopInside() {
  unsubscribeMeter();
  print("⏱️ [SessionController] 热停止 ASR 任务并保留麦克风保温...");
  co_await _deps.asr.stopAsr();
  co_await _deps.asr.endRecognition();
}

void StudyAudioSessionController::releaseTimerFired() {
  _micReleaseTimer.reset();
  keepMicWarm = false;
  // The object is passed as a parameter, not captured: a coroutine lambda reads its captures from
  // the closure, and this closure is gone once the function returns.
  auto run = [](StudyAudioSessionController* self) -> Task<void> {
    std::string failure;
    try {
      co_await self->_sessionMutex.protect<bool>([self]() -> Task<bool> {
        co_await self->releaseInside("⏱️ [SessionController] 保温延迟时间已到，开始物理释放麦克风...");
        co_return true;
      });
    } catch (...) {
      failure = engine::describeError(std::current_exception());
    }
    if (!failure.empty() && self->_deps.logger) {
      self->_deps.logger->e("⏱️ [SessionController] 保温延迟释放麦克风失败: " + failure);
    }
  };
  detachIgnoringError("the release logs its own failure", run(this));
}

// ---- level meter ----

void StudyAudioSessionController::onAsrStateChange(AsrState state) {
  if (state == AsrState::started) subscribeMeter();
  if (state == AsrState::stopped) unsubscribeMeter();
}

void StudyAudioSessionController::subscribeMeter() {
  // Drops the old subscription and timer first, so a repeated start does not leave two tick chains
  // running.
  unsubscribeMeter();
  _meterSubscription = _deps.asr.getOrCreateMeterSubscription([this](double level) {
    _lastMeterLevel = std::clamp(level, 0.0, 1.0);
    _lastMeterAt = _clock.now();
  });
  _meterTimer = _clock.after(kMeterPeriod, [this] { meterTick(); });
}

void StudyAudioSessionController::meterTick() {
  double level = 0;
  if (_lastMeterAt && _clock.now() - *_lastMeterAt <= kSilentAfterMs) level = _lastMeterLevel;
  level = std::clamp(level, 0.0, 1.0);
  // The alternating nudge makes every tick a change, so listeners hear each one even at a steady level.
  _meterJitter = !_meterJitter;
  // A steady 0.5 alternates between 0.500001 and 0.499999. At the ends the clamp cuts one side
  // off: 0 gives 0.000001 and 0, and 1 gives 1 and 0.999999, so the value still changes.
  meterLevel.set(std::clamp(level + (_meterJitter ? 0.000001 : -0.000001), 0.0, 1.0));
  _meterTimer = _clock.after(kMeterPeriod, [this] { meterTick(); });
}

void StudyAudioSessionController::unsubscribeMeter() {
  _meterSubscription.reset();
  if (_meterTimer) _meterTimer->cancel();
  _meterTimer.reset();
  meterLevel.set(0.0);
  _lastMeterLevel = 0;
  // Without a reading time meterTick shows 0, so a later subscription does not start with the old
  // level.
  _lastMeterAt.reset();
}

}  // namespace vokra

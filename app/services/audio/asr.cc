/*
 * Stands between the app and a platform speech recognizer that may be absent. Calls are forwarded
 * to the recognizer; without one, starting shows a toast and the other calls do nothing or return
 * nothing. States come back through changeState, which updates the running flag and tells the
 * listeners, while results go to the callback last given to initAsr. That callback should be set
 * before starting, as results without one are dropped.
 */
#include "app/services/audio/asr.h"

#include "app/services/toast_util.h"
#include "app/util/logger.h"
#include "engine/debug_print.h"

namespace vokra {

const char* asrLanguageCode(AsrLanguage language) {
  switch (language) {
    case AsrLanguage::english: return "en-US";
    case AsrLanguage::englishSentence: return "en-US-sentence";
    case AsrLanguage::chinese: return "zh-CN";
  }
  return "en-US";
}

const char* asrStateName(AsrState state) {
  switch (state) {
    case AsrState::unknown: return "AsrState.unknown";
    case AsrState::started: return "AsrState.started";
    case AsrState::stopped: return "AsrState.stopped";
  }
  return "AsrState.unknown";
}

namespace {
// Borrowed, not owned: whoever installs an instance keeps it alive until another, or null, is
// installed.
Asr* installedAsr = nullptr;
}  // namespace

Asr& Asr::instance() {
  // Looked up on every call, so installing null brings the unsupported fallback back.
  if (installedAsr) return *installedAsr;
  static Asr unsupported(nullptr, [](const std::string& text) { ToastUtil::info(text); });
  return unsupported;
}

void Asr::install(Asr* asr) { installedAsr = asr; }

Asr::Asr(SpeechRecognizer* recognizer, std::function<void(const std::string&)> toast,
         std::function<void(std::string_view)> print, Logger* logger)
    : _recognizer(recognizer), _toast(std::move(toast)), _print(std::move(print)), _logger(logger) {
  if (!_recognizer) return;
  // Both handlers capture `this`, so this object must stay alive and in place while the recognizer
  // can still call them.
  _recognizer->onState = [this](AsrState s) { changeState(s); };
  _recognizer->onResult = [this](const std::string& text) {
    // Reads the member at the moment of the result, so a callback replaced by initAsr takes over
    // at once.
    if (_onResult) _onResult(text);
  };
}

void Asr::print(std::string_view line) const {
  if (_print) {
    _print(line);
  } else {
    engine::debugPrint(line);
  }
}

void Asr::changeState(AsrState state) {
  _state = state;
  // The unknown state leaves the flag as it was.
  if (state == AsrState::started) _running = true;
  if (state == AsrState::stopped) _running = false;
  // A copy, so listeners may add or remove entries while being called. One removed during the
  // round still gets this state.
  auto listeners = _listeners;
  for (auto& [owner, listener] : listeners) listener(state);
}

std::optional<AsrLanguage> Asr::language() const {
  if (!_recognizer) return std::nullopt;
  return _recognizer->language();
}

Task<void> Asr::initAsr(std::function<void(const std::string&)> onResult) {
  // Kept before any platform step, so results go to the latest caller.
  _running = false;
  _onResult = std::move(onResult);
  co_return;
}

Task<void> Asr::startAsr(AsrLanguage language) {
  print(std::string("💡 [ASR] startAsr() 触发启动。目标语言: ") + asrLanguageCode(language) +
        "，当前状态: " + asrStateName(_state) + "。");
  if (!_recognizer) {
    if (_toast) _toast(kUnsupportedToast);
    co_return;
  }
  co_await _recognizer->start(language);
}

Task<std::optional<std::string>> Asr::stopAsr() {
  // The remainder of the address is a short number that tells instances apart in the log.
  if (_logger) _logger->i("ASR: stopAsr() called (instance: " + std::to_string(reinterpret_cast<std::uintptr_t>(this) % 1000000000u) + ")");
  if (!_recognizer) co_return std::nullopt;
  // The running flag is not touched here; it falls when the recognizer reports the stopped state.
  co_return co_await _recognizer->stop();
}

Task<void> Asr::updateLanguage(AsrLanguage language) {
  if (_recognizer) co_await _recognizer->updateLanguage(language);
}

Task<void> Asr::openMicrophone() {
  if (_recognizer) co_await _recognizer->openMicrophone();
}

Task<void> Asr::releaseMicrophone() {
  if (_recognizer) co_await _recognizer->releaseMicrophone();
}

Task<void> Asr::endRecognition() {
  if (_recognizer) co_await _recognizer->endRecognition();
}

engine::Subscription Asr::getOrCreateMeterSubscription(std::function<void(double)> onLevel) {
  if (_levelSubscription) {
    if (_logger) _logger->w("ASR: 已有音量订阅，先取消旧订阅");
    // Dropped before the new one is made, so at most one level subscription is held at a time.
    _levelSubscription.reset();
  }
  // Where recognition is unsupported the level stream is empty: no level ever arrives.
  if (_recognizer) {
    _levelSubscription = _recognizer->subscribeLevel(std::move(onLevel));
  } else {
    _levelSubscription = engine::Subscription([] {});
  }
  if (_logger) _logger->d("ASR: 已订阅麦克风音量");
  const auto serial = ++_levelSerial;
  // The handle cancels only its own subscription. If one caller holds serial 1 and a second has
  // since received 2, cancelling the first handle finds 1 is not 2 and leaves the second running.
  // It captures `this`, so it must not be cancelled after this object is gone.
  return engine::Subscription([this, serial] {
    if (serial == _levelSerial) _levelSubscription.reset();
  });
}

// One listener per owner: adding again replaces the earlier one. The pointer serves only as a key
// and is not dereferenced.
void Asr::addStateListener(const void* owner, StateListener listener) { _listeners[owner] = std::move(listener); }

void Asr::removeStateListener(const void* owner) { _listeners.erase(owner); }

}  // namespace vokra

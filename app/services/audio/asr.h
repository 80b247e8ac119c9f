#pragma once
// The app's one front end to the platform's speech recogniser (channel "vokra/asr_commands"). Every
// operation first asks whether the platform recognises speech; where it does not (the Linux desktop,
// whose channel has no native side) the operations return at once and a start only tells the user.
// The native side is a SpeechRecognizer; tests put a fake one behind the front end.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class Logger;

enum class AsrLanguage { english, englishSentence, chinese };
// "en-US", "en-US-sentence", "zh-CN".
const char* asrLanguageCode(AsrLanguage language);

enum class AsrState { unknown, started, stopped };
const char* asrStateName(AsrState state);

// The platform's recogniser behind the channel.
class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  virtual Task<void> start(AsrLanguage language) = 0;
  // The final text, none when nothing was recognised.
  virtual Task<std::optional<std::string>> stop() = 0;
  virtual Task<void> updateLanguage(AsrLanguage language) = 0;
  virtual Task<void> openMicrophone() = 0;
  virtual Task<void> releaseMicrophone() = 0;
  virtual Task<void> endRecognition() = 0;
  virtual std::optional<AsrLanguage> language() const = 0;
  // Levels 0..1 while the microphone hears something.
  virtual engine::Subscription subscribeLevel(std::function<void(double)> onLevel) = 0;
  // The recogniser reports its state changes here (installed by the front end).
  std::function<void(AsrState)> onState;
  std::function<void(const std::string&)> onResult;
};

class Asr {
 public:
  static constexpr const char* kChannel = "vokra/asr_commands";
  static constexpr const char* kUnsupportedToast = "当前平台暂不支持语音识别功能";
  using StateListener = std::function<void(AsrState)>;

  // Without a recogniser, recognition is unsupported. `toast` shows an information toast.
  explicit Asr(SpeechRecognizer* recognizer, std::function<void(const std::string&)> toast,
               std::function<void(std::string_view)> print = {}, Logger* logger = nullptr);
  Asr(const Asr&) = delete;
  Asr& operator=(const Asr&) = delete;

  // The process's front end; installed at start-up (unsupported until then).
  static Asr& instance();
  static void install(Asr* asr);

  bool supported() const { return _recognizer != nullptr; }
  AsrState state() const { return _state; }
  bool running() const { return _running; }
  // The language the recogniser holds, none where it holds none.
  std::optional<AsrLanguage> language() const;

  Task<void> initAsr(std::function<void(const std::string&)> onResult);
  Task<void> startAsr(AsrLanguage language);
  Task<std::optional<std::string>> stopAsr();
  Task<void> updateLanguage(AsrLanguage language);
  Task<void> openMicrophone();
  Task<void> releaseMicrophone();
  Task<void> endRecognition();

  // The one level subscription: a new one replaces the old. The handle cancels it (a replaced one's
  // handle does nothing).
  engine::Subscription getOrCreateMeterSubscription(std::function<void(double)> onLevel);
  bool hasMeterSubscription() const { return static_cast<bool>(_levelSubscription); }
  void addStateListener(const void* owner, StateListener listener);
  void removeStateListener(const void* owner);

 private:
  void changeState(AsrState state);
  void print(std::string_view line) const;

  SpeechRecognizer* _recognizer;
  std::function<void(const std::string&)> _toast;
  std::function<void(std::string_view)> _print;
  Logger* _logger;
  AsrState _state = AsrState::unknown;
  bool _running = false;
  std::function<void(const std::string&)> _onResult;
  engine::Subscription _levelSubscription;
  std::uint64_t _levelSerial = 0;
  std::map<const void*, StateListener> _listeners;
};

}  // namespace vokra

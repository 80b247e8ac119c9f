#pragma once
// A small front end to the platform's speech synthesis; the audio session, the walkman and one game
// each own one. Where the platform has no synthesis (the Linux desktop) speaking completes at once
// without sound and stopping only counts the request.

#include <string>

#include "engine/async/task.h"

namespace vokra {

class SpeechSynthesizer {
 public:
  virtual ~SpeechSynthesizer() = default;
  virtual Task<void> speak(std::string text) = 0;
  virtual Task<void> stop() = 0;
};

class Tts {
 public:
  // Without a synthesiser, synthesis is unsupported.
  explicit Tts(SpeechSynthesizer* synthesizer = nullptr) : _synthesizer(synthesizer) {}
  virtual ~Tts() = default;

  bool supported() const { return _synthesizer != nullptr; }
  Task<void> init() { co_return; }
  Task<void> speak(std::string text) {
    if (_synthesizer) co_await _synthesizer->speak(std::move(text));
  }
  Task<void> stop() {
    ++_requests;
    if (_synthesizer) co_await _synthesizer->stop();
  }
  int requests() const { return _requests; }

 private:
  SpeechSynthesizer* _synthesizer;
  int _requests = 0;
};

}  // namespace vokra

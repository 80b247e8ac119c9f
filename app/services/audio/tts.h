#pragma once
// The speech synthesiser's front end. Where the platform has none, speak and stop do nothing.

#include <string>

#include "engine/async/task.h"

namespace vokra {

class Tts {
 public:
  virtual ~Tts() = default;
  virtual bool supported() const = 0;
  virtual Task<void> speak(std::string text) = 0;
  virtual Task<void> stop() = 0;
};

class UnsupportedTts : public Tts {
 public:
  bool supported() const override { return false; }
  Task<void> speak(std::string) override { co_return; }
  Task<void> stop() override {
    ++_requests;
    co_return;
  }
  int requests() const { return _requests; }

 private:
  int _requests = 0;
};

}  // namespace vokra

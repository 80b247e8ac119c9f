#include "app/global.h"

namespace vokra {

Logger& Global::logger() { return appLogger(); }

void Stopwatch::start() {
  if (_running) return;
  _running = true;
  _startedAt = Clock::now();
}

void Stopwatch::stop() {
  if (!_running) return;
  _accumulated += Clock::now() - _startedAt;
  _running = false;
}

void Stopwatch::reset() {
  _accumulated = {};
  if (_running) _startedAt = Clock::now();
}

std::chrono::milliseconds Stopwatch::elapsed() const {
  auto total = _accumulated + (_running ? Clock::now() - _startedAt : Clock::duration{});
  return std::chrono::duration_cast<std::chrono::milliseconds>(total);
}

}  // namespace vokra

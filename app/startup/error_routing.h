#pragma once
// How the start-up's error hooks sort the errors that reach them.

#include <chrono>
#include <exception>
#include <string>
#include <string_view>

#include "engine/error_hooks.h"

namespace vokra {

enum class FrameworkErrorKind { imageLoad, knownInputRace, other };
FrameworkErrorKind classifyFrameworkError(const engine::FrameworkErrorDetails& details);

// Report scenes of the two hooks, from the reporter's scene summary.
std::string platformErrorScene(const std::string& summary);
std::string frameworkErrorScene(const std::string& summary);

// The error hooks and the zone handler of the app; they log, and report through the installed
// failure reporter.
void handleZoneError(std::exception_ptr error, const std::string& stack);
bool handlePlatformError(std::exception_ptr error, const std::string& stack);
void handleFrameworkError(const engine::FrameworkErrorDetails& details);

// Whole milliseconds since one start moment, printed as "[启动耗时] <step>: <ms>ms".
class StartupClock {
 public:
  using Clock = std::chrono::steady_clock;
  void start() { _start = Clock::now(); }
  long long elapsedMs() const;
  static std::string timingLine(std::string_view step, long long ms);
  void mark(std::string_view step) const;  // prints the timing line of `step`

 private:
  Clock::time_point _start = Clock::now();
};

}  // namespace vokra

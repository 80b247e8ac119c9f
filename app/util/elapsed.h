#pragma once
// Elapsed time for the "[PERF]" log lines.

#include <chrono>
#include <cstdint>

namespace vokra {

// Whole milliseconds from `start` to now on the steady clock.
inline std::int64_t msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vokra

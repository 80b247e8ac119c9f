#include "engine/debug_print.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vokra::engine {

namespace {
std::mutex& printMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

void debugPrint(std::string_view line) {
  std::lock_guard lock(printMutex());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool traceEnabled() {
  static const bool enabled = std::getenv("VOKRA_ENGINE_TRACE") != nullptr;
  return enabled;
}

void trace(std::string_view line) {
  if (!traceEnabled()) return;
  std::lock_guard lock(printMutex());
  // The same stream as the debug print, so that the two keep their order.
  std::fprintf(stdout, "[engine] %.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stdout);
}

}  // namespace vokra::engine

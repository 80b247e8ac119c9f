#pragma once
#include <string_view>

namespace vokra::engine {
// Console output that every build prints (start-up timings, update-check messages).
void debugPrint(std::string_view line);
// Diagnostic lines of the engine itself ("[engine] ..."), printed only when VOKRA_ENGINE_TRACE is set.
void trace(std::string_view line);
bool traceEnabled();
}  // namespace vokra::engine

#pragma once
// The two places where errors that escaped their code end up: the platform dispatcher (main-loop
// callbacks, channel handlers) and the framework (widget building and drawing).

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace vokra::engine {

// Returns true when it handled the error; otherwise the error goes on to the uncaught-error handler.
using PlatformErrorHook = std::function<bool(std::exception_ptr error, const std::string& stack)>;
void setPlatformErrorHook(PlatformErrorHook hook);
// Routes an error that escaped a main-loop callback. Never throws.
void reportPlatformError(std::exception_ptr error, const std::string& stack = {});

struct FrameworkErrorDetails {
  std::exception_ptr exception;
  std::string exceptionText;
  std::string stack;
  std::string context;  // what the toolkit was doing, e.g. "while drawing StudyCard"
  std::string library = "widgets library";
  // Structured diagnostics collected by the toolkit (one entry per line of its tree), may be empty.
  std::vector<std::string> information;
};
using FrameworkErrorHook = std::function<void(const FrameworkErrorDetails& details)>;
void setFrameworkErrorHook(FrameworkErrorHook hook);
void reportFrameworkError(FrameworkErrorDetails details);
// The toolkit's own error dump on the console.
void dumpFrameworkErrorToConsole(const FrameworkErrorDetails& details, bool forced = false);

// Runs a widget callback; an exception it throws becomes a framework error instead of escaping.
template <typename F>
void guardFrame(const char* context, F&& fn) {
  try {
    fn();
  } catch (...) {
    FrameworkErrorDetails d;
    d.exception = std::current_exception();
    d.context = context;
    reportFrameworkError(std::move(d));
  }
}

}  // namespace vokra::engine

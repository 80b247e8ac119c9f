/*
 * Keeps one replaceable hook for each of two error routes and hands it every reported error,
 * adding a stack trace when the caller gave none. An error its hook doesn't settle falls through
 * to a default: the uncaught-error handler or the console dump.
 */
#include "engine/error_hooks.h"

#include <cstdio>

#include "engine/async/task.h"

namespace vokra::engine {

namespace {
// Built on first use, so a hook can be set even during static initialization.
PlatformErrorHook& platformHook() {
  static PlatformErrorHook h;
  return h;
}
FrameworkErrorHook& frameworkHook() {
  static FrameworkErrorHook h;
  return h;
}
}  // namespace

void setPlatformErrorHook(PlatformErrorHook hook) { platformHook() = std::move(hook); }
void setFrameworkErrorHook(FrameworkErrorHook hook) { frameworkHook() = std::move(hook); }

void reportPlatformError(std::exception_ptr error, const std::string& stack) {
  const std::string trace = stack.empty() ? currentStackTrace() : stack;
  // Calls a copy, so a hook may replace itself while it runs.
  if (auto hook = platformHook()) {
    try {
      if (hook(error, trace)) return;
    } catch (...) {
      // Only the hook's own failure is printed here; the original error still goes on below.
      std::fprintf(stderr, "[engine] the platform error hook failed: %s\n",
                   describeError(std::current_exception()).c_str());
    }
  }
  reportUncaughtError(error, trace);
}

void dumpFrameworkErrorToConsole(const FrameworkErrorDetails& d, bool forced) {
  std::fprintf(stderr,
               "══╡ EXCEPTION CAUGHT BY %s ╞══\nThe following error was thrown %s:\n%s\n%s══════\n",
               d.library.c_str(), d.context.c_str(), d.exceptionText.c_str(), d.stack.c_str());
}

void reportFrameworkError(FrameworkErrorDetails details) {
  if (details.exceptionText.empty()) details.exceptionText = describeError(details.exception);
  if (details.stack.empty()) details.stack = currentStackTrace();
  if (auto hook = frameworkHook()) {
    try {
      // Returning normally counts as handled; only a throw leads to the dump.
      hook(details);
      return;
    } catch (...) {
      std::fprintf(stderr, "[engine] the framework error hook failed: %s\n",
                   describeError(std::current_exception()).c_str());
    }
  }
  dumpFrameworkErrorToConsole(details);
}

}  // namespace vokra::engine

/*
 * Sorts errors arriving from the engine's hooks and the zone into noise that is only logged and
 * failures that are also reported. The zone and platform handlers turn the exception into text and
 * leave early for an interrupted audio load, while the framework handler decides by
 * classifyFrameworkError. Whatever remains goes to the log first and then to the current
 * FailureReporter, if there is one, under a single crash kind. StartupClock stands apart from this
 * and prints elapsed start-up times.
 */
#include "app/startup/error_routing.h"

#include "app/global.h"
#include "app/services/audio/audio_player.h"
#include "app/services/failure_reporter.h"
#include "app/util/text.h"
#include "engine/async/task.h"
#include "engine/debug_print.h"

namespace vokra {

namespace {
bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto p : parts) {
    if (text::contains(text, p)) return true;
  }
  return false;
}

constexpr const char* kCrashKind = "CLIENT_CRASH";
}  // namespace

// Matches by text, and the order counts: an error that fits both groups is imageLoad. "Build
// scheduled during frame" alone yields other; it also needs an editor's name in the context or the
// stack to become knownInputRace.
FrameworkErrorKind classifyFrameworkError(const engine::FrameworkErrorDetails& d) {
  const std::string& ex = d.exceptionText;
  const std::string& stack = d.stack;
  // Image decoding failures of the toolkit's loaders and in-memory image sources.
  if (containsAny(ex, {"Invalid image data", "Failed to decode image", "GdkPixbufLoader", "gdk-pixbuf-error-quark",
                       "Gdk::PixbufError"}) ||
      containsAny(stack, {"MemoryImage", "image_provider", "gdk_pixbuf_loader", "decodeImage"})) {
    return FrameworkErrorKind::imageLoad;
  }
  // A rebuild requested while a frame is being built, from a text editor's change notification.
  if (text::contains(ex, "Build scheduled during frame") &&
      (containsAny(d.context, {"GtkEntry", "Gtk::Entry", "GtkTextView"}) ||
       containsAny(stack, {"GtkEntry", "Gtk::Entry", "GtkTextView", "EditableText"}))) {
    return FrameworkErrorKind::knownInputRace;
  }
  return FrameworkErrorKind::other;
}

std::string platformErrorScene(const std::string& summary) {
  // A summary of "/login" gives "异步错误:/login"; an empty one gives the fixed label alone, without a
  // trailing colon.
  return summary.empty() ? "平台/异步错误" : "异步错误:" + summary;
}

std::string frameworkErrorScene(const std::string& summary) {
  return summary.empty() ? "框架错误" : "框架错误:" + summary;
}

void handleZoneError(std::exception_ptr error, const std::string& stack) {
  const std::string text = engine::describeError(error);
  if (isInterruptedAudioLoad(text)) {
    Global::logger().i("🔊 [SoundUtil] Zone 拦截已中止/中断的音频加载 (属于预期行为，安全忽略): " + text);
    return;
  }
  Global::logger().e("Zone 未捕获异常", error, stack);
  // Without a current reporter the log entry above is the only trace of the error.
  if (auto* reporter = FailureReporter::current()) {
    reporter->reportClientFailure(text + "\n" + stack, kCrashKind, "Zone 未捕获异常");
  }
}

// Returns true on both paths, for a filtered audio load as well as for an error that was logged
// and reported.
bool handlePlatformError(std::exception_ptr error, const std::string& stack) {
  const std::string text = engine::describeError(error);
  if (isInterruptedAudioLoad(text)) {
    Global::logger().i("🔊 [SoundUtil] 平台错误钩子拦截已中止/中断的音频加载: " + text);
    return true;
  }
  Global::logger().e("平台/异步错误", error, stack);
  if (auto* reporter = FailureReporter::current()) {
    reporter->reportClientFailure(reporter->asyncCrashText(error, stack), kCrashKind,
                                  platformErrorScene(reporter->sceneSummary()));
  }
  return true;
}

void handleFrameworkError(const engine::FrameworkErrorDetails& details) {
  switch (classifyFrameworkError(details)) {
    case FrameworkErrorKind::imageLoad:
      Global::logger().w("【图像加载错误】" + details.exceptionText, details.exception);
      // The two filtered kinds end with a warning; only kind other gets as far as the error log,
      // the console dump and the reporter.
      return;
    case FrameworkErrorKind::knownInputRace:
      Global::logger().w("【框架已知竞态】" + details.exceptionText);
      return;
    case FrameworkErrorKind::other:
      break;
  }
  Global::logger().e("[FrameworkError] " + details.exceptionText, details.exception, details.stack);
  engine::dumpFrameworkErrorToConsole(details, false);
  if (auto* reporter = FailureReporter::current()) {
    reporter->reportClientFailure(reporter->frameworkCrashText(details), kCrashKind,
                                  frameworkErrorScene(reporter->sceneSummary()));
  }
}

long long StartupClock::elapsedMs() const {
  // The cast truncates: 1999.9 ms counts as 1999.
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - _start).count();
}

std::string StartupClock::timingLine(std::string_view step, long long ms) {
  return "[启动耗时] " + std::string(step) + ": " + std::to_string(ms) + "ms";
}

void StartupClock::mark(std::string_view step) const { engine::debugPrint(timingLine(step, elapsedMs())); }

}  // namespace vokra

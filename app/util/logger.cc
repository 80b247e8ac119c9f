/*
 * Turns each log call into one LogEntry, prints it as a boxed block when a console logger exists,
 * then hands the same entry to the listeners. The level shorthands all go through log, which
 * formats only when it prints. The lookup at the end picks the Logger a caller gets: the thread's
 * own first, then the installed one, then a local fallback.
 */
#include "app/util/logger.h"

#include <glib.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <sstream>

#include "engine/async/task.h"

namespace vokra {

namespace {
// Entries with an error and a stack get the wide block, plain messages the narrow one.
constexpr size_t kWideWidth = 120;
constexpr size_t kNarrowWidth = 80;

const char* levelName(LogLevel l) {
  switch (l) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "ERROR";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

// The unit is a string because a box-drawing glyph takes three bytes in UTF-8.
std::string repeat(std::string_view unit, size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

std::string nowText() {
  GDateTime* now = g_date_time_new_now_local();
  // %f writes six microsecond digits; cutting three turns ".123456" into ".123".
  gchar* text = g_date_time_format(now, "%Y-%m-%d %H:%M:%S.%f");
  std::string out = text;
  g_free(text);
  g_date_time_unref(now);
  return out.substr(0, out.size() - 3);  // milliseconds
}
}  // namespace

struct Logger::Impl {
  engine::Signal<const LogEntry&> listeners;
  std::shared_ptr<spdlog::logger> console;
};

// Without `print` the console pointer stays null, which log takes as "do not format".
Logger::Logger(bool print) : _impl(std::make_unique<Impl>()) {
  if (!print) return;
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  _impl->console = std::make_shared<spdlog::logger>("vokra", sink);
  // The block carries its own time and level, so spdlog adds nothing.
  _impl->console->set_pattern("%v");
  // spdlog's default level, info, would drop debug entries.
  _impl->console->set_level(spdlog::level::trace);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Logger::~Logger() = default;

std::string Logger::format(const LogEntry& entry, std::string_view timestamp) {
  const size_t width = (!entry.error.empty() && !entry.stack.empty()) ? kWideWidth : kNarrowWidth;
  std::ostringstream out;
  out << "┌" << repeat("─", width - 1) << "\n";
  out << "│ " << timestamp << " [" << levelName(entry.level) << "]\n";
  out << "├" << repeat("┄", width - 1) << "\n";
  auto lines = [&out](std::string_view text, std::string_view prefix) {
    size_t start = 0;
    // With <= an empty text still gives one row, and "a\n" gives "a" and a blank row.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      out << "│ " << prefix << text.substr(start, end - start) << "\n";
      start = end + 1;
    }
  };
  lines(entry.message, "");
  if (!entry.error.empty()) lines(entry.error, "error: ");
  if (!entry.stack.empty()) {
    out << "├" << repeat("┄", width - 1) << "\n";
    lines(entry.stack, "");
  }
  out << "└" << repeat("─", width - 1);
  return out.str();
}

void Logger::log(LogLevel level, std::string_view message, std::exception_ptr error,
                 std::string_view stack) {
  LogEntry entry{level, std::string(message), error ? engine::describeError(error) : std::string(),
                 std::string(stack)};
  if (_impl->console) {
    const auto block = format(entry, nowText());
    switch (level) {
      // A single argument is logged as it is, so braces in a message are not read as format
      // fields.
      case LogLevel::debug: _impl->console->debug(block); break;
      case LogLevel::info: _impl->console->info(block); break;
      case LogLevel::warning: _impl->console->warn(block); break;
      case LogLevel::error: _impl->console->error(block); break;
    }
  }
  _impl->listeners.emit(entry);
}

void Logger::d(std::string_view m, std::exception_ptr e, std::string_view s) { log(LogLevel::debug, m, e, s); }
void Logger::i(std::string_view m, std::exception_ptr e, std::string_view s) { log(LogLevel::info, m, e, s); }
void Logger::w(std::string_view m, std::exception_ptr e, std::string_view s) { log(LogLevel::warning, m, e, s); }
void Logger::e(std::string_view m, std::exception_ptr e, std::string_view s) { log(LogLevel::error, m, e, s); }

engine::Subscription Logger::listen(std::function<void(const LogEntry&)> fn) {
  return _impl->listeners.listen(std::move(fn));
}

namespace {
// Neither pointer owns its logger.
thread_local Logger* threadLogger = nullptr;
std::atomic<Logger*> installedLogger{nullptr};
}  // namespace

Logger& appLogger() {
  if (threadLogger) return *threadLogger;
  // Pairs with the release store in installAppLogger: a thread that sees the pointer also sees the
  // finished logger.
  if (auto* installed = installedLogger.load(std::memory_order_acquire)) return *installed;
  static Logger fallback;
  return fallback;
}

void installAppLogger(Logger* logger) { installedLogger.store(logger, std::memory_order_release); }

void useThreadLogger(Logger* logger) { threadLogger = logger; }

}  // namespace vokra

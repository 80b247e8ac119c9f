#pragma once
// The app-wide logger: levels, an optional error, timestamped boxed blocks on stderr in development
// builds, and listeners that see every entry in any build.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/observable.h"

namespace vokra {

enum class LogLevel { debug, info, warning, error };

struct LogEntry {
  LogLevel level;
  std::string message;
  std::string error;  // text of the error object, empty when none
  std::string stack;
};

class Logger {
 public:
  // Whether this build prints entries: Debug builds and builds configured with VOKRA_DEV_LOGGING do,
  // release builds keep the console to the start-up timing lines.
#ifdef VOKRA_DEV_LOGGING
  static constexpr bool kPrintsByDefault = true;
#else
  static constexpr bool kPrintsByDefault = false;
#endif

  // `print`: write each entry's block to stderr.
  explicit Logger(bool print = kPrintsByDefault);
  ~Logger();

  void d(std::string_view message, std::exception_ptr error = {}, std::string_view stack = {});
  void i(std::string_view message, std::exception_ptr error = {}, std::string_view stack = {});
  void w(std::string_view message, std::exception_ptr error = {}, std::string_view stack = {});
  void e(std::string_view message, std::exception_ptr error = {}, std::string_view stack = {});
  void log(LogLevel level, std::string_view message, std::exception_ptr error = {},
           std::string_view stack = {});

  // Every entry reaches the listeners, in any build; only development builds print.
  engine::Subscription listen(std::function<void(const LogEntry&)> fn);

  // The boxed block of one entry, as printed (exposed for tests of the layout).
  static std::string format(const LogEntry& entry, std::string_view timestamp);

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// Where every floor logs: the logger the start-up made and installed (installAppLogger), else one of
// this file's own (tests, and whatever logs before the start-up ran). On a thread that installed its
// own logger (a background worker keeps its log apart from the UI thread's listeners), that one.
Logger& appLogger();
// Makes `logger` the process's appLogger(); it outlives every later log call. Once, at start-up.
void installAppLogger(Logger* logger);
// Makes `logger` the calling thread's appLogger(); nullptr goes back to the process's.
void useThreadLogger(Logger* logger);

}  // namespace vokra

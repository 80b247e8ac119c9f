#pragma once
// Process set-up shared by every test binary, and helpers for tests that start programs.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/util/date_time.h"

namespace vokra::test {

// The vokra program of this build.
inline const std::string kRunner = std::string(VOKRA_BUNDLE_DIR) + "/vokra";

// The instant `s` seconds after the Unix epoch.
inline DateTime atSecond(std::int64_t s) { return DateTime::fromMillisecondsSinceEpoch(s * 1000); }

// How many times longer heavy work takes in the sanitizer build (-O0 with ASan and UBSan); hang guards
// of tests that move megabytes scale by it, nothing else does.
inline constexpr int kSanitizerSlowdown = VOKRA_SANITIZED ? 10 : 1;

// Marks the run as a test, fixes TZ (Asia/Shanghai unless set), gives the process a private temporary
// HOME (data, cache and config dirs and the temporary directory inside it) and a silent audio sink.
void prepareProcess();

// Sets TZ for its lifetime and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> _old;
};

// Points HOME and the data, cache and config dirs at folders below `home` (made as needed).
void useDataFoldersUnder(const std::string& home);

// Data folders below `home` for its lifetime (useDataFoldersUnder); the old ones come back after.
class ScopedDataFolders {
 public:
  explicit ScopedDataFolders(const std::string& home);
  ~ScopedDataFolders();
  ScopedDataFolders(const ScopedDataFolders&) = delete;
  ScopedDataFolders& operator=(const ScopedDataFolders&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> _old;
};

// A fresh empty directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return _path; }
  std::string file(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

// The environment of the real program started on `display` with fresh data folders under `home`
// (HOME and the data, cache and config folders); `more` is added to it.
std::map<std::string, std::string> programEnv(const std::string& display, const TempDir& home,
                                              std::map<std::string, std::string> more = {});

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// A child program with its output captured in files.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> extraEnv = {},
               std::vector<std::string> unsetEnv = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return _pid; }
  bool running();
  // Waits for the exit; nullopt on a time-out. The status is the exit code (128+signal when killed).
  std::optional<int> wait(std::chrono::milliseconds bound);
  void terminate();
  std::string out() const;
  std::string err() const;
  // Waits until the captured stdout or stderr contains `text`.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds bound, bool inStderr = false);

 private:
  int _pid = -1;
  std::optional<int> _status;
  std::string _outPath;
  std::string _errPath;
};

// A private X server (and optionally a window manager) for one test.
class XServer {
 public:
  explicit XServer(bool withWindowManager);
  ~XServer();
  const std::string& display() const { return _display; }

 private:
  std::optional<ChildProcess> _server;
  std::optional<ChildProcess> _wm;
  std::string _display;
};

// Runs a command, returns its stdout (trailing newline dropped).
std::string runCommand(const std::string& command);

}  // namespace vokra::test

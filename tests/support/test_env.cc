/*
 * Gives tests their own surroundings: environment variables, temporary directories, child
 * processes and an X server. The scoped types record the old values on construction and put them
 * back on destruction. ChildProcess sends a program's output to files, which the waiting functions
 * poll, and XServer builds on it. The environment belongs to the whole process, so these scopes
 * must be nested, not interleaved.
 */
#include "tests/support/test_env.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vokra::test {

namespace fs = std::filesystem;

void prepareProcess() {
  setenv("VOKRA_TEST", "1", 1);
  // A fixed zone unless the test entry names another one.
  setenv("TZ", "Asia/Shanghai", 0);
  tzset();
  setenv("VOKRA_AUDIO_SINK", "fakesink sync=true", 0);
  // Static, so the directory lasts until the process exits. It is made before TMPDIR changes, so
  // it lies in the outer temporary directory and later TempDirs lie inside it.
  static TempDir home;
  useDataFoldersUnder(home.path());
  // Test processes run side by side: files a test counts in the temporary directory are its own.
  const std::string tmp = home.path() + "/tmp";
  fs::create_directories(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
}

namespace {
// These must cover every variable useDataFoldersUnder() sets, or ScopedDataFolders would leave one
// changed.
constexpr const char* kDataFolderVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"};
}  // namespace

std::map<std::string, std::string> programEnv(const std::string& display, const TempDir& home,
                                              std::map<std::string, std::string> more) {
  // insert() keeps existing keys, so the caller's entries in `more` win over these defaults.
  more.insert({{"DISPLAY", display},
               {"GDK_BACKEND", "x11"},
               {"NO_AT_BRIDGE", "1"},
               {"HOME", home.path()},
               {"XDG_DATA_HOME", home.file("data")},
               {"XDG_CACHE_HOME", home.file("cache")},
               {"XDG_CONFIG_HOME", home.file("config")}});
  return more;
}

// The subdirectories bear the variables' names, for example <home>/XDG_DATA_HOME.
void useDataFoldersUnder(const std::string& home) {
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  for (const char* dir : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    const std::string p = home + "/" + dir;
    fs::create_directories(p);
    setenv(dir, p.c_str(), 1);
  }
}

ScopedDataFolders::ScopedDataFolders(const std::string& home) {
  for (const char* name : kDataFolderVariables) {
    const char* value = std::getenv(name);
    // An unset variable is kept apart from an empty one, so the destructor knows to unset it.
    _old.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  useDataFoldersUnder(home);
}

ScopedDataFolders::~ScopedDataFolders() {
  for (const auto& [name, value] : _old) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  if (const char* old = std::getenv("TZ")) _old = old;
  setenv("TZ", tz, 1);
  // The C library keeps the zone it has read; tzset() makes it read TZ again.
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (_old) {
    setenv("TZ", _old->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vokra-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  _path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(_path, ec);
}

// A file that cannot be opened reads as empty. ChildProcess relies on this while its child has not
// yet created the output files.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The child gets the inherited environment without `unsetEnv` and then with `extraEnv`, so a name
// in both ends up set.
ChildProcess::ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> extraEnv,
                           std::vector<std::string> unsetEnv) {
  static int counter = 0;
  // The process id and the counter keep names apart between processes and between children.
  const std::string base = (fs::temp_directory_path() / ("vokra-child-" + std::to_string(getpid()) + "-" +
                                                         std::to_string(counter++)))
                               .string();
  _outPath = base + ".out";
  _errPath = base + ".err";
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& k : unsetEnv) env.erase(k);
  for (const auto& [k, v] : extraEnv) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);

  _pid = fork();
  if (_pid < 0) throw std::runtime_error("fork failed");
  if (_pid == 0) {
    // A process group of its own lets terminate() reach whatever the child starts, without
    // signalling the test.
    setpgid(0, 0);
    int out = open(_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    std::vector<char*> e;
    for (auto& s : envStrings) e.push_back(s.data());
    e.push_back(nullptr);
    execvpe(a[0], a.data(), e.data());
    // Reached only when the program could not be started. _exit skips the exit handlers and
    // buffered output copied from the parent.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  terminate();
  std::remove(_outPath.c_str());
  std::remove(_errPath.c_str());
}

bool ChildProcess::running() {
  // waitpid reaps the child and can report it only once, so the status is kept.
  if (_status) return false;
  int status = 0;
  if (waitpid(_pid, &status, WNOHANG) == _pid) {
    // Death by a signal is given the shell's way: SIGTERM, 15, becomes 143.
    _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

// Returns null if the child is still running when the bound passes; the child is left alone.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return _status;
}

void ChildProcess::terminate() {
  if (_pid <= 0 || !running()) return;
  // Asks the whole group to end, and forces it after three seconds.
  kill(-_pid, SIGTERM);
  if (!wait(std::chrono::seconds(3))) {
    kill(-_pid, SIGKILL);
    wait(std::chrono::seconds(3));
  }
}

std::string ChildProcess::out() const { return readFile(_outPath); }
std::string ChildProcess::err() const { return readFile(_errPath); }

// Searches everything printed since the start, so text that is already there matches at once.
bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds bound, bool inStderr) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if ((inStderr ? err() : out()).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look catches output that came during the final sleep, and lets a zero bound check
  // once.
  return (inStderr ? err() : out()).find(text) != std::string::npos;
}

XServer::XServer(bool withWindowManager) {
  // The server picks a free display itself and prints its number when it accepts clients.
  _server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1600x900x24", "-nolisten", "tcp"});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end && _server->running()) {
    const std::string out = _server->out();
    // Waits for the line's end so the number is complete: "99\n" gives ":99". The loop also stops
    // early if the server exits.
    if (out.find('\n') != std::string::npos) {
      _display = ":" + out.substr(0, out.find('\n'));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (_display.empty()) throw std::runtime_error("could not start Xvfb: " + _server->err());
  if (withWindowManager) {
    _wm.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, std::map<std::string, std::string>{{"DISPLAY", _display}});
    // The window manager is ready once it has named itself on the root window.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (runCommand("DISPLAY=" + _display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
          std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

XServer::~XServer() {
  // The window manager is a client of the server, so it goes first.
  _wm.reset();
  _server.reset();
}

// Returns standard output without its trailing line ends; the exit status is dropped.
std::string runCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace vokra::test

#pragma once
// The real vokra program on a private X server, driven as a person would: pointer clicks at the places
// its driver socket reports and key presses, both through xdotool, so that they reach the window as
// X input. The driver is only read: what shows, where, and the study session's current question.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/support/test_env.h"

namespace vokra::test {

inline const std::string kRunSnapshots = std::string(VOKRA_BUNDLE_DIR) + "/../tests/";

// One connection to the program's driver socket: a JSON line out, a JSON line back.
class DriverClient {
 public:
  explicit DriverClient(const std::string& path);
  ~DriverClient();
  DriverClient(const DriverClient&) = delete;
  DriverClient& operator=(const DriverClient&) = delete;
  bool connected() const { return _fd >= 0; }

  nlohmann::json ask(const nlohmann::json& request);
  nlohmann::json data(const std::string& name) { return ask({{"cmd", "data"}, {"name", name}}).value("data", nlohmann::json()); }
  nlohmann::json find(const nlohmann::json& what);
  // The visible texts of the first widget `what` finds (empty when it does not show).
  nlohmann::json textsOf(const nlohmann::json& what);
  // The route that shows; empty once the program has gone, which no route is.
  std::string location();
  // Saves a PNG of the window under the tests' output folder; returns the path.
  std::string snapshot(const std::string& name);

 private:
  int _fd = -1;
};

// The end of the program's output, for a failure message.
std::string tail(const std::string& out);

// Polls `pred` until it holds; the whole program runs slower in the sanitizer build, and every bound
// grows with it.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
  const auto until = std::chrono::steady_clock::now() + bound * kSanitizerSlowdown;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return pred();
}

class SpareKeys;

class StudyRun : public testing::Test {
 protected:
  StudyRun();
  ~StudyRun() override;
  std::map<std::string, std::string> env();

  // Leaves the data folders as the program's first start leaves them. The first case after a build
  // starts the program for it and keeps a copy beside the build, which later cases (in any process)
  // copy instead of starting it again.
  void firstStart();
  // A learner of the sample book with five words a day who answers word steps in `wordAnswerMode`
  // ("choose" or "write"); the database is the one the program makes on its first start.
  void seedLearner(const std::string& wordAnswerMode);
  // The database file the program uses.
  static std::string databasePath();

  // From today's plan on the home page through the start confirmation to the study page.
  void awaitTodaysPlan(DriverClient& driver, ChildProcess& app);
  void openStudyFromHome(DriverClient& driver, ChildProcess& app);
  // The next question: loaded, not answered yet, another than `lastAnswered` (word id + step) and,
  // when given, with `field`. Null when the study page has gone.
  nlohmann::json awaitQuestion(DriverClient& driver, const std::string& lastAnswered, ChildProcess& app,
                               const std::string& field = "");

  // A click of the first button at the centre of what `what` finds, once it shows and takes input.
  bool click(DriverClient& driver, const nlohmann::json& what);
  // Clicks until `effect` holds: a control that is rebuilt under the pointer misses a click, and a
  // person clicks again.
  template <class Effect>
  bool clickUntil(DriverClient& driver, const nlohmann::json& what, Effect effect) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!click(driver, what)) return false;
      if (waitUntil(effect, std::chrono::seconds(15))) return true;  // a slow machine may answer late
    }
    return false;
  }

  // Key presses to the window that has the keyboard focus. Text outside the keyboard's map (Chinese)
  // goes through a spare key code that xdotool maps to each character's keysym in turn.
  void typeText(const std::string& text);
  // One key by its keysym name ("Return", "BackSpace").
  void pressKey(const std::string& keysym);

  XServer x{false};
  TempDir dir;
  std::string socket = dir.file("driver.sock");
  // Each case starts the program on data folders of its own, also when a fixture's cases share a process.
  ScopedDataFolders dataFolders{dir.file("home")};

 private:
  std::unique_ptr<SpareKeys> _spareKeys;  // goes before the X server does
};

}  // namespace vokra::test

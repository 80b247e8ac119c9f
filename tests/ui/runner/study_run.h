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

#include "tests/support/driver_client.h"
#include "tests/support/test_env.h"

namespace vokra::test {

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

// The tap sweep: the real vokra program, a seeded learner, every location that opens by its path, and on
// each one's first screen every control a person could take for one (buttons, list rows, named tap
// areas). Each is clicked at its centre through the X server, and the sweep fails on a click that
// changes nothing: no pixel of the window within a second, no route change, no dialog, no toast.
// Hover and press highlights do not count: the pointer leaves the window before the screen is compared,
// and the pixels that change on their own (a clock, an animation) are left out of the comparison.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <iostream>
#include <vector>

#include "tests/ui/runner/study_run.h"

// Last: Xlib's macros (None, Status, True) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace vokra::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Controls that rightly show nothing when clicked, each with its reason.
const std::map<std::string, std::string> kInert = {
    {"e2e_nav_study", "the bottom bar's tab of the page that shows: the home shell opens on it"},
    {"e2e_login_brand", "the brand answers a double tap (the hidden server switch); one tap is nothing"},
    {"e2e_monster_joystick", "a joystick answers a drag, not a tap"},
    {"e2e_msg_list", "the message list itself: a tap between its messages is nothing, the wheel scrolls it"},
    {"e2e_search_field", "the search field has the focus and its caret as the page opens"},
    {"e2e_toast_info", "a toast only tells, and goes by itself"},
};

// Controls found dead that are still to be mended; the sweep also fails when one of them comes alive,
// so that the list only shrinks.
const std::set<std::string> kKnownDead = {
    "e2e_msg_field",                 // the feedback field does not show that it took the focus
    "e2e_msg_send",                  // sending an empty message tells nothing
    "e2e_farm_stop_day",             // the staff's stop-day field over the farm scene
    "e2e_farm_apply",                // "应用" with the stop day unchanged
    "e2e_daily_challenge_option_1",  // once one option is picked, the others stay silent
    "e2e_daily_challenge_option_2",
    "e2e_search_submit",   // "搜索" with an empty field
    "e2e_nav_word_lists",  // the home shell's bar, clicked where it shows under the study page
    "e2e_nav_game",
    "e2e_nav_me",
};

// The window's pixels through the X server, as a person sees them.
class Screen {
 public:
  explicit Screen(const std::string& display) : _display(XOpenDisplay(display.c_str())) {}
  ~Screen() {
    if (_display) XCloseDisplay(_display);
  }
  bool open() const { return _display != nullptr; }

  std::vector<std::uint32_t> grab() {
    std::vector<std::uint32_t> out;
    XImage* image = XGetImage(_display, DefaultRootWindow(_display), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image) return out;
    out.resize(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) out[static_cast<std::size_t>(y) * kWidth + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return out;
  }
  void moveTo(int x, int y) {
    XTestFakeMotionEvent(_display, -1, x, y, 0);
    XSync(_display, False);
  }
  void click(int x, int y) {
    moveTo(kAway.first, kAway.second);  // from outside, so that the target sees the pointer come in
    moveTo(x, y);
    XTestFakeButtonEvent(_display, 1, True, 0);
    XTestFakeButtonEvent(_display, 1, False, 30);
    XSync(_display, False);
    moveTo(kAway.first, kAway.second);
  }
  void escape() {
    const KeyCode code = XKeysymToKeycode(_display, XStringToKeysym("Escape"));
    XTestFakeKeyEvent(_display, code, True, 0);
    XTestFakeKeyEvent(_display, code, False, 0);
    XSync(_display, False);
  }

  static constexpr int kWidth = 1600, kHeight = 900;
  static constexpr std::pair<int, int> kAway{1595, 895};  // outside the program's window

 private:
  Display* _display;
};

// Pixels that differ, outside those that change on their own.
std::size_t changed(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                    const std::vector<bool>& restless) {
  if (a.size() != b.size()) return a.size() + b.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] && !restless[i];
  return n;
}

std::string routeFile(const std::string& location) {
  std::string out;
  for (char c : location) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

class TapSweep : public StudyRun, public testing::WithParamInterface<std::string> {
 protected:
  // Waits until the screen holds still, and marks the pixels that change meanwhile anyway.
  std::vector<std::uint32_t> settled(Screen& screen, std::vector<bool>& restless) {
    restless.assign(static_cast<std::size_t>(Screen::kWidth) * Screen::kHeight, false);
    auto last = screen.grab();
    int still = 0;
    for (int round = 0; round < 40 && still < 3; ++round) {
      std::this_thread::sleep_for(100ms);
      auto now = screen.grab();
      const std::size_t moved = changed(last, now, restless);
      still = moved == 0 ? still + 1 : 0;
      if (round >= 20)  // an endless animation: its pixels are left out from here on
        for (std::size_t i = 0; i < now.size(); ++i) restless[i] = restless[i] || now[i] != last[i];
      last = std::move(now);
    }
    return last;
  }
};

TEST_P(TapSweep, EveryControlOfTheFirstScreenAnswersAClick) {
  const std::string location = GetParam();
  ASSERT_NO_FATAL_FAILURE(seedLearner("choose"));
  ChildProcess app({kRunner, "--route=/index"}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();
  Screen screen(x.display());
  ASSERT_TRUE(screen.open());
  ASSERT_TRUE(waitUntil([&] { return driver.location() == "/index"; }, 30s)) << tail(app.out());

  auto openLocation = [&] {
    driver.ask({{"cmd", "data"}, {"name", "go"}, {"args", {{"location", location}}}});
    return waitUntil([&] { return driver.location() == location; }, 10s);
  };
  ASSERT_TRUE(openLocation()) << driver.location();
  std::vector<bool> restless;
  settled(screen, restless);
  const json listed = driver.ask({{"cmd", "controls"}}).value("controls", json::array());

  std::vector<std::string> dead, revived;
  std::set<std::pair<int, int>> tried;
  int clicked = 0;
  for (const json& c : listed) {
    const int cx = c["x"], cy = c["y"];
    const std::string name = c.value("name", ""), type = c.value("type", ""), label = c.value("label", "");
    // One click per place: a label inside a button is the button.
    if (!tried.insert({cx, cy}).second || cx >= Screen::kWidth || cy >= Screen::kHeight) continue;
    if (kInert.count(name)) continue;
    ++clicked;
    const std::string id = name.rfind("e2e_", 0) == 0 ? name : type + " \"" + label + "\"";
    auto before = settled(screen, restless);
    const std::string routeBefore = driver.location();
    screen.click(cx, cy);
    bool alive = waitUntil(
        [&] { return driver.location() != routeBefore || changed(before, screen.grab(), restless) > 12; }, 1500ms);
    if (alive) {
      if (kKnownDead.count(id)) revived.push_back(id);
      // Back to the location's first screen: a menu closes on Escape, a dialog with the reset.
      screen.escape();
      if (!openLocation()) break;
    } else if (!kKnownDead.count(id)) {
      dead.push_back(id + " at " + std::to_string(cx) + "," + std::to_string(cy));
    }
  }
  std::ostringstream list;
  for (const auto& d : dead) list << "\n  " << d;
  EXPECT_TRUE(dead.empty()) << location << ": " << dead.size() << " of " << clicked
                            << " controls changed nothing when clicked:" << list.str() << "\n"
                            << driver.snapshot("tap-sweep" + routeFile(location) + ".png");
  std::ostringstream alive;
  for (const auto& r : revived) alive << "\n  " << r;
  EXPECT_TRUE(revived.empty()) << location << ": known dead controls now answer; take them off the list:"
                               << alive.str();
  std::cout << location << ": clicked " << clicked << " controls\n";
}

std::string routeName(const testing::TestParamInfo<std::string>& info) { return routeFile(info.param); }

// The locations that open by their path alone, in the route table's order (the program's driver
// answers the same list under "routes").
INSTANTIATE_TEST_SUITE_P(Locations, TapSweep,
                         testing::Values("/login", "/index", "/select_book", "/kivo", "/game", "/monster", "/farm",
                                         "/word_lists", "/msg", "/search", "/ai_activation", "/ai_diagnostic",
                                         "/study_stats", "/reminder_settings", "/study_date_rules",
                                         "/study_plan_settings", "/feature_handbook", "/daily_challenge"),
                         routeName);

}  // namespace

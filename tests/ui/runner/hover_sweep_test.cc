// The hover sweep: the real program, a seeded learner, each learner place, and on its first screen the
// pointer brought to rest on every control a person could click. It fails when a control's label or
// icon loses its contrast under the pointer: the hover colour covers the control, so that what it says
// turns into nearly one colour with the ground around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/runner/sweep_support.h"

using namespace vokra::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The spread of the lightness over a control's rectangle: what tells its label and icon from its
// ground. The tenth and ninetieth percentiles, so that a thin rim or a lone pixel does not count.
int lightnessSpread(const std::vector<std::uint32_t>& screen, int x0, int y0, int w, int h) {
  std::vector<int> lightness;
  for (int y = std::max(0, y0); y < std::min(SweepScreen::kHeight, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(SweepScreen::kWidth, x0 + w); ++x) {
      const std::uint32_t p = screen[static_cast<std::size_t>(y) * SweepScreen::kWidth + x];
      lightness.push_back((299 * ((p >> 16) & 0xFF) + 587 * ((p >> 8) & 0xFF) + 114 * (p & 0xFF)) / 1000);
    }
  if (lightness.size() < 16) return 0;
  std::sort(lightness.begin(), lightness.end());
  return lightness[lightness.size() * 9 / 10] - lightness[lightness.size() / 10];
}

// A control whose rectangle shows something (a spread of at least this) must keep at least this share
// of it under the pointer.
constexpr int kShowsSomething = 40;
constexpr double kKeptShare = 0.4;

// Kinds of widget whose rectangle is a page or a list rather than a control's face.
bool pageLike(const std::string& type) {
  for (const char* kind : {"GtkScrolledWindow", "GtkOverlay", "GtkLabel", "GtkTextView", "GtkEntry"})
    if (type.find(kind) != std::string::npos) return true;
  return false;
}

class HoverSweep : public SweepRun, public testing::WithParamInterface<std::string> {};

TEST_P(HoverSweep, EveryControlKeepsItsLabelReadableUnderThePointer) {
  Place place(GetParam());
  ASSERT_NO_FATAL_FAILURE(seedFor(place));
  ChildProcess app({kRunner, "--route=/index"}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();
  SweepScreen screen(x.display());
  ASSERT_TRUE(screen.open());
  ASSERT_TRUE(waitUntil([&] { return driver.location() == "/index"; }, 30s)) << tail(app.out());
  ASSERT_TRUE(awaitStartUp(app)) << tail(app.out());
  ASSERT_TRUE(openPlace(driver, screen, place)) << driver.location();
  std::vector<bool> restless;
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  settled(screen, restless);

  const json listed = driver.ask({{"cmd", "controls"}}).value("controls", json::array());
  ASSERT_FALSE(listed.empty()) << GetParam() << ": the driver listed no control";
  std::vector<std::string> faults;
  std::set<std::pair<int, int>> tried;
  int rested = 0;
  for (const json& c : listed) {
    const std::string name = c.value("name", ""), type = c.value("type", ""), label = c.value("label", "");
    const int cx = c.value("x", -1), cy = c.value("y", -1), w = c.value("width", 0), h = c.value("height", 0);
    if (pageLike(type) || w < 12 || h < 12 || w > 700 || h > 300) continue;
    if (cx < 0 || cy < 0 || cx >= SweepScreen::kWidth || cy >= SweepScreen::kHeight) continue;
    if (!tried.insert({cx, cy}).second) continue;
    const int x0 = cx - w / 2, y0 = cy - h / 2;
    screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
    std::this_thread::sleep_for(250ms);
    const int before = lightnessSpread(screen.grab(), x0, y0, w, h);
    if (before < kShowsSomething) continue;
    ++rested;
    screen.moveTo(cx, cy);
    std::this_thread::sleep_for(400ms);  // past the hover's transition
    const auto hovered = screen.grab();
    const int under = lightnessSpread(hovered, x0, y0, w, h);
    if (under < kKeptShare * before) {
      const std::string id = (!name.empty() && name != type ? name : type) + " \"" + label + "\"";
      faults.push_back(id + " at " + std::to_string(cx) + "," + std::to_string(cy) + ": spread " +
                       std::to_string(before) + " → " + std::to_string(under) + " under the pointer");
    }
  }
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  std::cout << GetParam() << ": the pointer rested on " << rested << " controls\n";
  if (!faults.empty()) driver.snapshot("hover-sweep" + routeFile(GetParam()) + ".png");
  std::string all;
  for (const auto& f : faults) all += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << GetParam() << ": controls that lose their label under the pointer:" << all;
  EXPECT_TRUE(app.running()) << tail(app.err());
}

std::string routeName(const testing::TestParamInfo<std::string>& info) { return routeFile(info.param); }

INSTANTIATE_TEST_SUITE_P(Locations, HoverSweep, testing::ValuesIn(kLearnerPlaces), routeName);
INSTANTIATE_TEST_SUITE_P(WithArgument, HoverSweep, testing::ValuesIn(kArgumentPlaces), routeName);

}  // namespace

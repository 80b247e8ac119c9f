// The gesture sweep: the real program, a seeded learner, each place that opens by its path, and on its
// first screen a short drag on every drawn canvas and the wheel over every scrolled area and over every
// control in one whose value a wheel could turn. It fails when a drag is taken as a tap (a new route, a
// dialog, a toast: new texts) or when the wheel changes a control's value instead of scrolling the page.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ui/runner/sweep_support.h"

using namespace vokra::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class GestureSweep : public SweepRun, public testing::WithParamInterface<std::string> {
 protected:
  json targets(DriverClient& driver) { return driver.ask({{"cmd", "gesture_targets"}}).value("targets", json::object()); }
};

std::string describe(const json& t) {
  const std::string name = t.value("name", "");
  return (name.rfind("e2e_", 0) == 0 ? name : t.value("type", "")) + " at " + std::to_string(t.value("x", 0)) + "," +
         std::to_string(t.value("y", 0));
}

// Where the wheel goes: the centre of every scrolled area, then every unfocused control inside one whose
// value the wheel could turn. The n-th point of a fresh listing, so that a page that scrolled is read anew.
std::vector<json> wheelPoints(const json& t) {
  std::vector<json> out;
  for (const json& s : t.value("scrollers", json::array()))
    if (!s.value("covered", true)) out.push_back(s);
  for (const json& v : t.value("values", json::array()))
    if (v.value("in_scroller", false) && !v.value("focused", false) && !v.value("covered", true)) out.push_back(v);
  return out;
}

std::vector<double> scrollPositions(const json& t) {
  std::vector<double> out;
  for (const json& s : t.value("scrollers", json::array())) out.push_back(s.value("position", 0.0));
  return out;
}

TEST_P(GestureSweep, ADragIsNoTapAndTheWheelScrollsWithoutTurningAValue) {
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
  settled(screen, restless);

  std::vector<std::string> faults;
  int drags = 0, wheels = 0;
  auto texts = [&] { return driver.ask({{"cmd", "texts"}}).value("texts", json::array()); };

  // A drag of 16 px, twice the tap slop, from each canvas's centre.
  const json canvases = targets(driver).value("canvases", json::array());
  for (const json& canvas : canvases) {
    if (canvas.value("covered", true)) continue;
    ++drags;
    settled(screen, restless);
    const std::string routeBefore = driver.data("route").dump();
    const json textsBefore = texts();
    screen.drag(canvas["x"], canvas["y"], 16, 0);
    const bool randomScene = kRandomScenes.count(place.location) > 0;
    const bool tapped = waitUntil(
        [&] { return driver.data("route").dump() != routeBefore || (!randomScene && texts() != textsBefore); },
        1500ms);
    if (tapped) {
      faults.push_back("a drag on " + describe(canvas) + " was taken as a tap");
      screen.escape();
      if (!openPlace(driver, screen, place)) break;
    }
  }

  // Three wheel clicks down at each point; the values of every control and the route stay, and over a
  // control inside an area with room to scroll, some area scrolls.
  for (std::size_t i = 0;; ++i) {
    settled(screen, restless);
    const json before = targets(driver);
    const auto points = wheelPoints(before);
    if (i >= points.size()) break;
    const json& point = points[i];
    ++wheels;
    const std::string routeBefore = driver.data("route").dump();
    screen.wheel(point["x"], point["y"], 3);
    settled(screen, restless);
    const json after = targets(driver);
    const json valuesBefore = before.value("values", json::array()), valuesAfter = after.value("values", json::array());
    if (driver.data("route").dump() != routeBefore) {
      faults.push_back("the wheel over " + describe(point) + " changed the route");
      screen.escape();
      if (!openPlace(driver, screen, place)) break;
      continue;
    }
    if (valuesBefore.size() == valuesAfter.size()) {
      for (std::size_t v = 0; v < valuesBefore.size(); ++v)
        if (valuesBefore[v].value("value", json()) != valuesAfter[v].value("value", json()))
          faults.push_back("the wheel over " + describe(point) + " turned the value of " + describe(valuesBefore[v]) +
                           " from " + valuesBefore[v]["value"].dump() + " to " + valuesAfter[v]["value"].dump());
    }
    const bool overControl = point.contains("value");
    bool room = false;
    for (const json& s : before.value("scrollers", json::array())) room = room || s.value("room", 0.0) > 1.0;
    if (overControl && room && scrollPositions(before) == scrollPositions(after) &&
        before.value("scrollers", json::array()).size() == after.value("scrollers", json::array()).size())
      faults.push_back("the wheel over " + describe(point) + " scrolled nothing");
    screen.wheel(point["x"], point["y"], -3);
  }

  std::ostringstream list;
  for (const auto& f : faults) list << "\n  " << f;
  EXPECT_TRUE(faults.empty()) << place.location << " " << place.tab << ":" << list.str() << "\n"
                              << driver.snapshot("gesture-sweep" + routeFile(GetParam()) + ".png");
  std::cout << GetParam() << ": " << drags << " drags, " << wheels << " wheel points\n";
}

std::string placeName(const testing::TestParamInfo<std::string>& info) { return routeFile(info.param); }

INSTANTIATE_TEST_SUITE_P(Places, GestureSweep, testing::ValuesIn(kLearnerPlaces), placeName);
INSTANTIATE_TEST_SUITE_P(WithArgument, GestureSweep, testing::ValuesIn(kArgumentPlaces), placeName);

}  // namespace

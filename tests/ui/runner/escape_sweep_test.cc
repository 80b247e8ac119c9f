// The Escape sweep: the real vokra program, a seeded learner, the places of the tap sweep, and on each
// one's first screen every control clicked through the X server. Where a click lays a dialog, a sheet or
// a menu over the page, Escape is pressed once, and the sweep fails when that layer is still there a
// moment later; a layer a screen put on the window without the kit's Escape is named as such.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ui/runner/sweep_support.h"

using namespace vokra::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Layers that rightly stay on Escape, each with its reason.
const std::map<std::string, std::string> kStaysOnEscape = {};

// The names of the layers over the pages.
std::vector<std::string> layerNames(const json& layers) {
  std::vector<std::string> out;
  if (layers.is_array())
    for (const json& l : layers) out.push_back(l.value("name", ""));
  return out;
}

class EscapeSweep : public SweepRun, public testing::WithParamInterface<std::string> {};

TEST_P(EscapeSweep, EveryDialogAndSheetTheFirstScreenOpensClosesOnEscape) {
  Place place(GetParam());
  const std::string location = GetParam();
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

  const json reply = driver.ask({{"cmd", "controls"}});
  ASSERT_TRUE(reply.value("ok", false)) << location << ": the driver did not list the controls\n" << tail(app.out());
  const json listed = reply.value("controls", json::array());
  std::set<std::pair<int, int>> tried;
  std::map<std::string, int> seen;  // of each name, how many so far
  std::vector<std::string> opened, stayed, clicked;
  for (const json& c : listed) {
    const std::string name = c.value("name", ""), type = c.value("type", ""), label = c.value("label", "");
    const std::string id = !name.empty() && name != type ? name : type + " \"" + label + "\"";
    const int occurrence = ++seen[name];
    if (!tried.insert({c["x"].get<int>(), c["y"].get<int>()}).second) continue;
    if (name == place.tab || name.rfind("e2e_toast_", 0) == 0) continue;
    if (type.ends_with("GtkScrolledWindow") || type.ends_with("GtkLabel")) continue;
    // Where the control stands now: a place opened again may have moved it.
    int cx = -1, cy = -1;
    if (!waitUntil(
            [&] {
              int n = 0;
              for (const json& shown : driver.ask({{"cmd", "controls"}}).value("controls", json::array()))
                if (shown.value("name", "") == name && ++n == occurrence) {
                  cx = shown["x"];
                  cy = shown["y"];
                  return true;
                }
              return false;
            },
            3s))
      continue;
    if (cx >= SweepScreen::kWidth || cy >= SweepScreen::kHeight) continue;
    clicked.push_back(id);
    const auto before = layerNames(driver.data("layers"));
    const std::string routeBefore = driver.data("route").dump();
    const auto pixelsBefore = settled(screen, restless);
    screen.click(cx, cy);
    json layers;
    const bool layered = waitUntil(
        [&] {
          layers = driver.data("layers");
          return layerNames(layers).size() > before.size() || driver.data("route").dump() != routeBefore;
        },
        2s);
    if (layered && layerNames(layers).size() > before.size()) {
      const json top = layers.back();
      const std::string layer = top.value("name", "");
      opened.push_back(id + " → " + layer);
      // Without a window manager the keys go to the window under the pointer, as to the focused one.
      screen.moveTo(cx, cy);
      screen.escape();
      const bool closed = waitUntil([&] { return layerNames(driver.data("layers")) == before; }, 3s);
      if (!closed && !kStaysOnEscape.count(layer)) {
        stayed.push_back(id + " at " + std::to_string(cx) + "," + std::to_string(cy) + " opened " + layer +
                         (top.value("escape", false) ? ", which Escape left open"
                                                     : ", a layer of its screen's own that Escape does not reach"));
        driver.snapshot("escape-sweep" + routeFile(location) + "-" + std::to_string(stayed.size()) + ".png");
      }
    }
    // Back to the first screen as it opened, whatever the click did (another tab, a section opened).
    if (layered || !layerNames(driver.data("layers")).empty() || driver.data("route").dump() != routeBefore ||
        changedPixels(pixelsBefore, screen.grab(), restless) > 12) {
      if (!openPlace(driver, screen, place)) {
        std::cout << location << ": the sweep could not get back to the place, and stopped\n";
        break;
      }
      settled(screen, restless);
    }
  }
  std::ostringstream found, all;
  for (const auto& s : stayed) found << "\n  " << s;
  for (const auto& o : opened) all << "\n  " << o;
  EXPECT_TRUE(stayed.empty()) << location << ": " << stayed.size() << " of " << opened.size()
                              << " dialogs and sheets stayed on Escape:" << found.str();
  std::cout << location << ": " << opened.size() << " dialogs and sheets opened:" << all.str() << "\n";
  std::ostringstream names;
  for (const auto& n : clicked) names << (names.tellp() > 0 ? ", " : "") << n;
  std::cout << location << ": clicked " << clicked.size() << " controls: " << names.str() << "\n";
  EXPECT_TRUE(app.running()) << location << ": the program ended while it was swept\n" << tail(app.err());
}

std::string placeName(const testing::TestParamInfo<std::string>& info) { return routeFile(info.param); }

INSTANTIATE_TEST_SUITE_P(Locations, EscapeSweep, testing::ValuesIn(kLearnerPlaces), placeName);
INSTANTIATE_TEST_SUITE_P(WithArgument, EscapeSweep, testing::ValuesIn(kArgumentPlaces), placeName);
INSTANTIATE_TEST_SUITE_P(Reached, EscapeSweep, testing::ValuesIn(kReachedPlaces), placeName);

}  // namespace

// The hover sweep: the real program, a seeded learner, each learner place, and on its first screen the
// pointer brought to rest on every control a person could click; besides, a word row slid open with
// its tiles, and the study screen. It fails when a control's label or icon loses its contrast under the
// pointer: the hover colour covers the control, so that what it says turns into nearly one colour with
// the ground around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/ui/runner/sweep_support.h"

using namespace vokra::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A control's rectangle, cut to the screen.
struct Area {
  int x = 0, y = 0, w = 0, h = 0;
  std::size_t size() const { return static_cast<std::size_t>(w) * h; }
};

Area areaOf(const json& c) {
  const int w = c.value("width", 0), h = c.value("height", 0);
  const int x0 = std::max(0, c.value("x", 0) - w / 2), y0 = std::max(0, c.value("y", 0) - h / 2);
  const int x1 = std::min(SweepScreen::kWidth, c.value("x", 0) - w / 2 + w),
            y1 = std::min(SweepScreen::kHeight, c.value("y", 0) - h / 2 + h);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

int lightness(std::uint32_t p) { return (299 * ((p >> 16) & 0xFF) + 587 * ((p >> 8) & 0xFF) + 114 * (p & 0xFF)) / 1000; }

// The area once it holds still (the hover's transition over, a leaving hover faded), with the pixels
// that never stop changing (an animation, a caret) marked.
std::vector<std::uint32_t> stillArea(SweepScreen& screen, const Area& a, std::vector<bool>& restless) {
  restless.assign(a.size(), false);
  auto last = screen.grabArea(a.x, a.y, a.w, a.h);
  int still = 0, rounds = 0;
  // Three looks 100 ms apart that agree, the first after the program has had the pointer's move: a
  // hover's transition takes 200 ms.
  const bool settled = waitUntil(
      [&] {
        if (rounds++ == 0) return false;
        auto now = screen.grabArea(a.x, a.y, a.w, a.h);
        still = now == last ? still + 1 : 0;
        if (rounds > 8)  // past any transition: what still changes goes on changing
          for (std::size_t i = 0; i < now.size() && i < last.size(); ++i) restless[i] = restless[i] || now[i] != last[i];
        last = std::move(now);
        return still >= 3;
      },
      2500ms);
  if (settled) std::fill(restless.begin(), restless.end(), false);
  return last;
}

// Pixels under the tooltips that show: one comes up where the pointer rests, over whatever lies there.
void markTooltips(DriverClient& driver, const Area& a, std::vector<bool>& mask) {
  for (const json& t : driver.ask({{"cmd", "tooltips"}}).value("tooltips", json::array())) {
    const int tx = t.value("x", 0) - a.x, ty = t.value("y", 0) - a.y;
    for (int y = std::max(0, ty); y < std::min(a.h, ty + t.value("height", 0)); ++y)
      for (int x = std::max(0, tx); x < std::min(a.w, tx + t.value("width", 0)); ++x)
        mask[static_cast<std::size_t>(y) * a.w + x] = true;
  }
}

// The ground of a rectangle: the lightness of its commonest colour (in steps of 16 per channel) among
// the pixels `counted` picks.
template <class Pick>
int groundOf(const std::vector<std::uint32_t>& pixels, Pick counted) {
  std::map<std::uint32_t, std::pair<int, long>> bins;  // colour step → (pixels, their lightness summed)
  for (std::size_t i = 0; i < pixels.size(); ++i)
    if (counted(i)) {
      auto& bin = bins[pixels[i] & 0xF0F0F0];
      ++bin.first;
      bin.second += lightness(pixels[i]);
    }
  if (bins.empty()) return -1;
  const auto most = std::max_element(bins.begin(), bins.end(),
                                     [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
  return static_cast<int>(most->second.second / most->second.first);
}

int median(std::vector<int> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// What a control shows, measured on its rectangle with the pointer away and again with it resting on
// the control: its ink (the label's and icon's pixels, those whose lightness stands off the commonest
// colour) and the ink's contrast, the median of how far each ink pixel stands off the ground. Under the
// pointer the same pixels are measured against the ground they have then, the commonest colour of
// what was ground before: a hover that darkens or lightens the face, or turns it and the label over
// together, keeps the contrast; a hover colour that covers the face in the label's own colour does not.
struct Contrast {
  int ink = 0;
  int before = 0, under = 0;
};

constexpr int kInkStep = 32;     // a pixel this far off the ground belongs to a label or icon
constexpr int kLeastInk = 12;    // fewer ink pixels than this: the rectangle shows nothing to read
constexpr double kKept = 0.45;   // the share of the contrast a label keeps under the pointer

Contrast measure(const std::vector<std::uint32_t>& away, const std::vector<bool>& awayMask,
                 const std::vector<std::uint32_t>& resting, const std::vector<bool>& restingMask) {
  Contrast c;
  if (away.size() != resting.size() || away.empty()) return c;
  const int ground = groundOf(away, [&](std::size_t i) { return !awayMask[i]; });
  std::vector<std::size_t> ink;
  std::vector<int> before;
  for (std::size_t i = 0; i < away.size(); ++i)
    if (!awayMask[i] && std::abs(lightness(away[i]) - ground) >= kInkStep) {
      ink.push_back(i);
      before.push_back(std::abs(lightness(away[i]) - ground));
    }
  c.ink = static_cast<int>(ink.size());
  if (c.ink < kLeastInk) return c;
  c.before = median(before);
  const int groundUnder = groundOf(resting, [&](std::size_t i) {
    return !awayMask[i] && !restingMask[i] && std::abs(lightness(away[i]) - ground) < kInkStep;
  });
  std::vector<int> under;
  for (std::size_t i : ink)
    if (!restingMask[i]) under.push_back(std::abs(lightness(resting[i]) - groundUnder));
  // Ink that the pointer's tooltip or an animation hides tells nothing either way.
  c.under = under.size() * 2 < ink.size() ? c.before : median(under);
  return c;
}

// Kinds of widget whose rectangle is a page, a list or a text rather than a control's face: a hover
// over them changes no colour.
bool pageLike(const std::string& type) {
  for (const char* kind : {"GtkScrolledWindow", "GtkOverlay", "GtkLabel", "GtkTextView"})
    if (type.find(kind) != std::string::npos) return true;
  return false;
}

struct Rested {
  int count = 0;
  std::vector<std::string> faults;
  std::string shot;  // the window with the pointer on the first fault
};

// Brings the pointer to rest on each control of `controls` (once per spot, none in `tried`) and names
// those whose label or icon lost its contrast there; the window as the first of them showed is saved
// under the name of `place`.
Rested restOnEach(DriverClient& driver, SweepScreen& screen, const json& controls, std::set<std::pair<int, int>>& tried,
                  const std::string& place) {
  Rested out;
  // A toast covers what lies under it while it shows.
  awaitNoToast(driver);
  for (const json& c : controls) {
    const std::string name = c.value("name", ""), type = c.value("type", ""), label = c.value("label", "");
    const int cx = c.value("x", -1), cy = c.value("y", -1);
    const Area a = areaOf(c);
    if (pageLike(type) || a.w < 12 || a.h < 12) continue;
    if (cx < 0 || cy < 0 || cx >= SweepScreen::kWidth || cy >= SweepScreen::kHeight) continue;
    if (!tried.insert({cx, cy}).second) continue;
    std::vector<bool> awayMask, restingMask;
    screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
    driver.location();
    const auto away = stillArea(screen, a, awayMask);
    markTooltips(driver, a, awayMask);
    screen.moveTo(cx, cy);
    driver.location();  // a round trip through the program's loop, which has had the move by then
    const auto resting = stillArea(screen, a, restingMask);
    markTooltips(driver, a, restingMask);
    const Contrast contrast = measure(away, awayMask, resting, restingMask);
    if (contrast.ink < kLeastInk) continue;
    ++out.count;
    if (contrast.under < kKept * contrast.before) {
      const std::string id = (!name.empty() && name != type ? name : type) + " \"" + label + "\"";
      out.faults.push_back(id + " at " + std::to_string(cx) + "," + std::to_string(cy) + ": contrast " +
                           std::to_string(contrast.before) + " → " + std::to_string(contrast.under) +
                           " under the pointer");
      if (out.shot.empty()) out.shot = driver.snapshot("hover-sweep" + routeFile(place) + ".png");
    }
  }
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  return out;
}

json listed(DriverClient& driver) { return driver.ask({{"cmd", "controls"}}).value("controls", json::array()); }

void expectReadable(const std::string& place, const Rested& rested) {
  std::cout << place << ": the pointer rested on " << rested.count << " controls\n";
  std::string all;
  for (const auto& f : rested.faults) all += "\n  " + f;
  EXPECT_TRUE(rested.faults.empty()) << place << ": controls that lose their label under the pointer:" << all << "\n"
                                     << rested.shot;
}

// The themes the sweep looks in: the one the program starts in, with dark labels, and the darkest,
// with light ones: a hover fill fit for one would swallow the labels of the other.
const std::vector<std::string> kThemes = {"", "midnight"};

// The learner's theme, chosen as the appearance dialog chooses it, before the place opens.
bool chooseTheme(DriverClient& driver, const std::string& style) {
  if (style.empty()) return true;
  const json chosen = driver.ask({{"cmd", "data"}, {"name", "appearance"}, {"args", {{"style", style}}}});
  return chosen.value("data", json::object()).value("style", "") == style;
}

std::string withTheme(const std::string& place, const std::string& style) {
  return style.empty() ? place : place + " (" + style + ")";
}

class HoverSweep : public SweepRun, public testing::WithParamInterface<std::tuple<std::string, std::string>> {};

TEST_P(HoverSweep, EveryControlKeepsItsLabelReadableUnderThePointer) {
  const auto& [param, style] = GetParam();
  const std::string where = withTheme(param, style);
  Place place(param);
  ASSERT_NO_FATAL_FAILURE(seedFor(place));
  ChildProcess app({kRunner, "--route=/index"}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();
  SweepScreen screen(x.display());
  ASSERT_TRUE(screen.open());
  ASSERT_TRUE(waitUntil([&] { return driver.location() == "/index"; }, 30s)) << tail(app.out());
  ASSERT_TRUE(awaitStartUp(app)) << tail(app.out());
  ASSERT_TRUE(chooseTheme(driver, style)) << style;
  ASSERT_TRUE(openPlace(driver, screen, place)) << driver.location();
  std::vector<bool> restless;
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  settled(screen, restless);

  // A place may rightly offer no control: a document with no content on this platform.
  const json reply = driver.ask({{"cmd", "controls"}});
  ASSERT_TRUE(reply.value("ok", false)) << where << ": the driver did not list the controls\n" << tail(app.out());
  std::set<std::pair<int, int>> tried;
  const Rested rested = restOnEach(driver, screen, reply.value("controls", json::array()), tried, where);
  expectReadable(where, rested);
  EXPECT_TRUE(app.running()) << tail(app.err());
}

std::string placeName(const testing::TestParamInfo<std::tuple<std::string, std::string>>& info) {
  const auto& [place, style] = info.param;
  return routeFile(place) + (style.empty() ? "" : "_" + style);
}

INSTANTIATE_TEST_SUITE_P(Locations, HoverSweep, testing::Combine(testing::ValuesIn(kLearnerPlaces), testing::ValuesIn(kThemes)),
                         placeName);
INSTANTIATE_TEST_SUITE_P(WithArgument, HoverSweep,
                         testing::Combine(testing::ValuesIn(kArgumentPlaces), testing::ValuesIn(kThemes)), placeName);

// Screens that only a gesture or a session brings up, in each theme.
class ReachedHoverSweep : public SweepRun, public testing::WithParamInterface<std::string> {
 protected:
  void start(ChildProcess& app, DriverClient& driver, SweepScreen& screen) {
    ASSERT_TRUE(driver.connected()) << app.out() << app.err();
    ASSERT_TRUE(screen.open());
    ASSERT_TRUE(waitUntil([&] { return driver.location() == "/index"; }, 30s)) << tail(app.out());
    ASSERT_TRUE(awaitStartUp(app)) << tail(app.out());
    ASSERT_TRUE(chooseTheme(driver, GetParam())) << GetParam();
  }
};

// The tiles under a word row show once the row slides open: white icons and labels on the tiles' own
// colours.
TEST_P(ReachedHoverSweep, TheTilesOfAWordRowSlidOpenKeepTheirLabelsUnderThePointer) {
  Place place("/word_list");
  ASSERT_NO_FATAL_FAILURE(seedFor(place));
  ChildProcess app({kRunner, "--route=/index"}, env());
  DriverClient driver(socket);
  SweepScreen screen(x.display());
  ASSERT_NO_FATAL_FAILURE(start(app, driver, screen));
  ASSERT_TRUE(openPlace(driver, screen, place)) << driver.location();
  json row;
  ASSERT_TRUE(waitUntil([&] {
    return (row = driver.find({{"name", "e2e_word_row_slidable"}})).value("shown", false) && row.contains("x");
  })) << driver.ask({{"cmd", "texts"}}).dump();
  std::vector<bool> restless;
  settled(screen, restless);
  std::set<std::pair<int, int>> before;
  for (const json& c : listed(driver)) before.insert({c.value("x", -1), c.value("y", -1)});
  // A drag to the left over most of the row slides it open, as a finger would.
  const int w = row["width"], y = row["y"].get<int>() + row["height"].get<int>() / 2;
  json tiles;
  for (int attempt = 0; attempt < 3 && tiles.empty(); ++attempt) {
    screen.drag(row["x"].get<int>() + w * 9 / 10, y, -w * 7 / 10, 0);
    settled(screen, restless);
    for (const json& c : listed(driver))
      if (!before.count({c.value("x", -1), c.value("y", -1)})) tiles.push_back(c);
  }
  ASSERT_FALSE(tiles.empty()) << "the row did not slide open: " << driver.snapshot("hover-sweep-slide.png");
  // Only what the slide brought out: the rest is the list's first screen, which its own case sweeps.
  std::set<std::pair<int, int>> tried;
  const std::string where = withTheme("/word_list slid", GetParam());
  const Rested rested = restOnEach(driver, screen, tiles, tried, where);
  EXPECT_GT(rested.count, 0) << "no tile showed a label: " << tiles.dump();
  expectReadable(where, rested);
}

// The study screen with its first question, reached as a learner reaches it: today's plan, then the
// start confirmation.
TEST_P(ReachedHoverSweep, TheStudyScreenKeepsItsLabelsUnderThePointer) {
  ASSERT_NO_FATAL_FAILURE(seedLearner("choose"));
  ChildProcess app({kRunner, "--route=/index"}, env());
  DriverClient driver(socket);
  SweepScreen screen(x.display());
  ASSERT_NO_FATAL_FAILURE(start(app, driver, screen));
  ASSERT_NO_FATAL_FAILURE(openStudyFromHome(driver, app));
  ASSERT_FALSE(awaitQuestion(driver, "", app).is_null());
  std::vector<bool> restless;
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  settled(screen, restless);
  std::set<std::pair<int, int>> tried;
  const std::string where = withTheme("/kivo", GetParam());
  const Rested rested = restOnEach(driver, screen, listed(driver), tried, where);
  EXPECT_GT(rested.count, 0);
  expectReadable(where, rested);
  EXPECT_EQ(driver.location(), "/kivo") << "resting the pointer left the study screen";
}

std::string themeName(const testing::TestParamInfo<std::string>& info) {
  return info.param.empty() ? "start" : info.param;
}

INSTANTIATE_TEST_SUITE_P(Themes, ReachedHoverSweep, testing::ValuesIn(kThemes), themeName);

}  // namespace

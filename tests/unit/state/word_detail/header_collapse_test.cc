// The word detail header's folding by scrolling: sequences of scroll steps, pulls beyond the top,
// scroll ends and handle taps, each at its time, and the header they leave.

#include "app/state/word_detail/header_collapse.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vokra {
namespace {

using Axis = HeaderCollapse::Axis;
// A fixed start keeps the clock out of the tests: each step gives its milliseconds after this
// moment, so a case can sit exactly on either side of the cool-down.
const DateTime kT0 = DateTime::fromMillisecondsSinceEpoch(1714523400000);
DateTime at(int ms) { return kT0.add(std::chrono::milliseconds(ms)); }

enum class Kind { scroll, overscroll, end, tap };
// One event for play to hand on. A negative delta is a pull down, towards the top, and drag is
// false for momentum. Ends leave delta and offset at 0, and taps use nothing but the time.
struct Step {
  int ms;
  Kind kind;
  double delta = 0;  // scroll delta, or the overscroll
  double offset = 0;
  bool drag = true;
  Axis axis = Axis::vertical;
};
Step scroll(int ms, double delta, double offset, bool drag = true) { return {ms, Kind::scroll, delta, offset, drag}; }
Step over(int ms, double amount, bool drag = true) { return {ms, Kind::overscroll, amount, 0, drag}; }
Step end(int ms) { return {ms, Kind::end}; }
Step tap(int ms) { return {ms, Kind::tap}; }
Step sideways(int ms, double delta, double offset) { return {ms, Kind::scroll, delta, offset, true, Axis::horizontal}; }

// Plays the steps; the times at which the header changed.
std::vector<int> play(HeaderCollapse& h, const std::vector<Step>& steps) {
  // The state is compared around every single step, so a change is filed under the time of the
  // step that caused it. The random test needs these times to measure the gaps; the table test
  // ignores them.
  std::vector<int> changes;
  for (const auto& s : steps) {
    const bool before = h.expanded();
    switch (s.kind) {
      case Kind::scroll: h.onScrollUpdate({s.delta, s.offset, s.drag, s.axis}, at(s.ms)); break;
      case Kind::overscroll: h.onOverscroll(s.delta, s.drag, at(s.ms), s.axis); break;
      case Kind::end: h.onScrollEnd(at(s.ms), s.axis); break;
      case Kind::tap: h.toggle(at(s.ms)); break;
    }
    if (h.expanded() != before) changes.push_back(s.ms);
  }
  return changes;
}

// The last two fields describe the header after the final step: whether it is open, and how much
// pull is still added up towards opening it.
struct CollapseCase {
  std::string name;
  bool startExpanded;
  std::vector<Step> steps;
  bool expanded;
  double pullDown;
};

// A sum of 60 px does not open the header, while 50 + 40 = 90 does. Opening clears the sum, which
// is why those cases expect 0. A momentum step clears it as well, so 60 px followed by momentum
// leaves 0 and not 60. The cool-down is tested at its edge: after a collapse at 1000 ms a pull at
// 1449 is ignored and one at 1450 counts.
TEST(HeaderCollapse, ScrollSequences) {
  // A collapsed start was collapsed at 0 ms; the steps begin after the cool-down.
  const std::vector<CollapseCase> cases = {
      {"60 then 40 px of drag at the top expand", false, {scroll(1000, -60, 0), scroll(1100, -40, 0)}, true, 0},
      {"a scroll end between them resets the sum", false, {scroll(1000, -60, 0), end(1050), scroll(1100, -40, 0)},
       false, 40},
      {"up to 5 px from the top still counts", false, {scroll(1000, -50, 5), scroll(1100, -40, 5)}, true, 0},
      {"further from the top the sum is dropped", false, {scroll(1000, -60, 0), scroll(1100, -40, 6)}, false, 0},
      {"momentum at the top adds nothing", false, {scroll(1000, -60, 0), scroll(1100, -40, 0, false)}, false, 0},
      {"a step up drops the sum", false, {scroll(1000, -60, 0), scroll(1050, 1, 0), scroll(1100, -40, 0)}, false, 40},
      {"pulls beyond the top add up with drags", false, {scroll(1000, -50, 0), over(1100, -40)}, true, 0},
      {"a pull beyond the top by momentum adds nothing", false, {over(1000, -100, false)}, false, 0},
      {"pushing beyond the bottom adds nothing", false, {over(1000, 100)}, false, 0},
      {"pulling while expanded keeps it so and adds nothing", true, {scroll(1000, -120, 0)}, true, 0},
      {"up beyond 10 px collapses", true, {scroll(1000, 3, 11)}, false, 0},
      {"up to 10 px does not", true, {scroll(1000, 3, 10)}, true, 0},
      {"sideways scrolling is ignored", true, {sideways(1000, 30, 50)}, true, 0},
      {"a pull right after collapsing is ignored", true,
       {scroll(1000, 20, 40), scroll(1449, -100, 0), over(1449, -100)}, false, 0},
      {"and counts once the cool-down has passed", true, {scroll(1000, 20, 40), scroll(1450, -100, 0)}, true, 0},
      {"the handle flips at once after a scroll-driven change", true, {scroll(1000, 20, 40), tap(1001)}, true, 0},
      {"the handle flips twice in a row", true, {tap(1000), tap(1010)}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderCollapse h;
    // A new header starts expanded, so only the collapsed cases need this.
    if (!c.startExpanded) h.set(false, at(0));
    play(h, c.steps);
    EXPECT_EQ(h.expanded(), c.expanded);
    // Exact comparison of doubles is fine here, as the sums are of small whole numbers.
    EXPECT_EQ(h.pullDownDistance(), c.pullDown);
  }
}

TEST(HeaderCollapse, EveryChangeRecordsItsTimeAndClearsThePull) {
  HeaderCollapse h;
  EXPECT_FALSE(h.lastToggleTime());
  // Setting the state it already has returns false and records no time, so it cannot start a
  // cool-down.
  EXPECT_FALSE(h.set(true, at(5))) << "already expanded";
  EXPECT_FALSE(h.lastToggleTime());
  // Pulls add up only while collapsed, so the header is folded first; the pull at 1000 ms then
  // falls after the cool-down.
  h.set(false, at(0));
  play(h, {scroll(1000, -50, 0)});
  EXPECT_EQ(h.pullDownDistance(), 50);
  h.toggle(at(1200));
  EXPECT_EQ(h.lastToggleTime(), at(1200));
  EXPECT_EQ(h.pullDownDistance(), 0);
}

// Whatever the scrolling does, two changes it drives are at least the cool-down apart.
TEST(HeaderCollapse, ScrollDrivenChangesNeverComeCloserThanTheCoolDown) {
  // The fixed seed repeats the same steps on each run with the same standard library. The
  // distributions may give other numbers with another library, so the checks must hold for any
  // sequence.
  std::mt19937 random(62);
  // Kinds 2 to 5 all become scrolls, about two thirds of the steps. The gap is at least 1 ms, so
  // the times always rise.
  std::uniform_int_distribution<int> kind(0, 5), gap(1, 120), offset(0, 30), delta(-80, 80);
  std::size_t total = 0;
  for (int run = 0; run < 50; ++run) {
    std::vector<Step> steps;
    int ms = 0;
    for (int i = 0; i < 200; ++i) {
      ms += gap(random);
      switch (kind(random)) {
        case 0: steps.push_back(end(ms)); break;
        // The sign is forced to minus so that the overscroll is a pull beyond the top; pushes
        // beyond the bottom would add nothing.
        case 1: steps.push_back(over(ms, -std::abs(delta(random)))); break;
        default: steps.push_back(scroll(ms, delta(random), offset(random))); break;
      }
    }
    HeaderCollapse h;
    // No taps are among the steps, because the handle flips the header without waiting for the
    // cool-down and would break the spacing checked below.
    const auto changes = play(h, steps);
    total += changes.size();
    for (std::size_t i = 1; i < changes.size(); ++i)
      ASSERT_GE(changes[i] - changes[i - 1], 450) << "run " << run << " change " << i;
  }
  // A header that never changed would pass the loop above without one comparison. Over 50 runs
  // this asks for more than six changes a run on average.
  EXPECT_GT(total, 300u) << "the runs change the header often enough to test something";
}

}  // namespace
}  // namespace vokra

// The FSRS-5 scheduler against published vectors of its default weights, the rounding of intervals at
// the half days, the bounds of difficulty, and the map form the session history keeps.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "app/util/fsrs/fsrs.h"

namespace vokra {
namespace {

// The vectors are given to six decimals, so this allows for their rounding.
constexpr double kTol = 1e-6;

struct InitCase {
  FsrsRating rating;
  double stability;
  double difficulty;
  std::int64_t days;
  std::int64_t lapses;
};

TEST(Fsrs, FirstGradeOfEachRating) {
  // The interval is the stability rounded to whole days, with one day as the minimum: 0.40255
  // would round to 0 and becomes 1, 3.173 gives 3, and 15.69105 gives 16. Only Again counts as a
  // lapse.
  const InitCase cases[] = {
      {FsrsRating::again, 0.40255, 7.1949, 1, 1},
      {FsrsRating::hard, 1.18385, 6.488305, 1, 0},
      {FsrsRating::good, 3.173, 5.282434, 3, 0},
      {FsrsRating::easy, 15.69105, 3.224501, 16, 0},
  };
  const FSRS fsrs;
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.rating));
    const FSRSItem item = fsrs.init(c.rating);
    EXPECT_DOUBLE_EQ(item.stability, c.stability);
    EXPECT_NEAR(item.difficulty, c.difficulty, kTol);
    EXPECT_EQ(item.scheduledDays, c.days);
    EXPECT_EQ(item.elapsedDays, 0);
    EXPECT_EQ(item.reps, 1);
    EXPECT_EQ(item.lapses, c.lapses);
    EXPECT_EQ(item.nextState, FsrsState::learning);
  }
  EXPECT_EQ(fsrs.init(FsrsRating::good, FsrsState::review).nextState, FsrsState::review);
}

struct NextCase {
  const char* name;
  FsrsRating rating;
  // Days since the previous grade; zero or less takes the short-term path.
  std::int64_t t;
  // The state handed to next(). With none, the scheduler picks it: relearning after Again, review
  // after the other grades used here.
  std::optional<FsrsState> nextState;
  double stability;
  std::optional<double> difficulty;  // none where the vector gives none
  std::int64_t days;
  std::int64_t lapses;
  FsrsState state;
};

TEST(Fsrs, LaterGradesAfterAFirstGood) {
  const NextCase cases[] = {
      {"recall three days later", FsrsRating::good, 3, std::nullopt, 10.738925, 5.272967, 11, 0, FsrsState::review},
      {"forgotten three days later", FsrsRating::again, 3, std::nullopt, 1.055561, 6.796932, 1, 1,
       FsrsState::relearning},
      {"hard on the same day: short-term", FsrsRating::hard, 0, std::nullopt, 2.664816, std::nullopt, 3, 0,
       FsrsState::review},
      {"a negative gap counts as the same day", FsrsRating::hard, -2, std::nullopt, 2.664816, std::nullopt, 3, 0,
       FsrsState::review},
      {"forgotten a month later: cut to S / e^(w17 w18)", FsrsRating::again, 30, std::nullopt, 2.253917, std::nullopt,
       2, 1, FsrsState::relearning},
      {"the caller's state wins", FsrsRating::again, 3, FsrsState::learning, 1.055561, 6.796932, 1, 1,
       FsrsState::learning},
  };
  const FSRS fsrs;
  // Every case starts from this one item, with stability 3.173, one repetition and no lapses, so
  // the cases do not build on each other.
  const FSRSItem first = fsrs.init(FsrsRating::good);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FSRSItem item = fsrs.next(first, c.rating, c.t, c.nextState);
    EXPECT_NEAR(item.stability, c.stability, kTol);
    if (c.difficulty) EXPECT_NEAR(item.difficulty, *c.difficulty, kTol);
    EXPECT_EQ(item.scheduledDays, c.days);
    // The gap is stored as it was given: -2 stays -2 in the item, although the stability is worked
    // out as for 0.
    EXPECT_EQ(item.elapsedDays, c.t);
    EXPECT_EQ(item.reps, 2);
    EXPECT_EQ(item.lapses, c.lapses);
    EXPECT_EQ(item.nextState, c.state);
  }
  // Checks the cut itself, not just its result: the exponent is about 0.342 and its exponential
  // about 1.4078, and 3.173 / 1.4078 gives the 2.2539 of the month-later case.
  EXPECT_NEAR(3.173 / fsrs.next(first, FsrsRating::again, 30).stability, std::exp(0.51655 * 0.6621), kTol);
}

// The interval of a stability, seen through the first grade Again with that stability as w0.
std::int64_t intervalOf(double stability) {
  FSRS::Weights w = FSRS::kDefaultWeights;
  w[0] = stability;
  // Works because the stability after a first Again is w0 itself, as long as it is at least 0.1; a
  // smaller one is lifted to that floor.
  return FSRS(FSRS::kDefaultRequestRetention, w).init(FsrsRating::again).scheduledDays;
}

TEST(Fsrs, IntervalsRoundHalfAwayFromZeroJustBelowTheStability) {
  const struct {
    double stability;
    std::int64_t days;
  } cases[] = {
      {2.5, 2},  // S / FACTOR * (0.9^-2 - 1) lies a little below 2.5
      {119.6, 120},
      {0.4, 1},  // the minimum
      {0.1, 1},
      {3.5, 3},
      {3.6, 4},
      {1000.4, 1000},  // no upper limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stability);
    EXPECT_EQ(intervalOf(c.stability), c.days);
  }
  EXPECT_DOUBLE_EQ(FSRS(0.9, [] {
                     auto w = FSRS::kDefaultWeights;
                     w[0] = 0.01;
                     return w;
                   }())
                       .init(FsrsRating::again)
                       .stability,
                   0.1)
      << "a first stability is at least 0.1";
}

TEST(Fsrs, DifficultyStaysWithinOneToTen) {
  const FSRS fsrs;
  FSRSItem item = fsrs.init(FsrsRating::good);
  for (int i = 1; i <= 6; ++i) {
    item = fsrs.next(item, FsrsRating::easy, 1);
    // The first four Easy grades lower the difficulty but leave it above 1. From the fifth on the
    // bound itself sets the value, which is why an exact comparison works.
    if (i < 5) EXPECT_GT(item.difficulty, 1) << "after " << i << " Easy";
    if (i >= 5) EXPECT_EQ(item.difficulty, 1.0) << "after " << i << " Easy";
  }
  item = fsrs.init(FsrsRating::good);
  double previous = item.difficulty;
  for (int i = 0; i < 60; ++i) {
    item = fsrs.next(item, FsrsRating::again, 1);
    // Not strictly greater, because the rises shrink as the difficulty nears its limit. It levels
    // off around 9.905 and so stays below 10 without touching the bound.
    EXPECT_GE(item.difficulty, previous);
    EXPECT_LT(item.difficulty, 10);
    previous = item.difficulty;
  }
  EXPECT_NEAR(item.difficulty, 9.905, 0.01);
  // The first Good adds a repetition but no lapse, so sixty Again grades make 60 lapses and 61
  // repetitions.
  EXPECT_EQ(item.lapses, 60);
  EXPECT_EQ(item.reps, 61);
}

TEST(Fsrs, AStateThatIsNotANumberFlowsThroughWithTheMinimumInterval) {
  const FSRS fsrs;
  FSRSItem broken = fsrs.init(FsrsRating::good);
  // Converting NaN to an integer is undefined in C++, so the interval has to settle on its one-day
  // minimum before any conversion, while the stability stays NaN.
  broken.stability = std::numeric_limits<double>::quiet_NaN();
  for (FsrsRating r : {FsrsRating::again, FsrsRating::good}) {
    const FSRSItem next = fsrs.next(broken, r, 3);
    EXPECT_TRUE(std::isnan(next.stability)) << toString(r);
    EXPECT_EQ(next.scheduledDays, 1) << toString(r);
  }
}

// ---------------------------------------------------------------------------------------------
// Map form

TEST(FsrsItemMap, WritesTheSevenKeysInOrderAndReadsThemBack) {
  const FSRSItem item{.stability = 10.5, .difficulty = 5.25, .elapsedDays = 3, .scheduledDays = 11, .reps = 2,
                      .lapses = 1, .nextState = FsrsState::relearning};
  // Compares the text rather than the JSON value, so the order of the keys counts too; nlohmann's
  // default object type would sort them by name.
  EXPECT_EQ(item.toMap().dump(),
            R"({"stability":10.5,"difficulty":5.25,"elapsedDays":3,"scheduledDays":11,"reps":2,"lapses":1,"state":3})");
  EXPECT_EQ(FSRSItem::fromMap(item.toMap()), item);
  EXPECT_EQ(FSRSItem::fromMap(nlohmann::json::parse(item.toMap().dump())), item);
}

// A complete item in the learning state. The tests below change or remove one key at a time, so a
// result can be traced to that key.
nlohmann::json validMap() {
  return {{"stability", 3}, {"difficulty", 5.5}, {"elapsedDays", 0}, {"scheduledDays", 3},
          {"reps", 1},      {"lapses", 0},       {"state", 1}};
}

// An unknown, null or missing state reads as new instead of failing. Counts given as reals lose
// their fraction towards zero, so 2.9 becomes 2 and -1.5 becomes -1.
TEST(FsrsItemMap, ReadsNumbersOfEitherKindAndUnknownStatesAsNew) {
  const struct {
    const char* name;
    const char* key;
    nlohmann::json value;
    FSRSItem expected;
  } cases[] = {
      {"state 7", "state", 7, {3, 5.5, 0, 3, 1, 0, FsrsState::newItem}},
      {"state 0", "state", 0, {3, 5.5, 0, 3, 1, 0, FsrsState::newItem}},
      {"state -1", "state", -1, {3, 5.5, 0, 3, 1, 0, FsrsState::newItem}},
      {"state null", "state", nullptr, {3, 5.5, 0, 3, 1, 0, FsrsState::newItem}},
      {"state 2", "state", 2, {3, 5.5, 0, 3, 1, 0, FsrsState::review}},
      {"reps 2.9 truncates", "reps", 2.9, {3, 5.5, 0, 3, 2, 0, FsrsState::learning}},
      {"lapses -1.5 truncates towards zero", "lapses", -1.5, {3, 5.5, 0, 3, 1, -1, FsrsState::learning}},
      {"an integer stability becomes a real", "stability", 12, {12, 5.5, 0, 3, 1, 0, FsrsState::learning}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json map = validMap();
    map[c.key] = c.value;
    EXPECT_EQ(FSRSItem::fromMap(map), c.expected);
  }
  // State is the one key that may be absent; without any of the other six, reading fails.
  nlohmann::json noState = validMap();
  noState.erase("state");
  EXPECT_EQ(FSRSItem::fromMap(noState).nextState, FsrsState::newItem);
}

TEST(FsrsItemMap, FailsOnAMissingOrNonNumericValue) {
  const struct {
    const char* key;
    // An empty optional removes the key, while nullptr stores a JSON null; for stability both must
    // fail.
    std::optional<nlohmann::json> value;  // none: removed
  } cases[] = {
      {"stability", std::nullopt}, {"difficulty", std::nullopt}, {"elapsedDays", std::nullopt},
      {"scheduledDays", std::nullopt}, {"reps", std::nullopt},   {"lapses", std::nullopt},
      {"reps", "2"},               {"stability", nullptr},       {"lapses", true},
      {"state", 2.0},              {"state", "2"},               {"reps", 1e300},
  };
  for (const auto& c : cases) {
    nlohmann::json map = validMap();
    if (c.value) {
      map[c.key] = *c.value;
    } else {
      map.erase(c.key);
    }
    SCOPED_TRACE(map.dump());
    EXPECT_THROW(FSRSItem::fromMap(map), std::invalid_argument);
  }
  EXPECT_THROW(FSRSItem::fromMap(nlohmann::json::array()), std::invalid_argument);
}

}  // namespace
}  // namespace vokra

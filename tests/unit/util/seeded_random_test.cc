// The seeded generator: its sequence is splitmix64's on every platform, its integers and reals are
// mapped from the bits as documented, and reals become seeds without overflow.
#include "app/util/seeded_random.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vokra::seeded_random_test {
namespace {

TEST(SeededRandom, FollowsTheReferenceSequenceAndMapsItsBits) {
  struct Draw {
    std::uint64_t bits;
    // The real is the draw as a fraction of 2^64, and each integer is that fraction times the
    // bound, rounded down. The second draw of seed 0 is 0.4315, so it gives 2 below 5 (2.157) and
    // 431 below 1000. A remainder by 5 of the same bits would give 0.
    double real;
    int below5, below1000;
  };
  struct Case {
    const char* name;
    std::int64_t seed;
    std::array<Draw, 3> draws;
  };
  // splitmix64's published outputs for seed 0, and two seeds the farm uses.
  const Case cases[] = {
      {"zero",
       0,
       {{{0xe220a8397b1dcdafULL, 0.8833108082136426, 4, 883},
         {0x6e789e6aa1b965f4ULL, 0.43152799704850997, 2, 431},
         {0x06c45d188009454fULL, 0.026433771592597743, 0, 26}}}},
      {"guest clouds",
       585404519 ^ 455,
       {{{0xfc9d5c0a5cd5487dULL, 0.9867761159228695, 4, 986},
         {0xfe2cb053b6180b8aULL, 0.9928693966267873, 4, 992},
         {0x404ae89e642de443ULL, 0.25114301554656704, 1, 251}}}},
      {"negative",
       -1,
       {{{0xe4d971771b652c20ULL, 0.8939429202831845, 4, 893},
         {0xe99ff867dbf682c9ULL, 0.9125972035944532, 4, 912},
         {0x382ff84cb27281e9ULL, 0.21948196289526756, 1, 219}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each kind of draw advances the state, so every kind gets its own generator from the same
    // seed. They stay in step because each call takes one draw.
    SeededRandom bits(c.seed), reals(c.seed), fives(c.seed), thousands(c.seed);
    for (const auto& d : c.draws) {
      EXPECT_EQ(bits.nextBits(), d.bits);
      // Compared exactly, not within a tolerance, since the reals must be the same to the last
      // bit.
      EXPECT_EQ(reals.nextDouble(), d.real);
      EXPECT_EQ(fives.nextInt(5), d.below5);
      EXPECT_EQ(thousands.nextInt(1000), d.below1000);
    }
  }
}

TEST(SeededRandom, DrawsStayInRangeAndSpreadEvenly) {
  // The fixed seed makes the statistical checks below repeatable: they pass or fail the same way
  // on each run.
  SeededRandom random(20260101);
  std::array<int, 5> counts{};
  double sum = 0;
  const int n = 100'000;
  for (int i = 0; i < n; ++i) {
    const double r = random.nextDouble();
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 1);
    sum += r;
    const int k = random.nextInt(5);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 5);
    ++counts[k];
    ASSERT_EQ(random.nextInt(1), 0);
  }
  // The standard error of the mean for 100,000 uniform draws is about 0.0009, so 0.005 leaves
  // ample room. Each of the five counts may differ from 20,000 by 1,000.
  EXPECT_NEAR(sum / n, 0.5, 0.005);
  for (int c : counts) EXPECT_NEAR(c, n / 5, n / 100);
  // The largest bound still reaches the top of its range.
  int top = 0;
  // Products of the draw and a bound near 2^31 need more than 32 bits; a result cut short or
  // turned negative would keep the maximum low.
  for (int i = 0; i < 1000; ++i) top = std::max(top, random.nextInt(std::numeric_limits<int>::max()));
  EXPECT_GT(top, std::numeric_limits<int>::max() / 2);
}

TEST(SeededRandom, ABoundBelowOneGivesZeroAndStillTakesItsDraw) {
  SeededRandom a(7), b(7);
  EXPECT_EQ(a.nextInt(0), 0);
  EXPECT_EQ(a.nextInt(-3), 0);
  // Two discarded draws match the two calls on the other generator. If a bound below one returned
  // early without drawing, the next bits would differ.
  b.nextBits();
  b.nextBits();
  EXPECT_EQ(a.nextBits(), b.nextBits()) << "the sequence stays in step with the draws asked for";
}

TEST(SeededRandom, RealsBecomeSeeds) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Reals are rounded down, not towards zero, so -0.5 becomes -1. NaN gives 0, and values beyond
  // the 64-bit range stop at its ends, because converting them directly is undefined in C++. 2^62
  // is exactly representable and must come through unchanged.
  const struct {
    double value;
    std::int64_t seed;
  } cases[] = {
      {0.99999, 0},  {1234.5, 1234}, {-0.5, -1},       {9999.9999, 9999}, {std::nan(""), 0},
      {1e300, kMax}, {-1e300, kMin}, {INFINITY, kMax}, {-INFINITY, kMin}, {0x1.0p62, std::int64_t{1} << 62},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SeededRandom::seedFromReal(c.value), c.seed);
  }
}

}  // namespace
}  // namespace vokra::seeded_random_test

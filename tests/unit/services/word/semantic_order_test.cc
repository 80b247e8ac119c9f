// The semantic walk over hand-made and random signatures: the path it takes by size, its tie rules,
// determinism, and a 2-opt that never lengthens the tour.

#include <gtest/gtest.h>

#include <random>

#include "app/services/word/semantic_order.h"

namespace vokra::semantic {
namespace {

using Strings = std::vector<std::string>;

Signature withBits(std::initializer_list<int> bits) {
  Signature s{};
  for (int b : bits) s[static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(1u << (b % 8));
  return s;
}

Signature randomSignature(std::mt19937& rng) {
  Signature s;
  for (auto& b : s) b = static_cast<std::uint8_t>(rng());
  return s;
}

TspParams randomWords(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  TspParams p;
  for (std::size_t i = 0; i < n; ++i) p.signedWords.emplace_back("w" + std::to_string(i), randomSignature(rng));
  return p;
}

std::map<std::string, Signature> signaturesOf(const TspParams& p) {
  return {p.signedWords.begin(), p.signedWords.end()};
}

TEST(SemanticOrder, DistancesAndSketchReadBitsLeastSignificantFirst) {
  Signature zero{}, ones;
  ones.fill(0xFF);
  EXPECT_EQ(hammingDistance(zero, zero), 0);
  EXPECT_EQ(hammingDistance(zero, ones), 2048);
  const Signature first = withBits({kSketchPositions[0], kSketchPositions[33]});
  EXPECT_EQ(sketchWord(first.data(), 0), 1u);
  EXPECT_EQ(sketchWord(first.data(), 1), 2u);
  EXPECT_EQ(sketchWord(withBits({0}).data(), 0), 0u) << "bit 0 is not a sketch position";
  std::vector<std::uint8_t> stored(255, 1);
  EXPECT_FALSE(signatureOf(stored).has_value()) << "255 bytes are no signature";
  stored.resize(300, 7);
  ASSERT_TRUE(signatureOf(stored).has_value());
  EXPECT_EQ((*signatureOf(stored))[255], 7) << "only the first 256 bytes count";
}

TEST(SemanticOrder, UpToThreeWordsKeepTheWalkOrder) {
  for (std::size_t n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const TspParams p = randomWords(n, 7);
    const Strings walk = greedyTour(p);
    EXPECT_EQ(calcTsp(p), walk);
    Strings copy = walk;
    EXPECT_FALSE(optimize2Opt(copy, signaturesOf(p)));
    if (n) EXPECT_EQ(walk.front(), "w0") << "the tour starts with the first word read";
  }
}

// Start w0 (no bits); "near" differs in two sketch bits, "far" (read later) in two bits outside the
// sketch: equal exact distances. The exhaustive walk takes the earlier word, the sketch walk the one
// with the smaller sketch distance. Fillers lie far from all three.
TspParams tieCase(std::size_t total) {
  TspParams p;
  p.signedWords.emplace_back("w0", Signature{});
  p.signedWords.emplace_back("sketchFar", withBits({kSketchPositions[0], kSketchPositions[40]}));
  p.signedWords.emplace_back("sketchNear", withBits({0, 1}));
  std::mt19937 rng(3);
  for (std::size_t i = 3; i < total; ++i) p.signedWords.emplace_back("f" + std::to_string(i), randomSignature(rng));
  return p;
}

TEST(SemanticOrder, HundredWordsWalkExhaustivelyAndHundredOneBySketch) {
  struct Case {
    std::size_t n;
    const char* second;
  } cases[] = {{100, "sketchFar"}, {101, "sketchNear"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const Strings tour = greedyTour(tieCase(c.n));
    ASSERT_EQ(tour.size(), c.n);
    EXPECT_EQ(tour[1], c.second);
  }
}

TEST(SemanticOrder, TheTourIsDeterministicACompletePermutationAndNeverLongerThanTheGreedyOne) {
  for (std::size_t n : {4u, 60u, 100u, 101u, 400u}) {
    SCOPED_TRACE(n);
    const TspParams p = randomWords(n, static_cast<unsigned>(n));
    const Strings tour = calcTsp(p);
    EXPECT_EQ(calcTsp(p), tour);
    Strings sorted = tour, ids;
    for (const auto& [id, sig] : p.signedWords) ids.push_back(id);
    std::sort(sorted.begin(), sorted.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(sorted, ids);
    const auto sigs = signaturesOf(p);
    const Strings greedy = greedyTour(p);
    EXPECT_LE(tourLength(tour, sigs), tourLength(greedy, sigs));
    EXPECT_EQ(tour.front(), greedy.front());
    EXPECT_EQ(tour.back(), greedy.back()) << "the 2-opt never moves the ends";
  }
}

TEST(SemanticOrder, TwoOptUndoesACrossing) {
  // On a line a(0) b(1) c(2) d(3) e(4) bits: the tour a c b d e crosses; reversing "c b" shortens it.
  auto point = [](int k) {
    Signature s{};
    for (int b = 0; b < k * 10; ++b) s[static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(1u << (b % 8));
    return s;
  };
  std::map<std::string, Signature> sigs{{"a", point(0)}, {"b", point(1)}, {"c", point(2)}, {"d", point(3)}, {"e", point(4)}};
  Strings tour{"a", "c", "b", "d", "e"};
  EXPECT_TRUE(optimize2Opt(tour, sigs));
  EXPECT_EQ(tour, (Strings{"a", "b", "c", "d", "e"}));
}

TEST(SemanticOrder, PrecomputedSketchesStandInForComputedOnes) {
  TspParams p = tieCase(150);
  const Strings computed = calcTsp(p);
  std::vector<std::uint32_t> low, high;
  for (const auto& [id, sig] : p.signedWords) {
    low.push_back(sketchWord(sig.data(), 0));
    high.push_back(sketchWord(sig.data(), 1));
  }
  p.lowSketches = low;
  p.highSketches = high;
  EXPECT_EQ(calcTsp(p), computed);
}

}  // namespace
}  // namespace vokra::semantic

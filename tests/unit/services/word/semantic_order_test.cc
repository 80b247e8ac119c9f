// The semantic walk over hand-made and random signatures: the path it takes by size, its tie rules,
// determinism, and a 2-opt that never lengthens the tour.

#include <gtest/gtest.h>

#include <random>

#include "app/services/word/semantic_order.h"

namespace vokra::semantic {
namespace {

using Strings = std::vector<std::string>;

// Bit b lives in byte b / 8 under the mask 1 << (b % 8): bit 33 sets the value 2 in byte 4. The
// signature has to start zeroed because the bits are OR-ed in.
Signature withBits(std::initializer_list<int> bits) {
  Signature s{};
  for (int b : bits) s[static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(1u << (b % 8));
  return s;
}

// No initial value is needed since the loop writes every byte. The cast keeps the low 8 bits of
// each draw, and mt19937 yields the same sequence on every platform.
Signature randomSignature(std::mt19937& rng) {
  Signature s;
  for (auto& b : s) b = static_cast<std::uint8_t>(rng());
  return s;
}

// The same n and seed give the same words again. The ids w0, w1 and so on follow the reading
// order, which decides where the tour starts and how ties fall.
TspParams randomWords(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  TspParams p;
  for (std::size_t i = 0; i < n; ++i) p.signedWords.emplace_back("w" + std::to_string(i), randomSignature(rng));
  return p;
}

// The map is for lookup by id only; it sorts by id and so loses the reading order.
std::map<std::string, Signature> signaturesOf(const TspParams& p) {
  return {p.signedWords.begin(), p.signedWords.end()};
}

TEST(SemanticOrder, DistancesAndSketchReadBitsLeastSignificantFirst) {
  Signature zero{}, ones;
  ones.fill(0xFF);
  EXPECT_EQ(hammingDistance(zero, zero), 0);
  // 256 bytes of 8 bits each, so 2048 is the largest distance there is.
  EXPECT_EQ(hammingDistance(zero, ones), 2048);
  // Index 0 of the sketch positions is bit 0 of the first sketch word, value 1. Index 33 is bit 33
  // - 32 = 1 of the second word, value 2.
  const Signature first = withBits({kSketchPositions[0], kSketchPositions[33]});
  EXPECT_EQ(sketchWord(first.data(), 0), 1u);
  EXPECT_EQ(sketchWord(first.data(), 1), 2u);
  EXPECT_EQ(sketchWord(withBits({0}).data(), 0), 0u) << "bit 0 is not a sketch position";
  std::vector<std::uint8_t> stored(255, 1);
  EXPECT_FALSE(signatureOf(stored).has_value()) << "255 bytes are no signature";
  // The resize keeps the 255 ones and fills with 7 from index 255 on, so byte 255 is both the last
  // one of the signature and the first 7.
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
    // With three words or fewer there is nothing to reverse while both ends stay put, so the call
    // has to report no change.
    EXPECT_FALSE(optimize2Opt(copy, signaturesOf(p)));
    // The guard keeps front() away from the empty tour of n = 0.
    if (n) EXPECT_EQ(walk.front(), "w0") << "the tour starts with the first word read";
  }
}

// Start w0 (no bits); "near" differs in two sketch bits, "far" (read later) in two bits outside the
// sketch: equal exact distances. The exhaustive walk takes the earlier word, the sketch walk the one
// with the smaller sketch distance. Fillers lie far from all three.
TspParams tieCase(std::size_t total) {
  TspParams p;
  p.signedWords.emplace_back("w0", Signature{});
  // Both this word and the next are at exact distance 2 from w0, but their sketch distances are 2
  // and 0. The exhaustive walk therefore keeps this one as the first read, while the sketch walk
  // meets the other first.
  p.signedWords.emplace_back("sketchFar", withBits({kSketchPositions[0], kSketchPositions[40]}));
  p.signedWords.emplace_back("sketchNear", withBits({0, 1}));
  std::mt19937 rng(3);
  // Counting from 3 makes the three fixed words part of total, so that tieCase(100) has exactly
  // 100 words.
  for (std::size_t i = 3; i < total; ++i) p.signedWords.emplace_back("f" + std::to_string(i), randomSignature(rng));
  return p;
}

TEST(SemanticOrder, HundredWordsWalkExhaustivelyAndHundredOneBySketch) {
  struct Case {
    std::size_t n;
    const char* second;
  } cases[] = {{100, "sketchFar"}, {101, "sketchNear"}};
  // The two sizes sit on either side of the switch between the walks, and the second word of the
  // tour tells which one ran.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const Strings tour = greedyTour(tieCase(c.n));
    ASSERT_EQ(tour.size(), c.n);
    EXPECT_EQ(tour[1], c.second);
  }
}

TEST(SemanticOrder, TheTourIsDeterministicACompletePermutationAndNeverLongerThanTheGreedyOne) {
  // 4 is the smallest size at which the 2-opt can act; 100 and 101 lie on both sides of the change
  // of walk.
  for (std::size_t n : {4u, 60u, 100u, 101u, 400u}) {
    SCOPED_TRACE(n);
    const TspParams p = randomWords(n, static_cast<unsigned>(n));
    const Strings tour = calcTsp(p);
    EXPECT_EQ(calcTsp(p), tour);
    // Comparing sorted copies shows that no word is lost or visited twice, whatever the order of
    // the tour.
    Strings sorted = tour, ids;
    for (const auto& [id, sig] : p.signedWords) ids.push_back(id);
    std::sort(sorted.begin(), sorted.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(sorted, ids);
    const auto sigs = signaturesOf(p);
    const Strings greedy = greedyTour(p);
    // Equal lengths are allowed because the 2-opt may find nothing to improve.
    EXPECT_LE(tourLength(tour, sigs), tourLength(greedy, sigs));
    EXPECT_EQ(tour.front(), greedy.front());
    EXPECT_EQ(tour.back(), greedy.back()) << "the 2-opt never moves the ends";
  }
}

TEST(SemanticOrder, TwoOptUndoesACrossing) {
  // On a line a(0) b(1) c(2) d(3) e(4) bits: the tour a c b d e crosses; reversing "c b" shortens it.
  auto point = [](int k) {
    // The first k * 10 bits are set, so two points i and j are 10 * |i - j| apart. The crossing
    // tour is 20 + 10 + 20 + 10 = 60 long, the straight one 40.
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
  // 150 words are enough for the sketch walk; the exhaustive walk would say nothing about the
  // sketches.
  TspParams p = tieCase(150);
  const Strings computed = calcTsp(p);
  std::vector<std::uint32_t> low, high;
  // The sketches are matched to words by position, so they have to be collected in the order of
  // signedWords.
  for (const auto& [id, sig] : p.signedWords) {
    low.push_back(sketchWord(sig.data(), 0));
    high.push_back(sketchWord(sig.data(), 1));
  }
  p.lowSketches = low;
  p.highSketches = high;
  EXPECT_EQ(calcTsp(p), computed);
}

// The walk and the 2-opt written out plainly, one list insertion and one map lookup at a time: the
// walk must pick the very same words whatever its bookkeeping.
Strings plainSketchWalk(const TspParams& p) {
  const std::size_t n = p.signedWords.size();
  auto sketch = [&](std::size_t i) {
    const auto& sig = p.signedWords[i].second;
    return std::pair(p.lowSketches ? (*p.lowSketches)[i] : sketchWord(sig.data(), 0),
                     p.highSketches ? (*p.highSketches)[i] : sketchWord(sig.data(), 1));
  };
  std::vector<char> visited(n, 0);
  // Reads the first word unconditionally, so the caller must pass at least one.
  Strings tour{p.signedWords[0].first};
  visited[0] = 1;
  std::size_t current = 0;
  for (std::size_t step = 1; step < n; ++step) {
    // The nearest unvisited words by sketch distance, ascending, with at most kSketchCandidates
    // entries; the pairs hold the distance and the word's index.
    std::vector<std::pair<int, std::size_t>> list;
    const auto [cl, ch] = sketch(current);
    for (std::size_t j = 0; j < n; ++j) {
      if (visited[j]) continue;
      const auto [l, h] = sketch(j);
      const int sd = std::popcount(cl ^ l) + std::popcount(ch ^ h);
      // A full list also turns away a word that merely ties with its last entry, so among equals
      // the earlier read stays.
      if (list.size() == kSketchCandidates && sd >= list.back().first) continue;
      // Inserting behind all equal distances keeps ties in reading order.
      auto at = list.begin();
      while (at != list.end() && at->first <= sd) ++at;
      list.insert(at, {sd, j});
      if (list.size() > kSketchCandidates) list.pop_back();
    }
    std::size_t best = list.front().second;
    int bestDistance = 1 << 30;
    for (const auto& [sd, j] : list) {
      const int d = hammingDistance(p.signedWords[current].second, p.signedWords[j].second);
      // The strict comparison leaves a tie in exact distance with the earlier list entry: the
      // smaller sketch distance first, then the earlier read.
      if (d < bestDistance) bestDistance = d, best = j;
    }
    visited[best] = 1;
    tour.push_back(p.signedWords[best].first);
    current = best;
  }
  return tour;
}

void plainTwoOpt(Strings& tour, const std::map<std::string, Signature>& sigs) {
  const std::size_t n = tour.size();
  if (n <= 3) return;
  auto d = [&](const std::string& a, const std::string& b) { return hammingDistance(sigs.at(a), sigs.at(b)); };
  for (int pass = 0; pass < 3; ++pass) {
    bool changed = false;
    // Written as a sum because n - 4 would wrap around for a smaller unsigned n. The last i is n -
    // 4, which leaves room for k = n - 2 and its successor, the final word.
    for (std::size_t i = 0; i + 4 <= n; ++i) {
      // Limits a reversed stretch to 15 words. As k stops at n - 2 and the stretch starts at i +
      // 1, the first and last words never move.
      for (std::size_t k = i + 2; k <= std::min(i + 15, n - 2); ++k) {
        // Compares the two edges a reversal would create with the two it would remove. Being
        // strict, it shortens the tour with each reversal. The scan then goes on with the next k
        // on the changed tour, so the order of the loops affects the result.
        if (d(tour[i], tour[k]) + d(tour[i + 1], tour[k + 1]) < d(tour[i], tour[i + 1]) + d(tour[k], tour[k + 1])) {
          std::reverse(tour.begin() + static_cast<std::ptrdiff_t>(i + 1), tour.begin() + static_cast<std::ptrdiff_t>(k + 1));
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
}

// Signatures over a handful of bits, so that most sketch and exact distances tie.
TspParams crowdedWords(std::size_t n, unsigned seed, int bits) {
  std::mt19937 rng(seed);
  TspParams p;
  for (std::size_t i = 0; i < n; ++i) {
    Signature s{};
    for (int b = 0; b < bits; ++b) {
      if (rng() % 2) continue;
      // Odd b pick sketch positions and even b spread over the signature: b = 2 gives bit 62. With
      // bits = 6 there are at most 64 different signatures, and with 0 all are empty.
      const int at = b % 2 ? kSketchPositions[static_cast<std::size_t>(b % 64)] : b * 31 % 2048;
      s[static_cast<std::size_t>(at / 8)] |= static_cast<std::uint8_t>(1u << (at % 8));
    }
    p.signedWords.emplace_back("c" + std::to_string(i), s);
  }
  return p;
}

TEST(SemanticOrder, TheWalkAndTwoOptMatchTheirPlainForm) {
  // All sizes are above 100, because the plain walk mirrors only the sketch walk.
  struct Case {
    const char* name;
    TspParams params;
  } cases[] = {
      {"random, just past the exhaustive limit", randomWords(101, 11)},
      {"random, 700 words", randomWords(700, 12)},
      {"crowded: most distances tie", crowdedWords(600, 13, 12)},
      {"crowded: fewer distinct sketches than candidates", crowdedWords(400, 14, 6)},
      {"all alike", crowdedWords(250, 15, 0)},
      {"random with near words", tieCase(333)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Strings walk = plainSketchWalk(c.params);
    EXPECT_EQ(greedyTour(c.params), walk);
    Strings improved = walk;
    plainTwoOpt(improved, signaturesOf(c.params));
    EXPECT_EQ(calcTsp(c.params), improved);
    // Checks the 2-opt called directly with a map as well, from the same starting walk as calcTsp.
    Strings viaMap = walk;
    optimize2Opt(viaMap, signaturesOf(c.params));
    EXPECT_EQ(viaMap, improved);
  }
}

TEST(SemanticOrder, GivenSketchesRuleTheCandidatesEvenWhenTheyDisagreeWithTheSignatures) {
  TspParams p = randomWords(300, 21);
  std::mt19937 rng(5);
  std::vector<std::uint32_t> low, high;
  // The masks leave 8 possible bits in each half, so sketch distances are at most 16 and tie
  // often. The comma operator draws low before high, which keeps the sequence fixed.
  for (std::size_t i = 0; i < p.signedWords.size(); ++i) low.push_back(rng() & 0xF0F0u), high.push_back(rng() & 0x0F0Fu);
  p.lowSketches = low;
  p.highSketches = high;
  const Strings walk = plainSketchWalk(p);
  EXPECT_EQ(greedyTour(p), walk);
  TspParams computed = p;
  // Without this counter-check the test would also pass if the given sketches were ignored and
  // both walks happened to agree.
  computed.lowSketches.reset();
  computed.highSketches.reset();
  EXPECT_NE(greedyTour(computed), walk) << "the given sketches were not the ones used";
}

}  // namespace
}  // namespace vokra::semantic

#include "app/services/word/semantic_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace vokra::semantic {

const std::array<int, 64> kSketchPositions = {
    1897, 1105, 515,  511,  1852, 146,  1958, 252,  1630, 1420, 1327, 1868, 454,  1805, 892,  1428,
    1947, 35,   477,  855,  1067, 1219, 381,  1879, 211,  486,  718,  29,   404,  986,  787,  1312,
    1059, 1429, 937,  503,  1913, 1921, 589,  598,  969,  1071, 617,  440,  940,  1494, 18,   68,
    874,  1800, 1469, 783,  1863, 463,  972,  1514, 458,  1893, 1480, 1686, 1096, 561,  723,  1039};

namespace {

constexpr std::array<std::uint8_t, 256> kPopCount = [] {
  std::array<std::uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(v)));
  return t;
}();

constexpr std::size_t kSignatureWords = kSignatureBytes / 8;

// Signatures as rows of 64-bit words, for the walk and the 2-opt: a distance is 32 popcounts.
class SignatureTable {
 public:
  explicit SignatureTable(std::size_t rows) : _words(rows * kSignatureWords) {}
  void set(std::size_t row, const Signature& s) { std::memcpy(&_words[row * kSignatureWords], s.data(), kSignatureBytes); }
  int distance(std::size_t a, std::size_t b) const {
    const std::uint64_t* x = &_words[a * kSignatureWords];
    const std::uint64_t* y = &_words[b * kSignatureWords];
    int d = 0;
    for (std::size_t i = 0; i < kSignatureWords; ++i) d += std::popcount(x[i] ^ y[i]);
    return d;
  }

 private:
  std::vector<std::uint64_t> _words;
};

SignatureTable tableOf(const TspParams& p) {
  SignatureTable table(p.signedWords.size());
  for (std::size_t i = 0; i < p.signedWords.size(); ++i) table.set(i, p.signedWords[i].second);
  return table;
}

// The walk above the exhaustive limit, over indices of the signed words. At each step the candidates
// are the kSketchCandidates unvisited words that come first by (sketch distance, read order), and the
// next word is the first of them in that order at the smallest exact distance. A sketch distance is
// 0..64, so counting finds them without a sort: the smallest distance `cut` at which the count reaches
// the cap gives every word below it and the earliest ones at it.
std::vector<std::size_t> sketchWalk(const TspParams& p, const SignatureTable& table) {
  const std::size_t n = p.signedWords.size();
  // The unvisited words in read order with their sketches (low word, high word above it).
  std::vector<std::uint32_t> unvisited(n);
  std::vector<std::uint64_t> sketches(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& sig = p.signedWords[i].second;
    const std::uint64_t low = p.lowSketches ? (*p.lowSketches)[i] : sketchWord(sig.data(), 0);
    const std::uint64_t high = p.highSketches ? (*p.highSketches)[i] : sketchWord(sig.data(), 1);
    unvisited[i] = static_cast<std::uint32_t>(i);
    sketches[i] = low | high << 32;
  }
  std::vector<std::size_t> tour{0};
  tour.reserve(n);
  std::vector<std::uint8_t> near(n);
  std::size_t taken = 0;  // the index in `unvisited` of the word last appended, dropped by the next pass
  std::size_t m = n;
  while (m > 1) {
    const std::uint64_t here = sketches[taken];
    // One pass drops the word taken and counts the sketch distances of the others.
    std::array<std::size_t, 65> count{};
    std::size_t kept = 0;
    for (std::size_t k = 0; k < m; ++k) {
      if (k == taken) continue;
      unvisited[kept] = unvisited[k];
      sketches[kept] = sketches[k];
      const auto sd = static_cast<std::uint8_t>(std::popcount(here ^ sketches[k]));
      near[kept++] = sd;
      ++count[sd];
    }
    m = kept;
    std::size_t cut = 64, atCut = count[64];
    if (m > kSketchCandidates) {
      std::size_t below = 0;
      for (cut = 0; below + count[cut] < kSketchCandidates; ++cut) below += count[cut];
      atCut = kSketchCandidates - below;
    }
    std::size_t best = 0;
    int bestExact = std::numeric_limits<int>::max();
    std::uint8_t bestSketch = 65;
    for (std::size_t k = 0; k < m; ++k) {
      const std::uint8_t sd = near[k];
      if (sd > cut) continue;
      if (sd == cut) {
        if (atCut == 0) continue;
        --atCut;
      }
      const int d = table.distance(tour.back(), unvisited[k]);
      if (d < bestExact || (d == bestExact && sd < bestSketch)) {
        bestExact = d;
        bestSketch = sd;
        best = k;
      }
    }
    tour.push_back(unvisited[best]);
    taken = best;
  }
  return tour;
}

// Up to the exhaustive limit: the next word is the unvisited one at the smallest exact distance, the
// earliest in read order among equals.
std::vector<std::size_t> exhaustiveWalk(const TspParams& p, const SignatureTable& table) {
  const std::size_t n = p.signedWords.size();
  std::vector<char> visited(n, 0);
  std::vector<std::size_t> tour{0};
  visited[0] = 1;
  for (std::size_t step = 1; step < n; ++step) {
    std::size_t best = n;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t j = 0; j < n; ++j) {
      if (visited[j]) continue;
      const int d = table.distance(tour.back(), j);
      if (d < bestDistance) bestDistance = d, best = j;
    }
    visited[best] = 1;
    tour.push_back(best);
  }
  return tour;
}

std::vector<std::size_t> walk(const TspParams& p, const SignatureTable& table) {
  if (p.signedWords.empty()) return {};
  return p.signedWords.size() > kExhaustiveLimit ? sketchWalk(p, table) : exhaustiveWalk(p, table);
}

std::vector<std::string> idsOf(const TspParams& p, const std::vector<std::size_t>& tour) {
  std::vector<std::string> out;
  out.reserve(tour.size());
  for (std::size_t i : tour) out.push_back(p.signedWords[i].first);
  return out;
}

// The 2-opt over a tour of table rows.
bool improve(std::vector<std::size_t>& tour, const SignatureTable& table) {
  const std::size_t n = tour.size();
  if (n <= 3) return false;
  auto d = [&](std::size_t a, std::size_t b) { return table.distance(a, b); };
  bool changedAny = false;
  for (int pass = 0; pass < 3; ++pass) {
    bool changed = false;
    for (std::size_t i = 0; i + 4 <= n; ++i) {
      const std::size_t last = std::min(i + 15, n - 2);
      for (std::size_t k = i + 2; k <= last; ++k) {
        const std::size_t a = tour[i], b = tour[i + 1], c = tour[k], e = tour[k + 1];
        if (d(a, c) + d(b, e) < d(a, b) + d(c, e)) {
          std::reverse(tour.begin() + static_cast<std::ptrdiff_t>(i + 1), tour.begin() + static_cast<std::ptrdiff_t>(k + 1));
          changed = true;
        }
      }
    }
    changedAny = changedAny || changed;
    if (!changed) break;
  }
  return changedAny;
}

}  // namespace

std::optional<Signature> signatureOf(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kSignatureBytes) return std::nullopt;
  Signature s;
  std::copy_n(bytes.begin(), kSignatureBytes, s.begin());
  return s;
}

std::uint32_t sketchWord(const std::uint8_t* signature, int half) {
  std::uint32_t out = 0;
  for (int i = 0; i < 32; ++i) {
    const int bit = kSketchPositions[static_cast<std::size_t>(32 * half + i)];
    if ((signature[bit / 8] >> (bit % 8)) & 1u) out |= 1u << i;
  }
  return out;
}

int hammingDistance(const Signature& a, const Signature& b) { return hammingDistance(a.data(), b.data()); }

int hammingDistance(const std::uint8_t* a, const std::uint8_t* b) {
  int d = 0;
  for (std::size_t i = 0; i < kSignatureBytes; ++i) d += kPopCount[a[i] ^ b[i]];
  return d;
}

std::vector<std::string> greedyTour(const TspParams& params) { return idsOf(params, walk(params, tableOf(params))); }

std::vector<std::string> calcTsp(const TspParams& params) {
  const SignatureTable table = tableOf(params);
  auto tour = walk(params, table);
  improve(tour, table);
  return idsOf(params, tour);
}

bool optimize2Opt(std::vector<std::string>& tour, const std::map<std::string, Signature>& signatures) {
  // Row i of the table is the signature of the word at place i.
  SignatureTable table(tour.size());
  std::vector<std::size_t> rows(tour.size());
  for (std::size_t i = 0; i < tour.size(); ++i) table.set(i, signatures.at(tour[i])), rows[i] = i;
  if (!improve(rows, table)) return false;
  std::vector<std::string> out;
  out.reserve(tour.size());
  for (std::size_t r : rows) out.push_back(std::move(tour[r]));
  tour = std::move(out);
  return true;
}

std::int64_t tourLength(const std::vector<std::string>& tour, const std::map<std::string, Signature>& signatures) {
  std::int64_t total = 0;
  for (std::size_t i = 1; i < tour.size(); ++i) total += hammingDistance(signatures.at(tour[i - 1]), signatures.at(tour[i]));
  return total;
}

}  // namespace vokra::semantic

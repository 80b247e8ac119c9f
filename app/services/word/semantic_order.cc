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

// A signed word inside the walk: the signature as 64 words of 32 bits, for the bit-parallel count.
struct Node {
  const std::string* id;
  std::array<std::uint32_t, 64> words;
  std::uint32_t low, high;
};

int distance32(const Node& a, const Node& b) {
  int d = 0;
  for (std::size_t i = 0; i < 64; ++i) d += std::popcount(a.words[i] ^ b.words[i]);
  return d;
}

int sketchDistance(const Node& a, const Node& b) {
  return std::popcount(a.low ^ b.low) + std::popcount(a.high ^ b.high);
}

std::vector<std::string> sketchWalk(const TspParams& p) {
  const std::size_t n = p.signedWords.size();
  std::vector<Node> nodes(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& sig = p.signedWords[i].second;
    nodes[i].id = &p.signedWords[i].first;
    std::memcpy(nodes[i].words.data(), sig.data(), kSignatureBytes);
    nodes[i].low = p.lowSketches ? (*p.lowSketches)[i] : sketchWord(sig.data(), 0);
    nodes[i].high = p.highSketches ? (*p.highSketches)[i] : sketchWord(sig.data(), 1);
  }
  std::vector<char> visited(n, 0);
  std::vector<std::string> tour{*nodes[0].id};
  tour.reserve(n);
  visited[0] = 1;
  std::size_t current = 0;
  // Candidates sorted by sketch distance; equal distances keep read order.
  std::vector<std::pair<int, std::size_t>> candidates;
  candidates.reserve(kSketchCandidates + 1);
  for (std::size_t step = 1; step < n; ++step) {
    candidates.clear();
    for (std::size_t j = 0; j < n; ++j) {
      if (visited[j]) continue;
      const int sd = sketchDistance(nodes[current], nodes[j]);
      if (candidates.size() == kSketchCandidates && sd >= candidates.back().first) continue;
      auto at = std::upper_bound(candidates.begin(), candidates.end(), sd,
                                 [](int v, const std::pair<int, std::size_t>& c) { return v < c.first; });
      candidates.insert(at, {sd, j});
      if (candidates.size() > kSketchCandidates) candidates.pop_back();
    }
    if (candidates.empty()) break;
    std::size_t best = candidates.front().second;
    int bestDistance = std::numeric_limits<int>::max();
    for (const auto& [sd, j] : candidates) {
      const int d = distance32(nodes[current], nodes[j]);
      if (d < bestDistance) {
        bestDistance = d;
        best = j;
      }
    }
    visited[best] = 1;
    tour.push_back(*nodes[best].id);
    current = best;
  }
  return tour;
}

std::vector<std::string> exhaustiveWalk(const TspParams& p) {
  const std::size_t n = p.signedWords.size();
  std::vector<char> visited(n, 0);
  std::vector<std::string> tour{p.signedWords[0].first};
  visited[0] = 1;
  std::size_t current = 0;
  std::vector<std::pair<int, std::size_t>> pairs;
  for (std::size_t step = 1; step < n; ++step) {
    pairs.clear();
    for (std::size_t j = 0; j < n; ++j) {
      if (!visited[j]) pairs.emplace_back(hammingDistance(p.signedWords[current].second, p.signedWords[j].second), j);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    current = pairs.front().second;
    visited[current] = 1;
    tour.push_back(p.signedWords[current].first);
  }
  return tour;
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

std::vector<std::string> greedyTour(const TspParams& params) {
  if (params.signedWords.empty()) return {};
  return params.signedWords.size() > kExhaustiveLimit ? sketchWalk(params) : exhaustiveWalk(params);
}

std::vector<std::string> calcTsp(const TspParams& params) {
  auto tour = greedyTour(params);
  std::map<std::string, Signature> signatures;
  for (const auto& [id, sig] : params.signedWords) signatures.emplace(id, sig);
  optimize2Opt(tour, signatures);
  return tour;
}

bool optimize2Opt(std::vector<std::string>& tour, const std::map<std::string, Signature>& signatures) {
  const std::size_t n = tour.size();
  if (n <= 3) return false;
  auto d = [&](const std::string& a, const std::string& b) { return hammingDistance(signatures.at(a), signatures.at(b)); };
  bool changedAny = false;
  for (int pass = 0; pass < 3; ++pass) {
    bool changed = false;
    for (std::size_t i = 0; i + 4 <= n; ++i) {
      const std::size_t last = std::min(i + 15, n - 2);
      for (std::size_t k = i + 2; k <= last; ++k) {
        const auto &a = tour[i], &b = tour[i + 1], &c = tour[k], &e = tour[k + 1];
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

std::int64_t tourLength(const std::vector<std::string>& tour, const std::map<std::string, Signature>& signatures) {
  std::int64_t total = 0;
  for (std::size_t i = 1; i < tour.size(); ++i) total += hammingDistance(signatures.at(tour[i - 1]), signatures.at(tour[i]));
  return total;
}

}  // namespace vokra::semantic

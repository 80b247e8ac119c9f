#pragma once
// The semantic order of a set of words: a travelling-salesman tour over their 2048-bit signatures
// under the Hamming distance. A greedy nearest-neighbour walk (exhaustive up to kExhaustiveLimit
// signed words, above it narrowed by a 64-bit sketch to the kSketchCandidates closest words), then a
// windowed 2-opt. Pure values only: the walk runs on a worker thread over a copy of its input.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vokra::semantic {

constexpr std::size_t kSignatureBytes = 256;
constexpr std::size_t kExhaustiveLimit = 100;
constexpr std::size_t kSketchCandidates = 100;

using Signature = std::array<std::uint8_t, kSignatureBytes>;

// Bit b of a signature is bit (b mod 8) of byte (b div 8), least significant first. The sketch takes
// these 64 positions: the low word from the first 32, the high word from the last 32.
extern const std::array<int, 64> kSketchPositions;

// The first 256 bytes of a stored value; none for a shorter one (the word then has no signature).
std::optional<Signature> signatureOf(const std::vector<std::uint8_t>& bytes);
// Bit i of the result is the signature's bit at kSketchPositions[32 * half + i].
std::uint32_t sketchWord(const std::uint8_t* signature, int half);
int hammingDistance(const Signature& a, const Signature& b);
// The same over two rows of kSignatureBytes bytes each (a byte table, no alignment needed).
int hammingDistance(const std::uint8_t* a, const std::uint8_t* b);

struct TspParams {
  std::vector<std::pair<std::string, Signature>> signedWords;  // in read order
  std::map<std::string, std::string> spellings;                 // for the log lines only
  // Precomputed sketches, parallel to signedWords; computed here when absent.
  std::optional<std::vector<std::uint32_t>> lowSketches;
  std::optional<std::vector<std::uint32_t>> highSketches;
};

// The tour over the signed words, starting with the first of them.
std::vector<std::string> calcTsp(const TspParams& params);
// Improves a tour in place: at most 3 passes, each exchange looking at most 15 positions ahead; the
// first and last words never move. Returns whether anything changed.
bool optimize2Opt(std::vector<std::string>& tour, const std::map<std::string, Signature>& signatures);
// The greedy nearest-neighbour tour without the 2-opt (the yardstick of the improvement).
std::vector<std::string> greedyTour(const TspParams& params);
// The closed-free length of a tour: the sum of the distances of neighbours.
std::int64_t tourLength(const std::vector<std::string>& tour, const std::map<std::string, Signature>& signatures);

}  // namespace vokra::semantic

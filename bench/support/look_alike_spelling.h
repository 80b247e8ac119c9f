#pragma once
// Made-up spellings from a fixed sequence over a small alphabet, so that some differ by one letter:
// fixtures for the look-alike grouping.

#include <cstdint>
#include <string>

namespace vokra::bench {

// The i-th spelling of `minLength` to `minLength + lengths - 1` letters among the first `letters` of
// the alphabet; `seed` picks the sequence.
inline std::string lookAlikeSpelling(int i, std::uint32_t seed, int minLength, int lengths, int letters) {
  std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + seed;
  std::string s;
  const int length = minLength + static_cast<int>(x % static_cast<std::uint32_t>(lengths));
  for (int k = 0; k < length; ++k) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>('a' + (x >> 16) % static_cast<std::uint32_t>(letters));
  }
  return s;
}

}  // namespace vokra::bench

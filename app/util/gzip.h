#pragma once
// gzip compression of whole buffers (the prepopulated database, exports).

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

namespace vokra {

// zlib's deflate settings. The defaults pack smallest; an export that must be reproduced by other
// gzip tools names its own.
struct GzipSettings {
  enum class Strategy { standard, filtered, huffmanOnly, rle, fixed };
  int level = 9;        // 0 to 9
  int memoryLevel = 9;  // 1 to 9
  int windowBits = 15;  // 9 to 15
  Strategy strategy = Strategy::standard;
};

// One gzip member holding `data`. Throws std::runtime_error for settings zlib refuses.
std::string gzip(const std::string& data, const GzipSettings& settings = {});
// A stream that inflates to more than the cap it was given.
class GunzipTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes after the first member where the caller takes exactly one.
class GunzipTrailingData : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws std::runtime_error when the data is not a complete gzip stream, and GunzipTooLarge as soon as
// it inflates past `maxBytes`, having held no more than that. The result is allocated once, with
// `spareCapacity` bytes more for a reader that needs room past the end (a JSON parser's padding): at
// the size the stream declares, or, when that turns out short, at the size a second pass counts.
// Only the first member is inflated; with `oneMember` anything after it throws GunzipTrailingData.
std::string gunzip(const std::string& compressed, std::size_t spareCapacity = 0,
                   std::size_t maxBytes = std::numeric_limits<std::size_t>::max(), bool oneMember = false);

}  // namespace vokra

#pragma once
// gzip compression of whole buffers (the prepopulated database, exports).

#include <cstddef>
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
// Throws std::runtime_error when the data is not a complete gzip stream. The result is allocated once
// from the size the stream declares, with `spareCapacity` bytes more for a reader that needs room past
// the end (a JSON parser's padding).
std::string gunzip(const std::string& compressed, std::size_t spareCapacity = 0);

}  // namespace vokra

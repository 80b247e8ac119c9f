#pragma once
// gzip compression of whole buffers (the prepopulated database, exports).

#include <cstddef>
#include <string>

namespace vokra {

std::string gzip(const std::string& data);
// Throws std::runtime_error when the data is not a complete gzip stream. The result is allocated once
// from the size the stream declares, with `spareCapacity` bytes more for a reader that needs room past
// the end (a JSON parser's padding).
std::string gunzip(const std::string& compressed, std::size_t spareCapacity = 0);

}  // namespace vokra

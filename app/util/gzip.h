#pragma once
// gzip compression of whole buffers (the prepopulated database, exports).

#include <string>

namespace vokra {

std::string gzip(const std::string& data);
// Throws std::runtime_error when the data is not a complete gzip stream.
std::string gunzip(const std::string& compressed);

}  // namespace vokra

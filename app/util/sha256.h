#pragma once
// SHA-256 digests as published next to files: 64 lower-case hexadecimal digits.

#include <string>
#include <string_view>

namespace vokra {

std::string sha256Hex(std::string_view bytes);

}  // namespace vokra

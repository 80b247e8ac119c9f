#pragma once
// Base64 of the standard alphabet with padding.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vokra::base64 {

// The bytes of `text`, or nothing when it is not strict Base64: a length that is a multiple of 4,
// only the standard alphabet, at most two "=" and only at the end, and no stray bits in the last
// character before them.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace vokra::base64

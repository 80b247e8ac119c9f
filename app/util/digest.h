#pragma once
// Checksums of texts as lower-case hexadecimal digests (GLib's), for keys and orders that must not
// change between runs or machines.

#include <string>
#include <string_view>

namespace vokra {

// Of the bytes as given (UTF-8 for words; NULs included). SHA-256 is also what is published next to files.
std::string md5Hex(std::string_view text);
std::string sha256Hex(std::string_view text);

}  // namespace vokra

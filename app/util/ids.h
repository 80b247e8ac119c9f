#pragma once
// Record ids.

#include <string>

namespace vokra {

// A random version-4 UUID as 32 lower-case hexadecimal characters, no dashes.
std::string newUuid();

}  // namespace vokra

#pragma once
// A mono 8 kHz 8-bit PCM WAV file of exactly `bytes` bytes (at least 44) holding a soft square tone:
// a sound the players accept, of a size a test or benchmark chooses.

#include <cstdint>
#include <string>

namespace vokra::test {

inline std::string wavOfSize(std::size_t bytes) {
  const std::uint32_t data = bytes - 44;
  std::string w = "RIFF";
  auto u32 = [&](std::uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
  u32(36 + data);
  w += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(8000);
  u16(1);
  u16(8);
  w += "data";
  u32(data);
  for (std::uint32_t i = 0; i < data; ++i) w.push_back(static_cast<char>(128 + ((i / 4) % 2 ? 20 : -20)));
  return w;
}

}  // namespace vokra::test

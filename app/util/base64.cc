/*
 * Decodes strict Base64 through a table, built at compile time, that maps a byte to its six-bit
 * value or to kInvalid.
 */
#include "app/util/base64.h"

#include <array>

namespace vokra::base64 {

namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeTable() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr auto kTable = makeTable();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // The length is a nonzero multiple of 4 here, so reading the second-last character stays in
  // range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t body = text.size() - padding;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < body; ++i) {
    // A "=" before the counted padding is not in the alphabet, so it is refused here.
    const std::uint8_t v = kTable[static_cast<unsigned char>(text[i])];
    if (v == kInvalid) return std::nullopt;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      // Keeps just the bits not yet written: "QQ==" yields byte 65 and leaves 0, while "QR=="
      // leaves 1 and is refused.
      acc &= (1u << bits) - 1;
    }
  }
  // Bits left over must be zero: otherwise the text is not what any encoder writes.
  if (acc != 0) return std::nullopt;
  return out;
}

}  // namespace vokra::base64

#pragma once
// Whole numbers read from JSON values of either number kind.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace vokra {

// An integer as it is, a real truncated towards zero; none for any other kind and for a value outside
// the 64-bit range (or not a number), which no count can hold. `Json` is any nlohmann JSON type.
template <class Json>
std::optional<std::int64_t> truncatedInteger(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.template get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.template get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = std::trunc(v.template get<double>());
    if (!(d >= -9.2e18 && d <= 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace vokra

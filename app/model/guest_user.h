#pragma once
// The local guest account: nothing done as the guest is change-logged or synchronised.

#include <string_view>

namespace vokra {
inline constexpr std::string_view kGuestUserId = "guest";
}  // namespace vokra

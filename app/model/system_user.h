#pragma once
// The system account: it owns the published word books and content, and answers as the support desk.

#include <string_view>

namespace vokra {
inline constexpr std::string_view kSystemUserId = "15118";
}  // namespace vokra

#pragma once
// The grade names and colours every study control uses, in the light and the dark column.

#include <optional>
#include <string>

#include "app/model/enums.h"
#include "app/theme/app_theme.h"

namespace vokra {

inline Color kivoRatingColor(FsrsRating rating, bool dark) {
  switch (rating) {
    case FsrsRating::again: return Color(dark ? 0xFFFF7E6C : 0xFFD32F2F);
    case FsrsRating::hard: return Color(dark ? 0xFFFBBF24 : 0xFFD97706);
    case FsrsRating::good: return Color(dark ? 0xFF2CD88F : 0xFF18BA7C);
    case FsrsRating::easy: return Color(dark ? 0xFF38BDF8 : 0xFF0284C7);
  }
  return Color(0xFF000000);
}

// "忘记", "模糊", "良好", "轻松"; "未知" without a grade.
inline std::string kivoRatingName(std::optional<FsrsRating> rating) {
  if (!rating) return "未知";
  switch (*rating) {
    case FsrsRating::again: return "忘记";
    case FsrsRating::hard: return "模糊";
    case FsrsRating::good: return "良好";
    case FsrsRating::easy: return "轻松";
  }
  return "未知";
}

// "#RRGGBB" for Pango markup.
std::string kivoHex(Color colour);
// Text escaped for Pango markup.
std::string kivoEscape(const std::string& text);

}  // namespace vokra

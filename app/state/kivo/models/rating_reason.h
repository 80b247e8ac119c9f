#pragma once
// The grade words of the rating change dialog: each grade's label and colour by theme style, the
// grade the dialog checks, and a grade reason cut into plain runs and coloured grade labels.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/enums.h"
#include "app/model/theme_style.h"
#include "app/theme/app_theme.h"

namespace vokra::rating_reason {

inline constexpr FsrsRating kRows[] = {FsrsRating::again, FsrsRating::hard, FsrsRating::good, FsrsRating::easy};

// Twilight and midnight take the dark column, every other style the light one.
Color ratingColor(FsrsRating rating, AppThemeStyle style);

// The grade checked when the dialog opens: with an answer still to be stored the pending grade, else
// today's stored grade, each falling back to the other; none when neither exists.
std::optional<FsrsRating> currentGrade(bool hasUnsubmittedAnswer, std::optional<FsrsRating> lastFsrsRating,
                                       std::optional<FsrsRating> todayLatestRating);

// A run of the reason text: plain (no rating) or one grade label.
struct Span {
  std::string text;
  std::optional<FsrsRating> rating;
  bool operator==(const Span&) const = default;
};
// Every occurrence of "忘记", "模糊", "轻松" and "良好", left to right and without overlaps.
std::vector<Span> spans(std::string_view reason);

}  // namespace vokra::rating_reason

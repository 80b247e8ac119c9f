/*
 * Gives the rating dialog its colours, its preselected grade and its reason text cut into runs.
 * The runs from spans(), joined in order, give back the whole reason.
 */
#include "app/state/kivo/models/rating_reason.h"

namespace vokra::rating_reason {

Color ratingColor(FsrsRating rating, AppThemeStyle style) {
  const bool dark = style == AppThemeStyle::twilight || style == AppThemeStyle::midnight;
  switch (rating) {
    case FsrsRating::again:
      return Color(dark ? 0xFFFF7E6C : 0xFFD32F2F);
    case FsrsRating::hard:
      return Color(dark ? 0xFFFBBF24 : 0xFFD97706);
    case FsrsRating::good:
      return Color(dark ? 0xFF2CD88F : 0xFF18BA7C);
    case FsrsRating::easy:
      // Leaves the switch for the shared return below, so that a value outside the enum also gets
      // a colour.
      break;
  }
  return Color(dark ? 0xFF38BDF8 : 0xFF0284C7);
}

std::optional<FsrsRating> currentGrade(bool hasUnsubmittedAnswer, std::optional<FsrsRating> lastFsrsRating,
                                       std::optional<FsrsRating> todayLatestRating) {
  if (hasUnsubmittedAnswer) return lastFsrsRating ? lastFsrsRating : todayLatestRating;
  return todayLatestRating ? todayLatestRating : lastFsrsRating;
}

std::vector<Span> spans(std::string_view reason) {
  static constexpr std::pair<std::string_view, FsrsRating> kLabels[] = {
      {"忘记", FsrsRating::again}, {"模糊", FsrsRating::hard}, {"轻松", FsrsRating::easy}, {"良好", FsrsRating::good}};
  std::vector<Span> out;
  // Start of the text not yet put out; `at` scans ahead of it.
  std::size_t plainFrom = 0;
  std::size_t at = 0;
  while (at < reason.size()) {
    std::optional<std::pair<std::string_view, FsrsRating>> hit;
    for (const auto& label : kLabels)
      if (reason.substr(at, label.first.size()) == label.first) {
        hit = label;
        break;
      }
    if (!hit) {
      // Moves by one byte, which is enough in UTF-8: a label cannot match from the middle of
      // another character.
      ++at;
      continue;
    }
    // For "因为忘记" the label is found at byte 6, so bytes 0 to 5 go out as a plain run first.
    // Adjacent labels get no empty run between them.
    if (at > plainFrom) out.push_back({std::string(reason.substr(plainFrom, at - plainFrom)), std::nullopt});
    out.push_back({std::string(hit->first), hit->second});
    at += hit->first.size();
    plainFrom = at;
  }
  if (plainFrom < reason.size()) out.push_back({std::string(reason.substr(plainFrom)), std::nullopt});
  return out;
}

}  // namespace vokra::rating_reason

#pragma once
// The study guide's toolkit-free side: the card's text for a step, the highlight measured around the
// speak panel, where the card goes, and when the scrim repaints.

#include <optional>
#include <string>

#include "app/model/guide_rect.h"
#include "app/theme/app_theme.h"

namespace vokra {

namespace study_guide {

inline constexpr const char* kTitle = "你说，我来听";
inline constexpr const char* kFinishLabel = "开始学习";
inline constexpr double kHighlightPadding = 8;
inline constexpr double kHoleRadius = 18;
inline constexpr double kOutlineWidth = 1.2;
inline constexpr double kScrimOpacity = 0.66;
inline constexpr double kOutlineOpacity = 0.85;
inline constexpr double kCardSideMargin = 20;

// The body text for the step on screen ("List", an unknown step and none share one text).
std::string message(const std::optional<std::string>& step);

// The measured control's box grown by 8 px on every side.
GuideRect highlightAround(GuideRect target);

// Where the card stands in an area of height H: centred without a highlight; below a highlight whose
// centre lies in the upper 55 % (top = max(bottom + 16, topInset + 8)); else above it (its bottom
// 16 px above the highlight's top, given as the distance from the area's bottom).
struct CardPlacement {
  enum class Kind { centred, below, above } kind = Kind::centred;
  double top = 0;     // below
  double bottom = 0;  // above: distance from the area's bottom edge
};
CardPlacement placeCard(const std::optional<GuideRect>& highlight, double areaHeight, double topInset = 0);

// The scrim painter's inputs; it repaints when the highlight or either colour changed.
struct GuideScrimPainter {
  std::optional<GuideRect> highlight;
  Color scrim;
  Color outline;
  bool shouldRepaint(const GuideScrimPainter& old) const {
    return highlight != old.highlight || scrim != old.scrim || outline != old.outline;
  }
};

}  // namespace study_guide
}  // namespace vokra

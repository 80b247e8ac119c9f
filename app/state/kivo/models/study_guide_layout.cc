/*
 * Chooses the guide's text by step and computes the highlight box and the card's place from plain
 * numbers, without keeping state.
 */
#include "app/state/kivo/models/study_guide_layout.h"

#include <algorithm>

namespace vokra::study_guide {

std::string message(const std::optional<std::string>& step) {
  const std::string s = step.value_or("");
  if (s == "En2Ch") return "现在你只需要说出这个单词的中文意思，剩下的交给我——不用点选项，也不用打字。";
  if (s == "Ch2En") return "现在你只需要看着中文意思，说出对应的英文单词，剩下的交给我——不用点选项，也不用打字。";
  if (s == "EnSentence2Ch") return "现在你只需要按住下方「按住说话」，说出例句的中文意思，剩下的交给我。";
  if (s == "ChSentence2En") return "现在你只需要按住下方「按住说话」，说出例句的英文，剩下的交给我。";
  return "现在你只需要开口说出答案，剩下的交给我——不用点选项，也不用打字。";
}

GuideRect highlightAround(GuideRect t) {
  return {t.x - kHighlightPadding, t.y - kHighlightPadding, t.width + 2 * kHighlightPadding,
          t.height + 2 * kHighlightPadding};
}

CardPlacement placeCard(const std::optional<GuideRect>& highlight, double areaHeight, double topInset) {
  if (!highlight) return {};
  // In an area 800 high the limit is 440: a box at y 600 with its centre at 650 puts the card
  // above, its bottom 800 - 600 + 16 = 216 from the lower edge.
  if (highlight->centreY() < 0.55 * areaHeight)
    return {CardPlacement::Kind::below, std::max(highlight->bottom() + 16, topInset + 8), 0};
  return {CardPlacement::Kind::above, 0, areaHeight - highlight->y + 16};
}

}  // namespace vokra::study_guide

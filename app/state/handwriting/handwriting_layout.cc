/*
 * Picks the control buttons and works out their rectangles, which the canvas uses to tell a button
 * press from ink. Sizes come first from the compact and narrow cases, then the width is shared out
 * among the buttons and the row is centred.
 */
#include "app/state/handwriting/handwriting_layout.h"

#include <algorithm>

namespace vokra {

std::vector<HandwritingButton> HandwritingLayout::buttonsFor(const HandwritingBoardConfig& config) {
  std::vector<HandwritingButton> out{HandwritingButton::rewrite, HandwritingButton::undo};
  if (config.chineseDictation) out.push_back(HandwritingButton::submit);
  if (config.showCloseButton) out.push_back(HandwritingButton::close);
  if (config.hintAction) out.push_back(HandwritingButton::hint);
  return out;
}

HandwritingLayout HandwritingLayout::compute(double width, double height, bool compact,
                                             const std::vector<HandwritingButton>& buttons) {
  HandwritingLayout l;
  l.narrow = width < 500;
  l.buttonHeight = compact ? 30 : (l.narrow ? 56 : 65);
  l.bottomMargin = compact ? 0 : (l.narrow ? 10 : 16);
  // Centres the buttons in the bar: on a wide board 400 high, top is 400 - 65 - 13 = 322, leaving
  // 13 above and below in a bar of 91.
  const double top = compact ? height - l.buttonHeight : height - l.buttonHeight - (l.bottomMargin + 10) / 2;
  l.gap = compact ? 8 : 10;
  const double side = !compact && !l.narrow ? 12 : 8;
  const double n = static_cast<double>(buttons.size());
  if (n > 0) {
    // Outside compact, three buttons on a width of 400 would fit at 121.3 each; the clamp makes
    // that 110, the row 350 and its left edge 25.
    const double fit = (width - 2 * side - (n - 1) * l.gap) / n;
    l.buttonWidth = compact ? std::clamp(fit, 38.0, 46.0) : std::clamp(fit, 56.0, 110.0);
    l.rowWidth = n * l.buttonWidth + (n - 1) * l.gap;
  }
  l.barHeight = compact ? 0 : l.bottomMargin + l.buttonHeight + 10;
  l.guideInset = compact ? l.buttonHeight / 2 + l.bottomMargin : 0;
  const double left = width / 2 - l.rowWidth / 2;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    l.buttons.push_back({buttons[i], {left + static_cast<double>(i) * (l.buttonWidth + l.gap), top, l.buttonWidth,
                                      l.buttonHeight}});
  return l;
}

// Null in the gaps between buttons too, so ink can start there.
const HandwritingButtonSlot* HandwritingLayout::buttonAt(double x, double y) const {
  for (const auto& b : buttons)
    if (b.rect.contains(x, y)) return &b;
  return nullptr;
}

}  // namespace vokra

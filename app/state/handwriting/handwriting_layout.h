#pragma once
// Where the handwriting board puts its control buttons: one centred row along the bottom, sized by the
// board's width and whether it is compact.

#include <vector>

#include "app/state/handwriting/handwriting_board_inputs.h"

namespace vokra {

enum class HandwritingButton { rewrite, undo, submit, close, hint };

struct HandwritingRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

struct HandwritingButtonSlot {
  HandwritingButton button;
  HandwritingRect rect;
};

struct HandwritingLayout {
  bool narrow = false;
  double buttonHeight = 0;
  double bottomMargin = 0;
  double gap = 0;
  double buttonWidth = 0;
  double rowWidth = 0;
  double barHeight = 0;   // the frosted bar behind the buttons; 0 in compact layout
  double guideInset = 0;  // the strip the cell guides leave free at the bottom
  std::vector<HandwritingButtonSlot> buttons;

  // 重写 and 回退, 提交 in dictation, 关闭 when asked for, 提示 when there is a hint.
  static std::vector<HandwritingButton> buttonsFor(const HandwritingBoardConfig& config);
  static HandwritingLayout compute(double width, double height, bool compact, const std::vector<HandwritingButton>& buttons);
  // The button whose rectangle holds the point.
  const HandwritingButtonSlot* buttonAt(double x, double y) const;
};

}  // namespace vokra

#pragma once
// The row of the translate-sentence drill: the English sentence with the word marked (loaded on first
// draw when the word has none yet), and under it, on the current row or once answered, the answer box:
// open (the recognised translation, its score badge, "显示答案") or passed (the reference in green,
// "AI判定" or the score, "隐藏答案"). Holds no state; it only stores the first sentence it has to choose.

#include "app/page/word_list/modes/mode_items.h"

namespace vokra {

struct TranslateSentenceModeItem {
  static WordListItemLayout& build(const ModeRowInputs& in);
};

}  // namespace vokra

#pragma once
// The sentence step cards: "EnSentence2Ch" shows the first example sentence in English (the spelling
// alone in choose mode), "ChSentence2En" in Chinese (the word's compact meanings in choose mode); both
// with the sentence's sound and "看答案" / "隐藏答案继续练习", and the counterpart once answered.

#include <gtkmm.h>

#include "app/state/kivo/models/kivo_state.h"

namespace vokra {

class QuestionCardContext;

Gtk::Widget& buildEnSentenceStepCard(QuestionCardContext& context, const KivoState& state);
Gtk::Widget& buildChSentenceStepCard(QuestionCardContext& context, const KivoState& state);
// The word's meanings in a compact table (or its meaning text); null when there is nothing to show.
Gtk::Widget* buildChoiceMeanings(QuestionCardContext& context, const KivoState& state);

}  // namespace vokra

#pragma once
// The word step card ("En2Ch" and "List"): the spelling, the phonetic line with the accent badge and
// the word's sound, the meaning text in "List", and the first example sentence with its sound and its
// translation behind "显示翻译". Also the standalone phonetic and sentence lines that only "List" shows.

#include <gtkmm.h>

#include "app/state/kivo/models/kivo_state.h"

namespace vokra {

class QuestionCardContext;

Gtk::Widget& buildWordStepCard(QuestionCardContext& context, const KivoState& state);
// Null for steps other than "List" and without a learning word.
Gtk::Widget* buildStandalonePhoneticRow(QuestionCardContext& context, const KivoState& state);
// Null for steps other than "List", without a word or without sentences.
Gtk::Widget* buildStandaloneFirstSentenceRow(QuestionCardContext& context, const KivoState& state);

}  // namespace vokra

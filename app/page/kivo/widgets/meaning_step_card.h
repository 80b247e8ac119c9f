#pragma once
// The meaning step card ("Ch2En"): the word's meanings as a table of part of speech and meaning parts
// (with popularity dots when there are several parts), the example sentence with the word gapped,
// and, for an administrator, the word's pictures.

#include <gtkmm.h>

#include "app/state/kivo/models/kivo_state.h"

namespace vokra {

class QuestionCardContext;

Gtk::Widget& buildMeaningStepCard(QuestionCardContext& context, const KivoState& state);
// Null without a learning word or when no sentence holds a form of the word.
Gtk::Widget* buildClozeSentenceRow(QuestionCardContext& context, const KivoState& state);

}  // namespace vokra

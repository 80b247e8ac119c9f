#pragma once
// Colours a typed spelling in any entry letter by letter against the field's target: a letter that
// matches at its position in the correct colour, any other letter red, other characters in the
// entry's own colour. The study screen's correct colour is kStudyCorrect, the word lists'
// kWordListCorrect.

#include <gtkmm/entry.h>

#include "app/services/study/text_field_controller.h"
#include "app/theme/app_theme.h"

namespace vokra {

inline constexpr Color kSpellingWrong{0xFFF44336};
inline constexpr Color kStudyCorrect{0xFF18BA7C};
inline constexpr Color kWordListCorrect{0xFF0097A7};

// Colours the entry's text by the controller's marks; text the controller does not hold yet (a key
// just typed, before the controller heard of it) is marked against the controller's target too.
void colourSpelling(Gtk::Entry& entry, const SpellingFieldController& field, Color correct);

}  // namespace vokra

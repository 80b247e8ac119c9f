#pragma once
// The rows of the drill modes, each filling the two panes of the common card: ListModeItem (word and
// meaning), TypingModeItem (meaning, typed spelling), HideModeItem (one side hidden until toggled),
// HandwritingModeItem (the spelling written on the overlay, the pen button) and SpeakModeItem (the
// spoken answer, its hints and feedback). Rows hold no state: the page rebuilds one whenever its
// word's drill state changes; only the spelling fields redraw on their own as the text changes.

#include <gtkmm.h>

#include "app/page/word_list/widgets/word_list_item_layout.h"
#include "app/state/word_list/word_list_page_state.h"

namespace vokra {

// What a mode row is built from.
struct ModeRowInputs {
  WordRowInputs row;
  WordListPageState* page = nullptr;
  WordListStudyMode mode = WordListStudyMode::list;
  AppThemeConfig palette;
  Gtk::Widget* audioLevelBar = nullptr;  // the page's live level view, speak rows only
};

struct ListModeItem {
  static WordListItemLayout& build(const ModeRowInputs& in);
};
struct TypingModeItem {
  static WordListItemLayout& build(const ModeRowInputs& in);
};
struct HideModeItem {
  static WordListItemLayout& build(const ModeRowInputs& in);
};
struct HandwritingModeItem {
  static WordListItemLayout& build(const ModeRowInputs& in);
};
struct SpeakModeItem {
  static WordListItemLayout& build(const ModeRowInputs& in);
};

// The row of `in.mode`.
WordListItemLayout& buildModeRow(const ModeRowInputs& in);

// What a rebuild of a row depends on besides its current flag: the drill state the rows show.
std::string modeRowSignature(const WordWrapper& row);

}  // namespace vokra

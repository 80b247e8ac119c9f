#pragma once
// The add-word and edit-meaning dialogs of an editable word list, views over AddWordState and
// EditMeaningState on the shared dialog frame. Both reach the list only through its WordModifier.

#include <functional>
#include <memory>

#include "app/page/word_list/state/add_word_state.h"
#include "app/page/word_list/state/edit_meaning_state.h"

namespace vokra {

class AddWordDialog {
 public:
  // Opens "添加单词" over the dialog host; null without one. `onAdded` runs after the dialog closed.
  static std::shared_ptr<AddWordState> open(WordModifier& modifier, std::function<Task<void>()> onAdded,
                                            WordDialogDeps deps = WordDialogDeps::app());
};

class EditMeaningDialog {
 public:
  // Opens the meaning editor of the row's word; null without a host. `onSaved` runs after a save.
  static std::shared_ptr<EditMeaningState> open(std::shared_ptr<WordVo> word, WordModifier& modifier,
                                                std::function<void()> onSaved,
                                                WordDialogDeps deps = WordDialogDeps::app());
};

}  // namespace vokra

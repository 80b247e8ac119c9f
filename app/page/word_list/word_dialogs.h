#pragma once
// The add-word and edit-meaning dialogs of an editable word list, views over AddWordState and
// EditMeaningState on the shared dialog frame (both reach the list only through its WordModifier); and
// the word-list screen's batch confirmation and status filter.

#include <functional>
#include <memory>

#include "app/state/word_list/add_word_state.h"
#include "app/state/word_list/edit_meaning_state.h"
#include "app/state/word_list/word_list_page_state.h"

namespace vokra {

class AddWordDialog {
 public:
  // Opens "添加单词" over the dialog host; null without one. `onAdded` runs after the dialog closed.
  static std::shared_ptr<AddWordState> open(WordModifier& modifier, std::function<Task<void>()> onAdded,
                                            WordDialogDeps deps = WordDialogDeps::app(),
                                            std::function<void()> onClosed = {});
  // Opens it and completes when it has closed (at once without a host).
  static Task<void> show(WordModifier& modifier, std::function<Task<void>()> onAdded,
                         WordDialogDeps deps = WordDialogDeps::app());
};

class EditMeaningDialog {
 public:
  // Opens the meaning editor of the row's word; null without a host. `onSaved` runs after a save.
  static std::shared_ptr<EditMeaningState> open(std::shared_ptr<WordVo> word, WordModifier& modifier,
                                                std::function<void()> onSaved,
                                                WordDialogDeps deps = WordDialogDeps::app(),
                                                std::function<void()> onClosed = {});
  static Task<void> show(std::shared_ptr<WordVo> word, WordModifier& modifier, std::function<void()> onSaved,
                         WordDialogDeps deps = WordDialogDeps::app());
};

// True on the confirming button; "取消" or a tap beside the card gives false.
Task<bool> showBatchConfirmDialog(BatchConfirmation ask);

// "词表筛选": the filter chosen with "完成"; none on "取消" or a tap beside the card. Tapping a row
// toggles its status (the last one unticked gives all three); "全部" ticks all three, the dialog stays.
Task<std::optional<WordStatusFilter>> showStatusFilterDialog(WordStatusFilter current,
                                                             std::optional<WordStatusCounts> counts);

}  // namespace vokra

#pragma once
// The word management page's editors: the sentence editor "编辑例句" (shared with the dictionary's word
// tab), the meaning editor "编辑释义 - <spell>" and its book picker "选择目标词书".

#include <memory>
#include <optional>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "app/state/admin/word_management/meaning_edit_state.h"
#include "app/state/admin/word_management/sentence_edit_state.h"
#include "engine/async/task.h"

namespace vokra {

// Each completes when its dialog has closed.
Task<void> showSentenceEditDialog(std::shared_ptr<SentenceEditState> editor);
Task<void> showMeaningEditDialog(std::shared_ptr<MeaningEditState> editor);
// The chosen book; none for "取消" or a tap outside.
Task<std::optional<DictVo>> showDictPickerDialog(std::vector<DictVo> options, std::optional<DictVo> current);

}  // namespace vokra

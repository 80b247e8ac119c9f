#pragma once
// Selection and row actions of the word-list screen: a tap or long press on a row, the tiles a row
// uncovers when slid and what they start, the add-word and edit-meaning dialogs, selection mode with
// its confirmation, the status filter and the wrong-word switch with its counts. One per page, owned
// by WordListPageState; the rows' status changes themselves are the controller's.

#include <optional>
#include <vector>

#include "app/state/word_list/word_list_page_types.h"

namespace vokra {

class WordListPageState;

class WordListRowActions {
 public:
  explicit WordListRowActions(WordListPageState& page) : _page(page) {}
  WordListRowActions(const WordListRowActions&) = delete;
  WordListRowActions& operator=(const WordListRowActions&) = delete;

  void handleWordTap(const WordRow& row, int index);
  void handleWordLongPress(const WordRow& row);
  std::vector<RowActionTile> getSlidableActions(const WordRow& row, int index, bool isCurrent,
                                                LearningStatus learningStatus) const;
  void onRowAction(RowAction action, const WordRow& row, int index);
  void onMasterBtnPressed(const WordRow& row, int index);
  void onUnmasterBtnPressed(const WordRow& row, int index);
  void onDelBtnPressed(const WordRow& row, int index);
  Task<void> showEditMeaningDialog(WordRow row);

  bool showsAddWordButton() const;
  Task<void> showAddWordDialog();
  Task<void> refreshAfterAdd();

  void enterSelectionMode(const WordRow* row);
  void exitSelectionMode();
  Task<void> confirmBatchApply();

  Task<void> showStatusFilterDialog();
  Task<void> showAllStatuses();
  WordStatusFilter statusFilter() const;
  std::optional<WordStatusCounts> statusCounts() const;

  bool isWrongWordsList() const;
  WrongWordsTitle wrongWordsTitle() const;
  Task<void> switchWrongWordsMode(bool history);
  Task<void> loadWrongWordsCounts();

 private:
  void _openWordDetail(const WordRow& row);
  // Under the busy veil "正在筛选词表...": the controller's new filter, a failure as a toast.
  Task<void> applyStatusFilter(WordStatusFilter filter);
  // The page's start for the batch of `count` rows.
  static BatchConfirmation batchConfirmation(bool unmaster, std::size_t count);

  WordListPageState& _page;
};

}  // namespace vokra

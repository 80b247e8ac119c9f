#pragma once
// Selection mode of a word list: entering it (with a row picked, the selectable ids read beside),
// picking and unpicking rows, "全选" and clearing, leaving it, and the batch apply that masters or
// un-masters the picked words in one call and then takes the changed rows out where the list's rules
// say so. Works on the controller's `selection`. One per controller, owned by it.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/state/word_list/word_list_controller.h"

namespace vokra {

class WordListSelector {
 public:
  explicit WordListSelector(WordListController& c) : _c(c) {}
  WordListSelector(const WordListSelector&) = delete;
  WordListSelector& operator=(const WordListSelector&) = delete;

  void enterSelection(const WordRow* row);
  void toggleSelection(const WordRow& row);
  bool isWordSelected(const WordRow& row) const;
  Task<bool> selectAll();
  void clearSelection();
  void exitSelection();
  Task<std::int64_t> applySelection();

 private:
  Task<void> _loadSelectableWordIds();
  Task<void> _applyBatchResult(std::vector<std::string> ids, std::int64_t changedCount, bool mastered);
  // Takes the changed rows out of the window and the copies, the bookmark following the rows before it.
  Task<void> takeChangedRowsOut(const std::set<std::string>& changed, std::int64_t changedCount);
  void leaveSelection();

  WordListController& _c;
};

}  // namespace vokra

#pragma once
// One row's status or place changed by the learner: mastering, un-mastering or deleting it. Each waits
// 200 ms and then asks the source; by the time the answer comes another operation may have moved the
// rows, so the row is found again by its word id and the bookmark shift is taken from where it is
// now. The row then stays or leaves by the list's rules. One per controller, owned by it.

#include "app/state/word_list/word_list_controller.h"

namespace vokra {

class WordListRowEdits {
 public:
  explicit WordListRowEdits(WordListController& c) : _c(c) {}
  WordListRowEdits(const WordListRowEdits&) = delete;
  WordListRowEdits& operator=(const WordListRowEdits&) = delete;

  Task<void> masterWord(WordRow row, int index);
  Task<void> unmasterWord(WordRow row, int index);
  Task<void> deleteWord(WordRow row, int index);
  // A row shown as not mastered any more: the status, no progress, no stability.
  static void applyCancelledMasteryDisplay(WordWrapper& row, LearningStatus status);

 private:
  // Takes the row out of `words` and the copies, counts one less, moves the bookmark back when a row
  // before it went, and tops the window up below 30 rows. A row no longer loaded changes the total only.
  Task<void> takeRowOut(const WordRow& row);
  // Moves the bookmark back by one when the row taken out at `k` lay before it.
  Task<void> followBookMark(int k);
  int loadedIndexOf(const WordRow& row) const;
  bool studyStarted() const;

  WordListController& _c;
};

}  // namespace vokra

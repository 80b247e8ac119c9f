/*
 * Runs selection mode: entering it, ticking words by id, selecting everything and applying the
 * batch change. The state lives in the controller's selection object, so the fetches of selectable
 * ids check after their await that the mode is still on. The ticked ids may name words whose rows
 * are not loaded. applySelection asks the source, publishes one event and lets _applyBatchResult
 * update the rows, total and bookmark and end the mode.
 */
#include "app/state/word_list/word_list_selector.h"

#include "app/event/events.h"
#include "app/services/error_handler.h"
#include "app/state/word_list/word_list_row_edits.h"
#include "app/state/word_list/word_list_sorting.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

void WordListSelector::enterSelection(const WordRow* row) {
  auto& selection = _c.selection;
  if (selection.isSelectionMode) return;
  selection.isSelectionMode = true;
  selection.selectedWordIds.clear();
  if (row && *row && (*row)->word->id) selection.selectedWordIds.insert(*(*row)->word->id);
  _c.notifyListeners();
  // Fetched in the background so that the mode shows at once.
  engine::detach(_loadSelectableWordIds());
}

Task<void> WordListSelector::_loadSelectableWordIds() {
  auto keep = _c.shared_from_this();
  std::optional<std::vector<std::string>> ids;
  std::exception_ptr failure;
  try {
    ids = co_await _c._providers.words->getSelectableWordIds();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    appLogger().w("取全选词失败: " + engine::describeError(failure));
    ids.reset();
  }
  // Leaving the mode resets the list, and a late answer must not fill it again.
  if (_c._disposed || !_c.selection.isSelectionMode) co_return;
  _c.selection.selectableWordIds = std::move(ids);
  _c.notifyListeners();
}

void WordListSelector::toggleSelection(const WordRow& row) {
  // Ticks are kept by word id, so a row without one cannot be selected.
  if (!_c.selection.isSelectionMode || !row->word->id) return;
  auto& ids = _c.selection.selectedWordIds;
  if (ids.contains(*row->word->id))
    ids.erase(*row->word->id);
  else
    ids.insert(*row->word->id);
  _c.notifyListeners();
}

bool WordListSelector::isWordSelected(const WordRow& row) const {
  return row->word->id && _c.selection.selectedWordIds.contains(*row->word->id);
}

Task<bool> WordListSelector::selectAll() {
  auto keep = _c.shared_from_this();
  auto& selection = _c.selection;
  if (!selection.isSelectionMode) co_return false;
  if (!selection.selectableWordIds) {
    auto fetched = co_await _c._providers.words->getSelectableWordIds();
    if (!selection.isSelectionMode) co_return false;
    selection.selectableWordIds = std::move(fetched);
  }
  // No list means false and leaves the ticks alone; an empty list counts as success and clears
  // them.
  if (!selection.selectableWordIds) co_return false;
  selection.selectedWordIds.clear();
  for (const auto& id : *selection.selectableWordIds) selection.selectedWordIds.insert(id);
  _c.notifyListeners();
  co_return true;
}

void WordListSelector::clearSelection() {
  _c.selection.selectedWordIds.clear();
  _c.notifyListeners();
}

void WordListSelector::leaveSelection() {
  auto& selection = _c.selection;
  // Sends no notification; callers do so once their own changes are complete.
  selection.isSelectionMode = false;
  selection.isApplyingSelection = false;
  selection.selectedWordIds.clear();
  selection.selectableWordIds.reset();
}

void WordListSelector::exitSelection() {
  if (!_c.selection.isSelectionMode) return;
  leaveSelection();
  _c.notifyListeners();
}

Task<std::int64_t> WordListSelector::applySelection() {
  auto keep = _c.shared_from_this();
  auto& selection = _c.selection;
  if (selection.isApplyingSelection || selection.selectedWordIds.empty()) co_return 0;
  selection.isApplyingSelection = true;
  _c.notifyListeners();
  // A copy, because toggles during the await must not alter which words are sent and then updated
  // on screen.
  const std::vector<std::string> ids = selection.selectedWordIds.items();
  const bool unmaster = _c.batchActionIsUnmaster();
  const auto stop = [this] {
    _c.selection.isApplyingSelection = false;
    _c.notifyListeners();
  };
  std::int64_t count = 0;
  std::exception_ptr failure;
  try {
    count = unmaster ? co_await _c._providers.words->unmasterWords(ids) : co_await _c._providers.words->masterWords(ids);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    ErrorHandler::handleError(failure, engine::currentStackTrace(), "批量处理单词");
    stop();
    co_return 0;
  }
  // The source changed nothing, so the mode and the ticks stay as they were.
  if (count == 0) {
    stop();
    co_return 0;
  }
  // Sent without a word id, as one event stands for the whole batch.
  if (unmaster)
    EventBus::publishWordUnMastered({});
  else
    EventBus::publishWordMastered({});
  try {
    co_await _applyBatchResult(ids, count, !unmaster);
  } catch (...) {
    failure = std::current_exception();
  }
  // On success leaveSelection has cleared the flag already; this call also covers a throw before
  // that point.
  stop();
  if (failure) {
    ErrorHandler::handleError(failure, engine::currentStackTrace(), "批量处理单词");
    co_return 0;
  }
  co_return count;
}

Task<void> WordListSelector::_applyBatchResult(std::vector<std::string> ids, std::int64_t changedCount,
                                               bool mastered) {
  auto keep = _c.shared_from_this();
  const std::set<std::string> changed(ids.begin(), ids.end());
  const auto isChanged = [&](const WordRow& r) { return r->word->id && changed.count(*r->word->id) > 0; };
  for (const auto& row : _c._words) {
    if (!isChanged(row)) continue;
    if (mastered) {
      row->learningStatus = true;
      row->progress = row->progressMax.value_or(100);
    } else {
      WordListRowEdits::applyCancelledMasteryDisplay(*row, std::nullopt);
    }
  }
  auto& source = *_c._providers.words;
  const LearningStatus newStatus = mastered ? LearningStatus(true) : std::nullopt;
  if (source.removesWordOnStatusChange() || !source.isStatusVisible(newStatus))
    co_await takeChangedRowsOut(changed, changedCount);
  leaveSelection();
  co_await _c.refreshStatusCounts();
  // Measured after the await, when the rows may have moved. With base 30, 12 rows left and a total
  // of 80, 42 < 80 asks for more rows from 42; a negative total means unknown and also asks.
  const int loadedEnd = _c._baseIndex.value_or(0) + static_cast<int>(_c._words.size());
  if (static_cast<int>(_c._words.size()) < WordListController::kPageSize &&
      (_c._totalWordCount < 0 || loadedEnd < _c._totalWordCount))
    co_await _c.doQuery(false, loadedEnd, WordListController::kPageSize, false);
  _c.notifyListeners();
}

Task<void> WordListSelector::takeChangedRowsOut(const std::set<std::string>& changed, std::int64_t changedCount) {
  const auto isChanged = [&](const WordRow& r) { return r->word->id && changed.count(*r->word->id) > 0; };
  auto& words = _c._words;
  auto& bookMark = _c._bookMark;
  const int base = _c._baseIndex.value_or(0);
  int removedBefore = 0;
  bool bookMarkRowRemoved = false;
  // Positions are compared before the erase, while index i still equals the old place in the
  // window.
  if (bookMark) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (!isChanged(words[i])) continue;
      const auto at = base + static_cast<std::int64_t>(i);
      if (at < bookMark->position) ++removedBefore;
      if (at == bookMark->position) bookMarkRowRemoved = true;
    }
  }
  std::erase_if(words, isChanged);
  _c._sorting->removeFromMemorySnapshot(changed);
  // Lowered by the source's count, not by the rows erased here, since selected words may lie
  // outside the loaded window.
  _c._totalWordCount = std::max<std::int64_t>(0, _c._totalWordCount - changedCount);
  if (!bookMark || (removedBefore < 1 && !bookMarkRowRemoved)) co_return;
  BookMarkVo moved = *bookMark;
  // Example: base 30, bookmark 35, rows 31, 33 and 35 removed. Two lay before it, so it moves to
  // 33, index 3, and takes the spelling of the row that was at 36. If the new place is outside the
  // window, the old spelling is kept.
  moved.position = bookMark->position - removedBefore;
  const auto k = moved.position - base;
  if (k >= 0 && k < static_cast<std::int64_t>(words.size())) moved.spell = words[static_cast<std::size_t>(k)]->word->spell;
  bookMark = moved;
  co_await _c._providers.bookMark->saveBookMark(std::move(moved));
}

}  // namespace vokra

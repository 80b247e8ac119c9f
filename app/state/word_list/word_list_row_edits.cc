/*
 * Masters, un-masters or deletes one word: wait, ask the source, publish an event, update the row,
 * drop it from the window if the list no longer shows it, then notify listeners. A refusal by the
 * source ends the work before anything changes. takeRowOut does the removal for all three and
 * calls followBookMark, which relies on the row having been erased already.
 */
#include "app/state/word_list/word_list_row_edits.h"

#include "app/api/vo/learning_vo.h"
#include "app/event/events.h"
#include "app/state/word_list/word_list_filter_counts.h"
#include "app/state/word_list/word_list_sorting.h"
#include "app/util/completion.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

bool rowCarriesWordId(const WordRow& row, const std::string& id) { return row->word->id && *row->word->id == id; }

}  // namespace

bool WordListRowEdits::studyStarted() const { return _c._deps.todayStudyStarted && _c._deps.todayStudyStarted(); }

int WordListRowEdits::loadedIndexOf(const WordRow& row) const {
  const auto& words = _c._words;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == row) return static_cast<int>(i);
    // A reload may have replaced the row object, so an equal id counts as the same row; a row
    // without an id matches by identity alone.
    if (row->word->id && rowCarriesWordId(words[i], *row->word->id)) return static_cast<int>(i);
  }
  return -1;
}

void WordListRowEdits::applyCancelledMasteryDisplay(WordWrapper& row, LearningStatus status) {
  row.learningStatus = status;
  row.progress = 0;
  // The pointer form of any_cast gives null instead of throwing when the source holds another
  // type.
  if (auto* learning = std::any_cast<LearningWordVo>(&row.source)) learning->stability.reset();
}

Task<void> WordListRowEdits::takeRowOut(const WordRow& row) {
  const int k = loadedIndexOf(row);
  if (row->word->id) _c._sorting->removeFromMemorySnapshot({*row->word->id});
  if (_c._totalWordCount > 0) --_c._totalWordCount;
  if (k < 0) co_return;
  _c._words.erase(_c._words.begin() + k);
  const int base = _c._baseIndex.value_or(0);
  const int remaining = static_cast<int>(_c._words.size());
  co_await followBookMark(k);
  // With base 60 and 29 rows left, the next rows are asked from position 89.
  if (remaining < WordListController::kPageSize)
    co_await _c.doQuery(false, base + remaining, WordListController::kPageSize, false);
}

Task<void> WordListRowEdits::followBookMark(int k) {
  if (!_c._bookMark) co_return;
  const int base = _c._baseIndex.value_or(0);
  const int remaining = static_cast<int>(_c._words.size());
  const auto p = _c._bookMark->position;
  // Example after the erase: base 30, k 2, bookmark 35. As 32 < 35, it moves to 34, and its
  // spelling comes from index 35 - 30 - 1 = 4, where the marked row now lies.
  if (!(base + k < p && p <= base + remaining)) co_return;
  BookMarkVo moved = *_c._bookMark;
  moved.position = p - 1;
  moved.spell = _c._words[static_cast<std::size_t>(p - base - 1)]->word->spell;
  _c._bookMark = moved;
  co_await _c._providers.bookMark->saveBookMark(std::move(moved));
}

Task<void> WordListRowEdits::masterWord(WordRow row, int index) {
  auto keep = _c.shared_from_this();
  (void)index;  // the row is found again by its id
  co_await delayOn(*_c._deps.scheduler, WordListController::kRowActionDelay);
  // Held locally so that the later rules come from the source that did the change, even if the
  // provider is replaced during an await.
  auto source = _c._providers.words;
  if (!co_await source->masterWord(row)) co_return;
  EventBus::publishWordMastered({.wordId = row->word->id});
  const bool studyList = source->kind() == WordListSourceKind::batch || word_list_titles::keepsMasteredRow(_c._title);
  bool stays;
  // In a running study the study lists go by status visibility alone; elsewhere a source that
  // removes on status change drops the row first.
  if (studyStarted() && studyList)
    stays = source->isStatusVisible(true);
  else if (source->removesWordOnStatusChange())
    stays = false;
  else
    stays = source->isStatusVisible(true);
  row->learningStatus = true;
  row->progress = row->progressMax.value_or(100);
  if (!stays) co_await takeRowOut(row);
  _c.notifyListeners();
}

Task<void> WordListRowEdits::unmasterWord(WordRow row, int index) {
  auto keep = _c.shared_from_this();
  (void)index;
  co_await delayOn(*_c._deps.scheduler, WordListController::kRowActionDelay);
  auto source = _c._providers.words;
  if (!co_await source->unmasterWord(row)) co_return;
  EventBus::publishWordUnMastered({.wordId = row->word->id});
  // The resulting status is not assumed but asked of the source; without an id it is left empty.
  const LearningStatus status = row->word->id ? co_await source->getWordLearningStatus(*row->word->id) : std::nullopt;
  const bool leaves = source->removesWordOnStatusChange() || !source->isStatusVisible(status);
  applyCancelledMasteryDisplay(*row, status);
  if (leaves) co_await takeRowOut(row);
  _c.notifyListeners();
}

Task<void> WordListRowEdits::deleteWord(WordRow row, int index) {
  auto keep = _c.shared_from_this();
  appLogger().d("[Perf] deleteWord START: word=" + row->word->spell + ", index=" + std::to_string(index));
  co_await delayOn(*_c._deps.scheduler, WordListController::kRowActionDelay);
  auto source = _c._providers.words;
  if (!co_await source->deleteWord(row)) co_return;
  EventBus::publishWordDeletedFromWordList({.wordId = row->word->id.value_or("")});
  const bool studyList = source->kind() == WordListSourceKind::batch || word_list_titles::isStudyTitle(_c._title);
  // In a running study a deleted word stays in a study list and is shown as mastered, so the rows
  // and the total keep their places.
  if (studyStarted() && studyList) {
    row->learningStatus = true;
  } else {
    co_await takeRowOut(row);
    co_await _c.refreshStatusCounts();
  }
  _c.notifyListeners();
}

}  // namespace vokra

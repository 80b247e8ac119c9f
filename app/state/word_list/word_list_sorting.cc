/*
 * Works out the order of a word list and reopens the list when that order changes. Lists that
 * don't page in the database go through two in-memory copies: a snapshot in the source's own
 * order, read once, and a sorted copy made from it for one order at a time. Position lookups and
 * page reads use the sorted copy, so `ensureMemorySortedList` has to run before it is
 * dereferenced. `changeSortAlg` saves the order, finds the kept word's new place, saves that as
 * the bookmark and ends in the controller's `loadData`.
 */
#include "app/state/word_list/word_list_sorting.h"

#include <algorithm>
#include <map>

#include "app/util/text.h"

namespace vokra {

namespace {

// By lower-cased spelling; rows that compare equal keep their order, so "Apple" and "apple" stay side by side.
void sortBySpelling(std::vector<WordRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const WordRow& a, const WordRow& b) {
    return text::toLower(a->word->spell) < text::toLower(b->word->spell);
  });
}

}  // namespace

// The bookmark is asked first for a list held in memory; with no bookmark saved yet the source's
// own order is the fallback.
Task<WordSortAlg> WordListSorting::getCurrentSortAlg() {
  if (!_c.source().pagesInDatabase()) {
    if (const auto mark = co_await _c.bookMarks().getBookMark())
      co_return WordSortAlgExt::fromCode(mark->sortAlg.value_or(""));
  }
  co_return co_await _c.source().getSortAlg();
}

Task<std::vector<WordRow>> WordListSorting::getAllSortedWords() {
  auto keep = _c.shared_from_this();
  const WordSortAlg sort = co_await getCurrentSortAlg();
  if (_c.source().pagesInDatabase()) {
    auto all = co_await _c.source().getAPageOfWords(0, WordListController::kFullRead);
    // Of the orders a database source can have, alphabetical alone is sorted again here; other
    // orders keep the sequence the source returned.
    if (sort == WordSortAlg::alphabetical) sortBySpelling(all.rows);
    co_return std::move(all.rows);
  }
  co_await ensureMemorySortedList(sort);
  co_return _memorySortedList.value_or(std::vector<WordRow>{});
}

Task<void> WordListSorting::ensureMemorySortedList(WordSortAlg sort) {
  // A sorted copy made for another order is not reused, but the snapshot is, so switching orders
  // does not read the source again.
  if (_memorySortedList && _memorySortAlg == sort) co_return;
  if (!_memorySnapshot) {
    auto all = co_await _c.source().getAPageOfWords(0, WordListController::kFullRead);
    _memorySnapshot = std::move(all.rows);
  }
  // Worked on as a copy, because the snapshot may be trimmed or cleared while the semantic order
  // is awaited.
  const std::vector<WordRow> snapshot = *_memorySnapshot;
  std::vector<WordRow> sorted;
  if (snapshot.empty()) {
  } else if (sort == WordSortAlg::semantic) {
    std::vector<std::string> ids;
    std::map<std::string, WordRow> byId;
    for (const auto& row : snapshot) {
      // Only rows with an id can be ordered semantically. With ids 7, none and 9 and an answer of
      // 9, 7, the sorted copy holds two rows: 9, then 7.
      if (!row->word->id) continue;
      ids.push_back(*row->word->id);
      byId[*row->word->id] = row;  // a later row with the same id wins
    }
    for (const auto& id : co_await _c._deps.semanticOrder(std::move(ids))) {
      const auto it = byId.find(id);
      if (it != byId.end()) sorted.push_back(it->second);
    }
  } else if (sort == WordSortAlg::alphabetical) {
    sorted = snapshot;
    sortBySpelling(sorted);
  } else {
    sorted = snapshot;  // random and unit order are the source's own
  }
  // List and order are set together, since the early return above trusts the pair.
  _memorySortedList = std::move(sorted);
  _memorySortAlg = sort;
}

// Matches the spelling exactly, case included, although the alphabetical sort ignores case; the
// first match counts.
Task<int> WordListSorting::positionOnMiss(const std::string& spell, WordSortAlg sort) {
  if (_c.source().pagesInDatabase()) co_return co_await _c.source().getWordIndex(spell);
  co_await ensureMemorySortedList(sort);
  const auto& list = *_memorySortedList;
  const auto it = std::find_if(list.begin(), list.end(), [&](const WordRow& r) { return r->word->spell == spell; });
  co_return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Erasing keeps the remaining order, so the sorted copy still fits `_memorySortAlg`. Rows without
// an id stay.
void WordListSorting::removeFromMemorySnapshot(const std::set<std::string>& ids) {
  const auto drop = [&](std::optional<std::vector<WordRow>>& list) {
    if (!list) return;
    std::erase_if(*list, [&](const WordRow& r) { return r->word->id && ids.count(*r->word->id) > 0; });
  };
  drop(_memorySnapshot);
  drop(_memorySortedList);
}

void WordListSorting::clear() {
  _memorySnapshot.reset();
  _memorySortedList.reset();
  _memorySortAlg.reset();
}

// ---- a new order

std::string WordListSorting::wordToKeep() const {
  const auto& mark = _c._bookMark;
  if (mark && mark->spell && !mark->spell->empty()) return *mark->spell;
  if (!_c._words.empty()) return _c._words.front()->word->spell;
  return {};
}

Task<void> WordListSorting::saveOrderInBookMark(const std::string& code) {
  auto& bookMarks = _c.bookMarks();
  auto mark = co_await bookMarks.getBookMark();
  // An existing bookmark keeps its position and spelling; only the order is replaced.
  BookMarkVo again = mark.value_or(BookMarkVo{.bookMarkName = bookMarks.bookMarkName(), .position = 0, .spell = ""});
  again.sortAlg = code;
  co_await bookMarks.saveBookMark(again);
}

Task<void> WordListSorting::changeSortAlg(WordSortAlg alg) {
  auto keep = _c.shared_from_this();
  // Taken before the query result is cleared, because it may come from the first loaded row.
  const std::string spell = wordToKeep();
  if (spell.empty()) co_return;

  // While this is false, `jumpToBookMark` and `scrollToWord` do nothing; `loadData` sets it again.
  _c._dataLoaded = false;
  _c.clearQueryResult();
  co_await _c.source().saveSortAlg(alg);
  const std::string code = WordSortAlgExt::code(alg);
  const bool book = _c.source().kind() == WordListSourceKind::dict;
  if (!book) co_await saveOrderInBookMark(code);

  int position = -1;
  if (book) {
    position = co_await _c.source().getWordIndex(spell);
  } else {
    co_await ensureMemorySortedList(alg);
    const auto& sorted = *_memorySortedList;
    const auto it = std::find_if(sorted.begin(), sorted.end(), [&](const WordRow& row) { return row->word->spell == spell; });
    if (it != sorted.end()) position = static_cast<int>(it - sorted.begin());
  }
  // A book list may hide the word behind its status filter; elsewhere open at the top.
  if (position < 0) position = _c.source().hideStatusFilter() ? 0 : -1;

  // Must be saved before `loadData`, which reads the bookmark back: a position below 0 opens at
  // the top, any other opens the window around it.
  BookMarkVo mark{.bookMarkName = _c.bookMarks().bookMarkName(), .position = position, .spell = spell, .sortAlg = code};
  _c._bookMark = mark;
  co_await _c.bookMarks().saveBookMark(mark);
  co_await _c.loadData();
}

}  // namespace vokra

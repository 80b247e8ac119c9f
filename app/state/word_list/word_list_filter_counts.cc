/*
 * Holds a list's status filter and its counts by status, which serve the title and the check of
 * the opening window. Fetching counts is left to readStatusCounts alone; the other readers await
 * it or, through recount, let it run beside the rows. A new filter is stored before the bookmark
 * is placed again, and the reload comes last.
 */
#include "app/state/word_list/word_list_filter_counts.h"

#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

Task<void> WordListFilterCounts::readFilter() {
  _statusFilter = co_await _c.source().getStatusFilter();
  // Under "all" no count is shown and none places the opening window: the rows need not wait for them.
  if (_statusFilter.isAll())
    engine::detach(recount(_c.weak_from_this()));
  else
    co_await refreshStatusCounts();
}

bool WordListFilterCounts::startsPastTheFilteredRows(int start) const {
  if (start <= 0 || !_statusCounts) return false;
  std::int64_t kept = 0;
  for (const auto status : {WordLearningStatus::unlearned, WordLearningStatus::learning, WordLearningStatus::mastered})
    if (_statusFilter.contains(status)) kept += _statusCounts->of(status);
  // With 5 unlearned and 10 learning words kept by the filter, start 15 is past the end and start
  // 14 is not. Counts not yet read give false.
  return start >= kept;
}

Task<void> WordListFilterCounts::refreshStatusCounts() { co_await readStatusCounts(); }

Task<bool> WordListFilterCounts::readStatusCounts() {
  if (_c.source().hideStatusFilter()) co_return false;
  auto source = _c._providers.words;
  // Requests are numbered when sent. If request 2 is answered first, it is applied, and request 1
  // then fails the test 1 < 2 and is dropped.
  const std::uint64_t asked = ++_countsAsked;
  auto counts = co_await source->getStatusCounts();
  // Reads may end out of order: an answer older than the one kept is dropped.
  if (asked < _countsApplied) co_return false;
  _countsApplied = asked;
  _statusCounts = std::move(counts);
  co_return true;
}

Task<void> WordListFilterCounts::recount(std::weak_ptr<WordListController> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  bool kept = false;
  std::exception_ptr failure;
  try {
    kept = co_await self->_counts->readStatusCounts();
  } catch (...) {
    failure = std::current_exception();
  }
  // The counts read earlier stay in place after a failure.
  if (failure) appLogger().w("读取词表状态计数失败: " + engine::describeError(failure));
  if (kept) self->notifyListeners();
}

std::string WordListFilterCounts::titleCountLabel() const {
  const auto total = _c._totalWordCount;
  const std::string text = std::to_string(total);
  if (!_statusFilter.isAll() && _statusCounts) {
    const auto all = _statusCounts->total();
    // Twelve filtered words out of 80 read "12 / 80"; equal numbers show only one.
    if (all != total) return text + " / " + std::to_string(all);
  }
  return text;
}

Task<void> WordListFilterCounts::changeStatusFilter(WordStatusFilter filter) {
  auto keep = _c.shared_from_this();
  if (filter == _statusFilter) co_return;
  std::string spell;
  if (_c._bookMark && _c._bookMark->spell && !_c._bookMark->spell->empty())
    spell = *_c._bookMark->spell;
  else if (!_c._words.empty())
    spell = _c._words.front()->word->spell;
  _c._dataLoaded = false;
  _c.clearQueryResult();
  co_await _c._providers.words->saveStatusFilter(filter);
  _statusFilter = filter;
  if (_c._bookMark && !spell.empty()) {
    // Asked after the filter is stored, since the same word can stand elsewhere in the newly
    // filtered list.
    const int position = co_await _c._providers.words->getWordIndex(spell);
    BookMarkVo mark = *_c._bookMark;
    mark.position = position;
    mark.spell = spell;
    _c._bookMark = mark;
    co_await _c._providers.bookMark->saveBookMark(std::move(mark));
  }
  co_await _c.loadData();
}

}  // namespace vokra

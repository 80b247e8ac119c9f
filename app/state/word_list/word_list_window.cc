/*
 * Loads a word list as a sliding window of rows and keeps the bookmark in view. `loadData` reads
 * the filter and bookmark, guesses the window from the saved position, checks it by spelling and
 * reads another window if the word has moved. Queries go through `doQuery`, which lets one run at
 * a time, then `runQuery` and `loadAPageOfWords`, which fetches statuses and merges the rows.
 * `_baseIndex` is the list position of the first loaded row: row i of `_words` stands at
 * `_baseIndex + i`, and scrolling relies on that. Scrolls that depend on new rows wait for the
 * next frame.
 */
#include "app/state/word_list/word_list_window.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "app/services/audio/sound_addresses.h"
#include "app/services/error_handler.h"
#include "app/state/word_list/word_list_filter_counts.h"
#include "app/state/word_list/word_list_sorting.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace word_list_window_detail {

constexpr int kNearEdge = 10;  // a bookmark this close to a page's start also loads the page above
constexpr int kFarEdge = 20;   // and this far into it, the page below
constexpr double kBookMarkAlignment = 0.3;
constexpr double kAlignmentTolerance = 0.05;
constexpr double kInsertAlignment = 0.5;
constexpr double kScrollToEndAlignment = 0.3;

// A page never adds a row already loaded: rows are known by word id, else by spelling.
std::string keyOf(const WordRow& row) {
  // The prefixes keep an id and a spelling with the same text from being taken for one row.
  return row->word->id ? "id:" + *row->word->id : "spell:" + row->word->spell;
}

// Takes the provider and bookmark by value, so a detached save does not depend on the caller still
// being there.
Task<void> saveWithoutWaiting(std::shared_ptr<BookMarkProvider> provider, BookMarkVo mark) {
  co_await provider->saveBookMark(std::move(mark));
}

}  // namespace word_list_window_detail

namespace wwd = word_list_window_detail;

std::pair<int, int> WordListController::openingWindow(int p) {
  // With a page size of 50, for example, position 53 is 3 rows into its page and gives {0, 100};
  // 65 gives {50, 50}; 75 is 25 rows in and gives {50, 100}. Position 5 has no page above it and
  // gives {0, 50}.
  const int start = (p / kPageSize) * kPageSize;
  const int r = p - start;
  if (r < wwd::kNearEdge && start > 0) return {start - kPageSize, 2 * kPageSize};
  if (r > wwd::kFarEdge) return {start, 2 * kPageSize};
  return {start, kPageSize};
}

// ---- opening

Task<void> WordListWindow::loadData(std::function<void()> onBookMarkLoaded,
                                    std::function<void(const std::string&)> onLoaded) {
  auto keep = _c.shared_from_this();
  const auto started = std::chrono::steady_clock::now();
  // Read before the window is chosen, since `openAtBookMark` asks the counts whether its guess
  // lies past the filtered rows. The opening queries therefore skip the recount.
  co_await _c._counts->readFilter();
  _c._bookMark = co_await _c.bookMarks().getBookMark();
  if (onBookMarkLoaded) onBookMarkLoaded();
  const WordSortAlg fallbackSort =
      _c._bookMark ? WordSortAlgExt::fromCode(_c._bookMark->sortAlg.value_or("")) : co_await _c.getCurrentSortAlg();

  if (!_c._bookMark || _c._bookMark->position < 0)
    co_await openAtTop();
  else
    co_await openAtBookMark(fallbackSort);

  // Set only after the opening query; the jump to the bookmark queued for the next frame does
  // nothing without it.
  _c._dataLoaded = true;
  _c.notifyListeners();
  if (onLoaded) onLoaded("loadData");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  appLogger().d("WordListController.loadData: " + std::to_string(ms.count()) +
                " ms, baseIndex=" + std::to_string(_c._baseIndex.value_or(-1)));
}

Task<void> WordListWindow::openAtTop() {
  // Noted before the await. A bookmark that exists with a negative position also opens here, but
  // is not replaced.
  const bool hadNone = !_c._bookMark;
  _c._baseIndex = 0;
  _c._initialScrollIndex = 0;
  co_await openingQuery(0, WordListController::kPageSize);
  if (!_c._words.empty() && hadNone) {
    BookMarkVo mark{.bookMarkName = _c.bookMarks().bookMarkName(),
                    .position = 0,
                    .spell = _c._words.front()->word->spell,
                    .sortAlg = std::string(WordSortAlgExt::code(co_await _c.getCurrentSortAlg()))};
    _c._bookMark = mark;
    // The bookmark is already in memory, so opening the list does not wait for the save.
    engine::detach(wwd::saveWithoutWaiting(_c._providers.bookMark, std::move(mark)));
  }
}

Task<void> WordListWindow::openAtBookMark(WordSortAlg fallbackSort) {
  const BookMarkVo old = *_c._bookMark;
  const int p = static_cast<int>(old.position);
  const std::string spell = old.spell.value_or("");
  auto [start, count] = WordListController::openingWindow(p);
  // A predicted window past the rows the filter keeps cannot hold the bookmark: the word's row is
  // looked up first, and the first window read is the one around it.
  std::optional<int> lookedUp;
  if (_c._counts->startsPastTheFilteredRows(start)) {
    lookedUp = co_await _c._sorting->positionOnMiss(spell, fallbackSort);
    std::tie(start, count) = WordListController::openingWindow(std::max(*lookedUp, 0));
  }
  _c._baseIndex = start;
  // Scroll indexes count from the window's first row, so the window's start is taken off the list
  // position.
  _c._initialScrollIndex = std::max(lookedUp.value_or(p), 0) - start;
  co_await openingQuery(start, count);

  const int i = p - start;
  // The guess holds only if the row at the saved position still has the bookmarked spelling. After
  // an early lookup there was no guess to confirm, so `hit` is false and the looked-up position is
  // used.
  const bool hit =
      !lookedUp && i >= 0 && i < static_cast<int>(_c._words.size()) && _c._words[i]->word->spell == spell;
  const int a = co_await actualBookMarkPosition(hit, lookedUp, p, spell, fallbackSort);

  // The window around where the word really is, when that is another one.
  const auto [start2, count2] = WordListController::openingWindow(a);
  // With a page size of 50, a bookmark at 53 first reads {0, 100}. If the word now stands at 120,
  // the window is {100, 50}, so a second query runs and the scroll index becomes 20. The last
  // condition reads again when nothing was loaded although the list has words.
  if (start2 != start || count2 != count || (_c._words.empty() && _c._totalWordCount > 0)) {
    _c._baseIndex = start2;
    _c._initialScrollIndex = a - start2;
    co_await openingQuery(start2, count2);
  } else {
    _c._baseIndex = start;
    _c._initialScrollIndex = a - start;
  }
  if (_c._words.empty()) {
    _c._baseIndex = 0;
    _c._initialScrollIndex = 0;
  }
  // Kept in memory only: it is saved when the learner next moves the bookmark.
  const int k = a - _c._baseIndex.value_or(0);
  BookMarkVo corrected = old;
  corrected.position = a;
  // The spelling follows the row really at that position, which differs from the old one when the
  // word was not found and the position fell back to 0.
  if (k >= 0 && k < static_cast<int>(_c._words.size())) corrected.spell = _c._words[k]->word->spell;
  _c._bookMark = std::move(corrected);
  afterFrame([](WordListController& self) { self.jumpToBookMark(true); });
}

Task<int> WordListWindow::actualBookMarkPosition(bool hit, std::optional<int> lookedUp, int predicted,
                                                 const std::string& spell, WordSortAlg fallbackSort) {
  int a = predicted;
  if (!hit) {
    // A position already looked up is reused instead of asking a second time.
    a = lookedUp ? *lookedUp : co_await _c._sorting->positionOnMiss(spell, fallbackSort);
    appLogger().w("WordListController: 书签预测未命中或越界，回退查询 getWordIndex, spell: " + spell);
  }
  // With 80 words, 42 is kept, while -1 and 95 both become 0. When the total is zero or negative
  // the position is 0 as well.
  const auto total = _c._totalWordCount;
  if (total > 0) {
    if (a == -1) {
      appLogger().w("WordListController: 书签单词 " + spell + " 在当前词表中不存在，重置为 0");
      a = 0;
    } else if (a >= total) {
      appLogger().w("WordListController: 实际书签位置 " + std::to_string(a) + " 超过了总词数 " +
                    std::to_string(total) + "，重置为 0");
      a = 0;
    }
  } else {
    a = 0;
  }
  co_return std::max(a, 0);
}

// ---- queries

Task<void> WordListWindow::openingQuery(int fromIndex, int pageSize) {
  // `force` makes it wait its turn behind a running query instead of being dropped.
  return doQuery(Query{.reset = true, .fromIndex = fromIndex, .pageSize = pageSize, .force = true, .countsRead = true});
}

Task<void> WordListWindow::doQuery(Query q) {
  auto keep = _c.shared_from_this();
  if (_isQuerying) {
    // An ordinary paging request is dropped while a query runs; resets and forced queries wait.
    if (!q.reset && !q.force) co_return;
    // There is one waiting place, and the latest query takes it. If B and then C arrive while A
    // runs, only C is run, and the callers of B and C both resume after it.
    if (_pending)
      _pending->query = q;
    else
      _pending.emplace(PendingQuery{.query = q, .ran = {}});
    // Copied, because the draining loop moves `_pending` away before it completes the signal.
    const auto ran = _pending->ran;
    co_await ran.wait();
    co_return;
  }
  co_await runQuery(q);
  while (_pending && !_isQuerying) {
    // Taken out before it runs, so that a query arriving meanwhile gets a waiting place and a
    // signal of its own.
    auto next = std::move(*_pending);
    _pending.reset();
    co_await runQuery(next.query);
    next.ran.complete(true);
  }
}

Task<void> WordListWindow::runQuery(Query q) {
  const int from = std::max(q.fromIndex, 0);
  const auto base = _c._baseIndex;
  const auto total = _c._totalWordCount;
  // Up or down by the index asked for: the page above a window at the top asks for a negative one.
  const bool upward = !q.reset && base && q.fromIndex < *base;
  const bool downward = !q.reset && base && !upward;
  const auto now = AppClock::now();
  // The next checks end paging that has nothing to add. With the base at 50, 40 rows loaded and a
  // total of 90, a downward request stops because 50 + 40 reaches the total. A negative total
  // stops nothing.
  if (!q.reset && total >= 0 && from >= total) co_return;
  if (upward && *base <= 0) co_return;
  if (downward && total >= 0 && !_c._words.empty() && *base + static_cast<std::int64_t>(_c._words.size()) >= total)
    co_return;
  // Paging requests closer together than `kQueryGap` are dropped; resets and forced queries are
  // exempt.
  if (!q.force && !q.reset && _lastQueryTime &&
      now.millisecondsSinceEpoch() - _lastQueryTime->millisecondsSinceEpoch() < WordListController::kQueryGap.count())
    co_return;

  _isQuerying = true;
  _lastQueryTime = now;
  std::exception_ptr failure;
  try {
    if (q.reset) {
      _c.clearQueryResult();
      // The base equals the index about to be read, so `mergePage` appends the page instead of
      // treating it as rows from above.
      _c._baseIndex = from;
    }
    co_await loadAPageOfWords(from, q.pageSize, q.scrollToEnd);
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared on failure too, or later queries would wait for ever, and cleared before listeners are
  // told, so that they can start a query at once.
  _isQuerying = false;
  _c.notifyListeners();
  if (!_c._disposed) _c._queryDone.emit(q.reset);
  if (failure) std::rethrow_exception(failure);
  // A new window's counts follow its rows; the next query need not wait for them.
  if (q.reset && !q.countsRead) engine::detach(WordListFilterCounts::recount(_c.weak_from_this()));
}

Task<PagedResults<WordRow>> WordListWindow::readPage(int fromIndex, int pageSize) {
  const WordSortAlg sort = co_await _c.getCurrentSortAlg();
  PagedResults<WordRow> page;
  if (_c.source().pagesInDatabase()) {
    page = co_await _c.source().getAPageOfWords(fromIndex, pageSize);
  } else {
    co_await _c._sorting->ensureMemorySortedList(sort);
    const auto& list = *_c._sorting->memorySortedList();
    const auto n = static_cast<int>(list.size());
    // With 120 words, a page of 50 from 100 gives rows 100 to 119. A start at or past the end
    // gives no rows, but still the total.
    if (fromIndex < n) page.rows.assign(list.begin() + fromIndex, list.begin() + std::min(fromIndex + pageSize, n));
    page.total = n;
  }
  co_return page;
}

Task<void> WordListWindow::loadAPageOfWords(int fromIndex, int pageSize, bool scrollToEnd) {
  std::exception_ptr failure;
  try {
    PagedResults<WordRow> page = co_await readPage(fromIndex, pageSize);
    if (page.rows.empty()) {
      // An empty page still updates the total, which tells later paging where the list ends.
      _c._totalWordCount = page.total;
      _c.notifyListeners();
      co_return;
    }
    // Before the rows show, so that each is built once, with its status.
    co_await loadLearningStatuses(page.rows);
    mergePage(page, fromIndex, scrollToEnd);
    _c._totalWordCount = page.total;
    // Brings a word just added at the end into view.
    if (scrollToEnd)
      afterFrame([](WordListController& self) {
        if (self._view->isAttached() && !self._words.empty())
          self._view->animateTo(static_cast<int>(self._words.size()) - 1, wwd::kScrollToEndAlignment,
                                WordListController::kScrollAnimation);
      });
    _c.notifyListeners();
    _prefetchAudioForWords(page.rows);
  } catch (...) {
    failure = std::current_exception();
  }
  // Errors are reported here and not rethrown, so the query counts as done and `loadData` goes on
  // to finish.
  if (failure)
    ErrorHandler::handleError(failure, engine::currentStackTrace(), "加载单词失败", {.showToast = false});
}

void WordListWindow::mergePage(const PagedResults<WordRow>& page, int fromIndex, bool scrollToEnd) {
  auto& words = _c._words;
  std::unordered_set<std::string> loaded;
  for (const auto& w : words) loaded.insert(wwd::keyOf(w));
  std::vector<WordRow> fresh;
  const auto& progress = *_c._providers.progress;
  for (const auto& row : page.rows) {
    // Inserting while checking also drops a row that appears twice within the page itself.
    if (!loaded.insert(wwd::keyOf(row)).second) continue;
    row->progress = progress.getWordProgress(row->source);
    row->progressMax = progress.getWordProgressMax();
    fresh.push_back(row);
  }

  // Rows from the base onwards go to the end; a start below the base means the page belongs above
  // the window.
  if (!_c._baseIndex || fromIndex >= *_c._baseIndex) {
    words.insert(words.end(), fresh.begin(), fresh.end());
    return;
  }
  appLogger().d("向上加载数据: fromIndex=" + std::to_string(fromIndex) + ", baseIndex=" +
                std::to_string(*_c._baseIndex) + ", 当前words长度=" + std::to_string(words.size()));
  words.insert(words.begin(), fresh.begin(), fresh.end());
  const int inserted = static_cast<int>(fresh.size());
  // Moves by the rows really inserted, not by the page size. With the base at 100 and a page of 50
  // from 50 of which 3 were loaded already, 47 go in and the base becomes 53, so the old first
  // row, now at index 47, still counts as position 100.
  _c._baseIndex = std::max(0, *_c._baseIndex - inserted);
  // Keeps the row that was first in view.
  if (!scrollToEnd)
    afterFrame([inserted](WordListController& self) {
      if (self._view->isAttached())
        self._view->animateTo(inserted, wwd::kInsertAlignment, WordListController::kInsertAnimation);
    });
}

// ---- rows' statuses and sounds

Task<void> WordListWindow::loadLearningStatuses(const std::vector<WordRow>& rows) {
  // Asks once per word id, and only for rows without a loaded status.
  std::vector<std::string> ids;
  std::unordered_set<std::string> asked;
  for (const auto& row : rows)
    if (row->word->id && !row->loadedLearningStatus && asked.insert(*row->word->id).second)
      ids.push_back(*row->word->id);
  if (ids.empty()) co_return;
  auto source = _c._providers.words;
  std::map<std::string, LearningStatus> statuses;
  std::exception_ptr failure;
  try {
    statuses = co_await source->getWordsLearningStatus(std::move(ids));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The rows show without their statuses rather than not at all.
    appLogger().w("加载学习状态失败: " + engine::describeError(failure));
    co_return;
  }
  // Goes over the rows again, because several may share an id that was asked for once. A row with
  // no status in the answer is left as it was and can be asked for again later.
  for (const auto& row : rows) {
    if (!row->word->id) continue;
    const auto it = statuses.find(*row->word->id);
    if (it == statuses.end() || !it->second) continue;
    row->loadedLearningStatus = it->second;
    row->learningStatus = it->second;
  }
}

void WordListWindow::_prefetchAudioForWords(const std::vector<WordRow>& rows) {
  if (rows.empty()) return;
  // Prefetching is an extra: a standard exception is logged, and the rows already merged stay.
  try {
    std::vector<std::string> urls;
    urls.reserve(rows.size());
    for (const auto& row : rows) urls.push_back(SoundAddresses::getWordSoundUrl(row->word->spell, std::nullopt, row->word.get()));
    _c._deps.prefetchSounds(std::move(urls));
  } catch (const std::exception& e) {
    appLogger().w(std::string("预取音频失败: ") + e.what());
  }
}

// ---- scrolling

void WordListWindow::afterFrame(std::function<void(WordListController&)> fn) {
  // Holds the controller weakly, so a callback that fires after it is gone does nothing.
  _c._view->afterNextFrame([weak = _c.weak_from_this(), fn = std::move(fn)] {
    if (auto self = weak.lock()) fn(*self);
  });
}

int WordListWindow::getBookMarkUiPosition() const {
  if (!_c._bookMark) return -1;
  // With the base at 100, a bookmark at 120 gives 20 and one at 90 gives -1. The result can also
  // lie past the last loaded row, so callers compare it with the row count.
  const auto u = _c._bookMark->position - _c._baseIndex.value_or(0);
  return u < 0 ? -1 : static_cast<int>(u);
}

void WordListWindow::jumpToBookMark(bool force) {
  if (!_c._bookMark) return;
  const int u = getBookMarkUiPosition();
  const auto& words = _c._words;
  auto& view = *_c._view;
  if (u == -1 || u >= static_cast<int>(words.size())) return;
  if (!_c._dataLoaded || words.empty() || !view.isAttached()) return;
  // A short list, or one of the first three rows of the list, is aligned to the top; other rows
  // sit 0.3 down the view, with earlier rows showing above.
  const double alignment =
      (_c._totalWordCount <= 7 || (_c._baseIndex.value_or(0) == 0 && u <= 2)) ? 0.0 : wwd::kBookMarkAlignment;
  if (force) {
    view.jumpTo(u, alignment);
    // The opening position has served its purpose once the view has really jumped.
    _c._initialScrollIndex.reset();
    return;
  }
  // A row already close enough is left alone: at 0.27 against a wanted 0.3 the difference is
  // within 0.05 and nothing moves.
  for (const auto& row : view.visibleRows())
    if (row.index == u && std::abs(row.leadingEdge - alignment) <= wwd::kAlignmentTolerance) return;
  view.animateTo(u, alignment, WordListController::kScrollAnimation);
}

void WordListWindow::scrollToWord(int index) {
  const auto& words = _c._words;
  if (index < 0 || index >= static_cast<int>(words.size())) return;
  if (!_c._dataLoaded || words.empty() || _c._lastExtentAfter <= 1) return;
  // Puts the row two above the word at the top, so index 9 scrolls to 7, while 0 and 1 both scroll
  // to 0.
  const int target = std::max(0, index - 2);
  for (const auto& row : _c._view->visibleRows())
    if (row.index == target && std::abs(row.leadingEdge) <= wwd::kAlignmentTolerance) return;
  if (_c._view->isAttached()) _c._view->jumpTo(target, 0);
}

}  // namespace vokra

#include "app/state/word_list/word_list_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

#include "app/api/vo/learning_vo.h"
#include "app/db/tables/users.h"
#include "app/event/events.h"
#include "app/global.h"
#include "app/services/audio/sound_util.h"
#include "app/services/error_handler.h"
#include "app/services/util.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "app/util/completion.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace word_list_controller_detail {

constexpr int kNearEdge = 10;  // a bookmark this close to a page's start also loads the page above
constexpr int kFarEdge = 20;   // and this far into it, the page below
constexpr double kBookMarkAlignment = 0.3;
constexpr double kAlignmentTolerance = 0.05;
constexpr double kInsertAlignment = 0.5;
constexpr double kScrollToEndAlignment = 0.3;

// A page never adds a row already loaded: rows are known by word id, else by spelling.
std::string keyOf(const WordRow& row) {
  return row->word->id ? "id:" + *row->word->id : "spell:" + row->word->spell;
}

WordListController::Deps withDefaults(WordListController::Deps deps) {
  if (!deps.semanticOrder)
    deps.semanticOrder = [](std::vector<std::string> ids) {
      return WordBo::instance().getTspSortedWordIdsForList(std::move(ids));
    };
  if (!deps.prefetchSounds)
    deps.prefetchSounds = [](std::vector<std::string> urls) { SoundUtil::prefetchSounds(std::move(urls)); };
  if (!deps.scheduler) deps.scheduler = &Scheduler::mainLoop();
  if (!deps.todayStudyStarted)
    deps.todayStudyStarted = [] {
      const auto user = Global::getLoggedInUser();
      return user && user->todayStudyStarted;
    };
  return deps;
}

// By lower-cased spelling; rows that compare equal keep their order, so "Apple" and "apple" stay side by side.
void sortBySpelling(std::vector<WordRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const WordRow& a, const WordRow& b) {
    return text::toLower(a->word->spell) < text::toLower(b->word->spell);
  });
}

Task<void> saveWithoutWaiting(std::shared_ptr<BookMarkProvider> provider, BookMarkVo mark) {
  co_await provider->saveBookMark(std::move(mark));
}

}  // namespace word_list_controller_detail

namespace wld = word_list_controller_detail;

std::shared_ptr<WordListController> WordListController::create(WordListProviders providers,
                                                               std::shared_ptr<WordListView> view, Deps deps) {
  return std::shared_ptr<WordListController>(
      new WordListController(std::move(providers), std::move(view), wld::withDefaults(std::move(deps))));
}

WordListController::WordListController(WordListProviders providers, std::shared_ptr<WordListView> view, Deps deps)
    : _providers(std::move(providers)),
      _view(std::move(view)),
      _deps(std::move(deps)),
      _lastExtentAfter(std::numeric_limits<double>::infinity()) {}

std::pair<int, int> WordListController::openingWindow(int p) {
  const int start = (p / kPageSize) * kPageSize;
  const int r = p - start;
  if (r < wld::kNearEdge && start > 0) return {start - kPageSize, 2 * kPageSize};
  if (r > wld::kFarEdge) return {start, 2 * kPageSize};
  return {start, kPageSize};
}

// ---- opening

Task<void> WordListController::loadData(std::function<void()> onBookMarkLoaded,
                                        std::function<void(const std::string&)> onLoaded) {
  auto keep = shared_from_this();
  const auto started = std::chrono::steady_clock::now();
  _statusFilter = co_await source().getStatusFilter();
  // Under "all" no count is shown and none places the opening window: the rows need not wait for them.
  if (_statusFilter.isAll())
    engine::detach(recount(weak_from_this()));
  else
    co_await refreshStatusCounts();
  _bookMark = co_await bookMarks().getBookMark();
  if (onBookMarkLoaded) onBookMarkLoaded();
  const WordSortAlg fallbackSort =
      _bookMark ? WordSortAlgExt::fromCode(_bookMark->sortAlg.value_or("")) : co_await getCurrentSortAlg();

  if (!_bookMark || _bookMark->position < 0) {
    const bool hadNone = !_bookMark;
    _baseIndex = 0;
    _initialScrollIndex = 0;
    co_await openingQuery(0, kPageSize);
    if (!_words.empty() && hadNone) {
      BookMarkVo mark{.bookMarkName = bookMarks().bookMarkName(),
                      .position = 0,
                      .spell = _words.front()->word->spell,
                      .sortAlg = std::string(WordSortAlgExt::code(co_await getCurrentSortAlg()))};
      _bookMark = mark;
      engine::detach(wld::saveWithoutWaiting(_providers.bookMark, std::move(mark)));
    }
  } else {
    const BookMarkVo old = *_bookMark;
    const int p = static_cast<int>(old.position);
    const std::string spell = old.spell.value_or("");
    auto [start, count] = openingWindow(p);
    // A predicted window past the rows the filter keeps cannot hold the bookmark: the word's row is
    // looked up first, and the first window read is the one around it.
    std::optional<int> lookedUp;
    if (startsPastTheFilteredRows(start)) {
      lookedUp = co_await positionOnMiss(spell, fallbackSort);
      std::tie(start, count) = openingWindow(std::max(*lookedUp, 0));
    }
    _baseIndex = start;
    _initialScrollIndex = std::max(lookedUp.value_or(p), 0) - start;
    co_await openingQuery(start, count);

    const int i = p - start;
    const bool hit = !lookedUp && i >= 0 && i < static_cast<int>(_words.size()) && _words[i]->word->spell == spell;
    int a = p;
    if (!hit) {
      a = lookedUp ? *lookedUp : co_await positionOnMiss(spell, fallbackSort);
      appLogger().w("WordListController: 书签预测未命中或越界，回退查询 getWordIndex, spell: " + spell);
    }
    if (_totalWordCount > 0) {
      if (a == -1) {
        appLogger().w("WordListController: 书签单词 " + spell + " 在当前词表中不存在，重置为 0");
        a = 0;
      } else if (a >= _totalWordCount) {
        appLogger().w("WordListController: 实际书签位置 " + std::to_string(a) + " 超过了总词数 " +
                      std::to_string(_totalWordCount) + "，重置为 0");
        a = 0;
      }
    } else {
      a = 0;
    }
    a = std::max(a, 0);

    const auto [start2, count2] = openingWindow(a);
    if (start2 != start || count2 != count || (_words.empty() && _totalWordCount > 0)) {
      _baseIndex = start2;
      _initialScrollIndex = a - start2;
      co_await openingQuery(start2, count2);
    } else {
      _baseIndex = start;
      _initialScrollIndex = a - start;
    }
    if (_words.empty()) {
      _baseIndex = 0;
      _initialScrollIndex = 0;
    }
    // Kept in memory only: it is saved when the learner next moves the bookmark.
    const int k = a - _baseIndex.value_or(0);
    BookMarkVo corrected = old;
    corrected.position = a;
    if (k >= 0 && k < static_cast<int>(_words.size())) corrected.spell = _words[k]->word->spell;
    _bookMark = std::move(corrected);
    afterFrame([](WordListController& self) { self.jumpToBookMark(true); });
  }

  _dataLoaded = true;
  notifyListeners();
  if (onLoaded) onLoaded("loadData");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  appLogger().d("WordListController.loadData: " + std::to_string(ms.count()) +
                " ms, baseIndex=" + std::to_string(_baseIndex.value_or(-1)));
}

bool WordListController::startsPastTheFilteredRows(int start) const {
  if (start <= 0 || !_statusCounts) return false;
  std::int64_t kept = 0;
  for (const auto status : {WordLearningStatus::unlearned, WordLearningStatus::learning, WordLearningStatus::mastered})
    if (_statusFilter.contains(status)) kept += _statusCounts->of(status);
  return start >= kept;
}

Task<int> WordListController::positionOnMiss(const std::string& spell, WordSortAlg sort) {
  if (source().pagesInDatabase()) co_return co_await source().getWordIndex(spell);
  co_await _ensureMemorySortedList(sort);
  const auto& list = *_memorySortedList;
  const auto it = std::find_if(list.begin(), list.end(), [&](const WordRow& r) { return r->word->spell == spell; });
  co_return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// ---- queries

Task<void> WordListController::doQuery(bool reset, int fromIndex, int pageSize, bool scrollToEnd, bool force) {
  return doQuery(Query{.reset = reset, .fromIndex = fromIndex, .pageSize = pageSize, .scrollToEnd = scrollToEnd,
                       .force = force});
}

Task<void> WordListController::openingQuery(int fromIndex, int pageSize) {
  return doQuery(Query{.reset = true, .fromIndex = fromIndex, .pageSize = pageSize, .force = true, .countsRead = true});
}

Task<void> WordListController::doQuery(Query q) {
  auto keep = shared_from_this();
  if (_isQuerying) {
    if (!q.reset && !q.force) co_return;
    if (_pending)
      _pending->query = q;
    else
      _pending.emplace(PendingQuery{.query = q, .ran = {}});
    const auto ran = _pending->ran;
    co_await ran.wait();
    co_return;
  }
  co_await runQuery(q);
  while (_pending && !_isQuerying) {
    auto next = std::move(*_pending);
    _pending.reset();
    co_await runQuery(next.query);
    next.ran.complete(true);
  }
}

Task<void> WordListController::runQuery(Query q) {
  const int from = std::max(q.fromIndex, 0);
  // Up or down by the index asked for: the page above a window at the top asks for a negative one.
  const bool upward = !q.reset && _baseIndex && q.fromIndex < *_baseIndex;
  const bool downward = !q.reset && _baseIndex && !upward;
  const auto now = AppClock::now();
  if (!q.reset && _totalWordCount >= 0 && from >= _totalWordCount) co_return;
  if (upward && *_baseIndex <= 0) co_return;
  if (downward && _totalWordCount >= 0 && !_words.empty() &&
      *_baseIndex + static_cast<std::int64_t>(_words.size()) >= _totalWordCount)
    co_return;
  if (!q.force && !q.reset && _lastQueryTime &&
      now.millisecondsSinceEpoch() - _lastQueryTime->millisecondsSinceEpoch() < kQueryGap.count())
    co_return;

  _isQuerying = true;
  _lastQueryTime = now;
  std::exception_ptr failure;
  try {
    if (q.reset) {
      clearQueryResult();
      _baseIndex = from;
    }
    co_await loadAPageOfWords(from, q.pageSize, q.scrollToEnd);
  } catch (...) {
    failure = std::current_exception();
  }
  _isQuerying = false;
  notifyListeners();
  if (!_disposed) _queryDone.emit(q.reset);
  if (failure) std::rethrow_exception(failure);
  // A new window's counts follow its rows; the next query need not wait for them.
  if (q.reset && !q.countsRead) engine::detach(recount(weak_from_this()));
}

Task<void> WordListController::loadAPageOfWords(int fromIndex, int pageSize, bool scrollToEnd) {
  std::exception_ptr failure;
  try {
    const WordSortAlg sort = co_await getCurrentSortAlg();
    PagedResults<WordRow> page;
    if (source().pagesInDatabase()) {
      page = co_await source().getAPageOfWords(fromIndex, pageSize);
    } else {
      co_await _ensureMemorySortedList(sort);
      const auto& list = *_memorySortedList;
      const auto n = static_cast<int>(list.size());
      if (fromIndex < n)
        page.rows.assign(list.begin() + fromIndex, list.begin() + std::min(fromIndex + pageSize, n));
      page.total = n;
    }
    if (page.rows.empty()) {
      _totalWordCount = page.total;
      notifyListeners();
      co_return;
    }
    // Before the rows show, so that each is built once, with its status.
    co_await loadLearningStatuses(page.rows);

    std::unordered_set<std::string> loaded;
    for (const auto& w : _words) loaded.insert(wld::keyOf(w));
    std::vector<WordRow> fresh;
    const auto& progress = *_providers.progress;
    for (const auto& row : page.rows) {
      if (!loaded.insert(wld::keyOf(row)).second) continue;
      row->progress = progress.getWordProgress(row->source);
      row->progressMax = progress.getWordProgressMax();
      fresh.push_back(row);
    }

    if (!_baseIndex || fromIndex >= *_baseIndex) {
      _words.insert(_words.end(), fresh.begin(), fresh.end());
    } else {
      appLogger().d("向上加载数据: fromIndex=" + std::to_string(fromIndex) + ", baseIndex=" +
                    std::to_string(*_baseIndex) + ", 当前words长度=" + std::to_string(_words.size()));
      _words.insert(_words.begin(), fresh.begin(), fresh.end());
      const int inserted = static_cast<int>(fresh.size());
      _baseIndex = std::max(0, *_baseIndex - inserted);
      // Keeps the row that was first in view.
      if (!scrollToEnd)
        afterFrame([inserted](WordListController& self) {
          if (self._view->isAttached()) self._view->animateTo(inserted, wld::kInsertAlignment, kInsertAnimation);
        });
    }
    _totalWordCount = page.total;
    // Brings a word just added at the end into view.
    if (scrollToEnd)
      afterFrame([](WordListController& self) {
        if (self._view->isAttached() && !self._words.empty())
          self._view->animateTo(static_cast<int>(self._words.size()) - 1, wld::kScrollToEndAlignment, kScrollAnimation);
      });
    notifyListeners();
    _prefetchAudioForWords(page.rows);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    ErrorHandler::handleError(failure, engine::currentStackTrace(), "加载单词失败", {.showToast = false});
}

Task<void> WordListController::_ensureMemorySortedList(WordSortAlg sort) {
  if (_memorySortedList && _memorySortAlg == sort) co_return;
  if (!_memorySnapshot) {
    auto all = co_await source().getAPageOfWords(0, kFullRead);
    _memorySnapshot = std::move(all.rows);
  }
  const std::vector<WordRow> snapshot = *_memorySnapshot;
  std::vector<WordRow> sorted;
  if (snapshot.empty()) {
  } else if (sort == WordSortAlg::semantic) {
    std::vector<std::string> ids;
    std::map<std::string, WordRow> byId;
    for (const auto& row : snapshot) {
      if (!row->word->id) continue;
      ids.push_back(*row->word->id);
      byId[*row->word->id] = row;  // a later row with the same id wins
    }
    for (const auto& id : co_await _deps.semanticOrder(std::move(ids))) {
      const auto it = byId.find(id);
      if (it != byId.end()) sorted.push_back(it->second);
    }
  } else if (sort == WordSortAlg::alphabetical) {
    sorted = snapshot;
    wld::sortBySpelling(sorted);
  } else {
    sorted = snapshot;  // random and unit order are the source's own
  }
  _memorySortedList = std::move(sorted);
  _memorySortAlg = sort;
}

Task<WordSortAlg> WordListController::getCurrentSortAlg() {
  if (!source().pagesInDatabase()) {
    if (const auto mark = co_await bookMarks().getBookMark())
      co_return WordSortAlgExt::fromCode(mark->sortAlg.value_or(""));
  }
  co_return co_await source().getSortAlg();
}

Task<std::vector<WordRow>> WordListController::getAllSortedWords() {
  auto keep = shared_from_this();
  const WordSortAlg sort = co_await getCurrentSortAlg();
  if (source().pagesInDatabase()) {
    auto all = co_await source().getAPageOfWords(0, kFullRead);
    if (sort == WordSortAlg::alphabetical) wld::sortBySpelling(all.rows);
    co_return std::move(all.rows);
  }
  co_await _ensureMemorySortedList(sort);
  co_return _memorySortedList.value_or(std::vector<WordRow>{});
}

void WordListController::clearQueryResult() {
  _words.clear();
  _aiStory.reset();
  _memorySnapshot.reset();
  _memorySortedList.reset();
  _memorySortAlg.reset();
  notifyListeners();
}

Task<void> WordListController::refreshStatusCounts() { co_await readStatusCounts(); }

Task<bool> WordListController::readStatusCounts() {
  if (source().hideStatusFilter()) co_return false;
  auto source = _providers.words;
  const std::uint64_t asked = ++_countsAsked;
  auto counts = co_await source->getStatusCounts();
  // Reads may end out of order: an answer older than the one kept is dropped.
  if (asked < _countsApplied) co_return false;
  _countsApplied = asked;
  _statusCounts = std::move(counts);
  co_return true;
}

Task<void> WordListController::recount(std::weak_ptr<WordListController> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  bool kept = false;
  std::exception_ptr failure;
  try {
    kept = co_await self->readStatusCounts();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) appLogger().w("读取词表状态计数失败: " + engine::describeError(failure));
  if (kept) self->notifyListeners();
}

// ---- rows' statuses and sounds

Task<void> WordListController::loadLearningStatuses(const std::vector<WordRow>& rows) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> asked;
  for (const auto& row : rows)
    if (row->word->id && !row->loadedLearningStatus && asked.insert(*row->word->id).second)
      ids.push_back(*row->word->id);
  if (ids.empty()) co_return;
  auto source = _providers.words;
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
  for (const auto& row : rows) {
    if (!row->word->id) continue;
    const auto it = statuses.find(*row->word->id);
    if (it == statuses.end() || !it->second) continue;
    row->loadedLearningStatus = it->second;
    row->learningStatus = it->second;
  }
}

void WordListController::_prefetchAudioForWords(const std::vector<WordRow>& rows) {
  if (rows.empty()) return;
  try {
    std::vector<std::string> urls;
    urls.reserve(rows.size());
    for (const auto& row : rows) urls.push_back(Util::getWordSoundUrl(row->word->spell, std::nullopt, row->word.get()));
    _deps.prefetchSounds(std::move(urls));
  } catch (const std::exception& e) {
    appLogger().w(std::string("预取音频失败: ") + e.what());
  }
}

// ---- scrolling

void WordListController::afterFrame(std::function<void(WordListController&)> fn) {
  _view->afterNextFrame([weak = weak_from_this(), fn = std::move(fn)] {
    if (auto self = weak.lock()) fn(*self);
  });
}

int WordListController::getBookMarkUiPosition() const {
  if (!_bookMark) return -1;
  const auto u = _bookMark->position - _baseIndex.value_or(0);
  return u < 0 ? -1 : static_cast<int>(u);
}

void WordListController::jumpToBookMark(bool force) {
  if (!_bookMark) return;
  const int u = getBookMarkUiPosition();
  if (u == -1 || u >= static_cast<int>(_words.size())) return;
  if (!_dataLoaded || _words.empty() || !_view->isAttached()) return;
  const double alignment =
      (_totalWordCount <= 7 || (_baseIndex.value_or(0) == 0 && u <= 2)) ? 0.0 : wld::kBookMarkAlignment;
  if (force) {
    _view->jumpTo(u, alignment);
    _initialScrollIndex.reset();
    return;
  }
  for (const auto& row : _view->visibleRows())
    if (row.index == u && std::abs(row.leadingEdge - alignment) <= wld::kAlignmentTolerance) return;
  _view->animateTo(u, alignment, kScrollAnimation);
}

void WordListController::scrollToWord(int index) {
  if (index < 0 || index >= static_cast<int>(_words.size())) return;
  if (!_dataLoaded || _words.empty() || _lastExtentAfter <= 1) return;
  const int target = std::max(0, index - 2);
  for (const auto& row : _view->visibleRows())
    if (row.index == target && std::abs(row.leadingEdge) <= wld::kAlignmentTolerance) return;
  if (_view->isAttached()) _view->jumpTo(target, 0);
}

std::string WordListController::titleCountLabel() const {
  const std::string total = std::to_string(_totalWordCount);
  if (!_statusFilter.isAll() && _statusCounts) {
    const auto all = _statusCounts->total();
    if (all != _totalWordCount) return total + " / " + std::to_string(all);
  }
  return total;
}

// ---- lifecycle

void WordListController::notifyListeners() {
  if (!_disposed) _changed.emit();
}

void WordListController::dispose() {
  _disposed = true;
  _changed = engine::Signal<>();
}


// ==== Rows changed by the learner: mastering, un-mastering and deleting one row, selection mode with
// its batch apply, and applying a status filter.
//
// A row operation waits 200 ms and then asks the source; by the time the answer comes another
// operation may have moved the rows, so the row is found again by its word id and the bookmark shift
// is taken from where it is now.


namespace word_list_titles {

bool isWrongWords(const std::string& title) { return title == kTodayWrong || title == kHistoryWrong; }

bool isStudyTitle(const std::string& title) {
  return title == "学习中" || title == "单词列表" || title == "今日新词" || title == "今日旧词" || title == "今日单词";
}

bool keepsMasteredRow(const std::string& title) { return isStudyTitle(title) || isWrongWords(title); }

}  // namespace word_list_titles

namespace {

bool rowCarriesWordId(const WordRow& row, const std::string& id) { return row->word->id && *row->word->id == id; }

}  // namespace

bool WordListController::studyStarted() const { return _deps.todayStudyStarted && _deps.todayStudyStarted(); }

int WordListController::loadedIndexOf(const WordRow& row) const {
  for (std::size_t i = 0; i < _words.size(); ++i) {
    if (_words[i] == row) return static_cast<int>(i);
    if (row->word->id && rowCarriesWordId(_words[i], *row->word->id)) return static_cast<int>(i);
  }
  return -1;
}

void WordListController::_removeFromMemorySnapshot(const std::set<std::string>& ids) {
  const auto drop = [&](std::optional<std::vector<WordRow>>& list) {
    if (!list) return;
    std::erase_if(*list, [&](const WordRow& r) { return r->word->id && ids.count(*r->word->id) > 0; });
  };
  drop(_memorySnapshot);
  drop(_memorySortedList);
}

void WordListController::_applyCancelledMasteryDisplay(WordWrapper& row, LearningStatus status) {
  row.learningStatus = status;
  row.progress = 0;
  if (auto* learning = std::any_cast<LearningWordVo>(&row.source)) learning->stability.reset();
}

Task<void> WordListController::takeRowOut(const WordRow& row) {
  const int k = loadedIndexOf(row);
  if (row->word->id) _removeFromMemorySnapshot({*row->word->id});
  if (_totalWordCount > 0) --_totalWordCount;
  if (k < 0) co_return;
  _words.erase(_words.begin() + k);
  const int base = _baseIndex.value_or(0);
  const int remaining = static_cast<int>(_words.size());
  if (_bookMark) {
    const auto p = _bookMark->position;
    if (base + k < p && p <= base + remaining) {
      BookMarkVo moved = *_bookMark;
      moved.position = p - 1;
      moved.spell = _words[static_cast<std::size_t>(p - base - 1)]->word->spell;
      _bookMark = moved;
      co_await _providers.bookMark->saveBookMark(std::move(moved));
    }
  }
  if (remaining < kPageSize) co_await doQuery(false, base + remaining, kPageSize, false);
}

Task<void> WordListController::masterWord(WordRow row, int index) {
  auto keep = shared_from_this();
  (void)index;  // the row is found again by its id
  co_await delayOn(*_deps.scheduler, kRowActionDelay);
  auto source = _providers.words;
  if (!co_await source->masterWord(row)) co_return;
  EventBus::publishWordMastered({.wordId = row->word->id});
  const bool studyList = source->kind() == WordListSourceKind::batch || word_list_titles::keepsMasteredRow(_title);
  bool stays;
  if (studyStarted() && studyList)
    stays = source->isStatusVisible(true);
  else if (source->removesWordOnStatusChange())
    stays = false;
  else
    stays = source->isStatusVisible(true);
  row->learningStatus = true;
  row->progress = row->progressMax.value_or(100);
  if (!stays) co_await takeRowOut(row);
  notifyListeners();
}

Task<void> WordListController::unmasterWord(WordRow row, int index) {
  auto keep = shared_from_this();
  (void)index;
  co_await delayOn(*_deps.scheduler, kRowActionDelay);
  auto source = _providers.words;
  if (!co_await source->unmasterWord(row)) co_return;
  EventBus::publishWordUnMastered({.wordId = row->word->id});
  const LearningStatus status = row->word->id ? co_await source->getWordLearningStatus(*row->word->id) : std::nullopt;
  const bool leaves = source->removesWordOnStatusChange() || !source->isStatusVisible(status);
  _applyCancelledMasteryDisplay(*row, status);
  if (leaves) co_await takeRowOut(row);
  notifyListeners();
}

Task<void> WordListController::deleteWord(WordRow row, int index) {
  auto keep = shared_from_this();
  appLogger().d("[Perf] deleteWord START: word=" + row->word->spell + ", index=" + std::to_string(index));
  co_await delayOn(*_deps.scheduler, kRowActionDelay);
  auto source = _providers.words;
  if (!co_await source->deleteWord(row)) co_return;
  EventBus::publishWordDeletedFromWordList({.wordId = row->word->id.value_or("")});
  const bool studyList = source->kind() == WordListSourceKind::batch || word_list_titles::isStudyTitle(_title);
  if (studyStarted() && studyList) {
    row->learningStatus = true;
  } else {
    co_await takeRowOut(row);
    co_await refreshStatusCounts();
  }
  notifyListeners();
}

// ---- selection mode

void WordListController::enterSelection(const WordRow* row) {
  if (selection.isSelectionMode) return;
  selection.isSelectionMode = true;
  selection.selectedWordIds.clear();
  if (row && *row && (*row)->word->id) selection.selectedWordIds.insert(*(*row)->word->id);
  notifyListeners();
  engine::detach(_loadSelectableWordIds());
}

Task<void> WordListController::_loadSelectableWordIds() {
  auto keep = shared_from_this();
  std::optional<std::vector<std::string>> ids;
  std::exception_ptr failure;
  try {
    ids = co_await _providers.words->getSelectableWordIds();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    appLogger().w("取全选词失败: " + engine::describeError(failure));
    ids.reset();
  }
  if (_disposed || !selection.isSelectionMode) co_return;
  selection.selectableWordIds = std::move(ids);
  notifyListeners();
}

void WordListController::toggleSelection(const WordRow& row) {
  if (!selection.isSelectionMode || !row->word->id) return;
  auto& ids = selection.selectedWordIds;
  if (ids.contains(*row->word->id))
    ids.erase(*row->word->id);
  else
    ids.insert(*row->word->id);
  notifyListeners();
}

bool WordListController::isWordSelected(const WordRow& row) const {
  return row->word->id && selection.selectedWordIds.contains(*row->word->id);
}

Task<bool> WordListController::selectAll() {
  auto keep = shared_from_this();
  if (!selection.isSelectionMode) co_return false;
  if (!selection.selectableWordIds) {
    auto fetched = co_await _providers.words->getSelectableWordIds();
    if (!selection.isSelectionMode) co_return false;
    selection.selectableWordIds = std::move(fetched);
  }
  if (!selection.selectableWordIds) co_return false;
  selection.selectedWordIds.clear();
  for (const auto& id : *selection.selectableWordIds) selection.selectedWordIds.insert(id);
  notifyListeners();
  co_return true;
}

void WordListController::clearSelection() {
  selection.selectedWordIds.clear();
  notifyListeners();
}

void WordListController::exitSelection() {
  if (!selection.isSelectionMode) return;
  selection.isSelectionMode = false;
  selection.isApplyingSelection = false;
  selection.selectedWordIds.clear();
  selection.selectableWordIds.reset();
  notifyListeners();
}

Task<std::int64_t> WordListController::applySelection() {
  auto keep = shared_from_this();
  if (selection.isApplyingSelection || selection.selectedWordIds.empty()) co_return 0;
  selection.isApplyingSelection = true;
  notifyListeners();
  const std::vector<std::string> ids = selection.selectedWordIds.items();
  const bool unmaster = batchActionIsUnmaster();
  const auto stop = [this] {
    selection.isApplyingSelection = false;
    notifyListeners();
  };
  std::int64_t count = 0;
  std::exception_ptr failure;
  try {
    count = unmaster ? co_await _providers.words->unmasterWords(ids) : co_await _providers.words->masterWords(ids);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    ErrorHandler::handleError(failure, engine::currentStackTrace(), "批量处理单词");
    stop();
    co_return 0;
  }
  if (count == 0) {
    stop();
    co_return 0;
  }
  if (unmaster)
    EventBus::publishWordUnMastered({});
  else
    EventBus::publishWordMastered({});
  try {
    co_await _applyBatchResult(ids, count, !unmaster);
  } catch (...) {
    failure = std::current_exception();
  }
  stop();
  if (failure) {
    ErrorHandler::handleError(failure, engine::currentStackTrace(), "批量处理单词");
    co_return 0;
  }
  co_return count;
}

Task<void> WordListController::_applyBatchResult(std::vector<std::string> ids, std::int64_t changedCount,
                                                 bool mastered) {
  auto keep = shared_from_this();
  const std::set<std::string> changed(ids.begin(), ids.end());
  const auto isChanged = [&](const WordRow& r) { return r->word->id && changed.count(*r->word->id) > 0; };
  for (const auto& row : _words) {
    if (!isChanged(row)) continue;
    if (mastered) {
      row->learningStatus = true;
      row->progress = row->progressMax.value_or(100);
    } else {
      _applyCancelledMasteryDisplay(*row, std::nullopt);
    }
  }
  auto& source = *_providers.words;
  const LearningStatus newStatus = mastered ? LearningStatus(true) : std::nullopt;
  if (source.removesWordOnStatusChange() || !source.isStatusVisible(newStatus)) {
    const int base = _baseIndex.value_or(0);
    int removedBefore = 0;
    bool bookMarkRowRemoved = false;
    if (_bookMark) {
      for (std::size_t i = 0; i < _words.size(); ++i) {
        if (!isChanged(_words[i])) continue;
        const auto at = base + static_cast<std::int64_t>(i);
        if (at < _bookMark->position) ++removedBefore;
        if (at == _bookMark->position) bookMarkRowRemoved = true;
      }
    }
    std::erase_if(_words, isChanged);
    _removeFromMemorySnapshot(changed);
    _totalWordCount = std::max<std::int64_t>(0, _totalWordCount - changedCount);
    if (_bookMark && (removedBefore >= 1 || bookMarkRowRemoved)) {
      BookMarkVo moved = *_bookMark;
      moved.position = _bookMark->position - removedBefore;
      const auto k = moved.position - base;
      if (k >= 0 && k < static_cast<std::int64_t>(_words.size())) moved.spell = _words[static_cast<std::size_t>(k)]->word->spell;
      _bookMark = moved;
      co_await _providers.bookMark->saveBookMark(std::move(moved));
    }
  }
  selection.isSelectionMode = false;
  selection.isApplyingSelection = false;
  selection.selectedWordIds.clear();
  selection.selectableWordIds.reset();
  co_await refreshStatusCounts();
  const int loadedEnd = _baseIndex.value_or(0) + static_cast<int>(_words.size());
  if (static_cast<int>(_words.size()) < kPageSize && (_totalWordCount < 0 || loadedEnd < _totalWordCount))
    co_await doQuery(false, loadedEnd, kPageSize, false);
  notifyListeners();
}

// ---- the status filter

Task<void> WordListController::changeStatusFilter(WordStatusFilter filter) {
  auto keep = shared_from_this();
  if (filter == _statusFilter) co_return;
  std::string spell;
  if (_bookMark && _bookMark->spell && !_bookMark->spell->empty())
    spell = *_bookMark->spell;
  else if (!_words.empty())
    spell = _words.front()->word->spell;
  _dataLoaded = false;
  clearQueryResult();
  co_await _providers.words->saveStatusFilter(filter);
  _statusFilter = filter;
  if (_bookMark && !spell.empty()) {
    const int position = co_await _providers.words->getWordIndex(spell);
    BookMarkVo mark = *_bookMark;
    mark.position = position;
    mark.spell = spell;
    _bookMark = mark;
    co_await _providers.bookMark->saveBookMark(std::move(mark));
  }
  co_await loadData();
}

void WordListController::replaceProviders(std::shared_ptr<WordsProvider> words,
                                          std::shared_ptr<BookMarkProvider> bookMark) {
  _providers.words = std::move(words);
  _providers.bookMark = std::move(bookMark);
  _dataLoaded = false;
  _totalWordCount = -1;
  _bookMark.reset();
  clearQueryResult();
}

}  // namespace vokra

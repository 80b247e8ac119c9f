/*
 * Turns scroll updates, scroll-bar releases and taps on the position control into page queries on
 * the controller and jumps of the list view. The loaded rows are a window that starts at baseIndex
 * within a list of totalWordCount rows: scrolling near an end asks for the adjoining page, while a
 * distant target is queried afresh and scrolled to afterwards. Page requests that meet a running
 * query or the gap after one are kept as pending flags, which a timer or onQueryDone brings back
 * through checkEnds. Delayed work checks that the page is still there and not disposed before it
 * touches the view.
 */
#include "app/state/word_list/word_list_paging.h"

#include <algorithm>
#include <utility>

#include "app/state/word_list/word_list_page_state.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr double kEndAlignment = 0.3;
constexpr double kBookMarkAlignment = 0.5;
constexpr int kPage = WordListController::kPageSize;

}  // namespace

// Locking the weak pointer keeps the page alive while fn runs, which the callers need because
// their lambdas capture a bare `this` of the paging object the page owns.
ScheduledCall WordListPaging::soon(std::function<void()> fn) {
  return _page._deps.scheduler->callAfter(std::chrono::milliseconds(0), [weak = _page.weak_from_this(), fn = std::move(fn)] {
    if (auto self = weak.lock(); self && !self->_disposed) fn();
  });
}

// ---- position control

Task<void> WordListPaging::startOver(int from, bool force, std::function<void(WordListPageState&)> then) {
  // The callers detach this task, so it holds the page itself across the wait. The page can still
  // be disposed meanwhile, hence the check after the query.
  auto keep = _page.shared_from_this();
  co_await _page._controller->doQuery(true, from, kPage, false, force);
  // Waits for a frame so that the jump meets the new rows laid out.
  if (!_page._disposed) _page.afterFrame(std::move(then));
}

void WordListPaging::jumpToStart() {
  if (!_page._controller) return;
  // With the window already starting at row 0 no query is needed.
  if (_page.baseIndex() == 0 && !_page.words().empty() && _page._view->isAttached()) {
    _page._view->jumpTo(0, 0);
    return;
  }
  if (_page.isQuerying()) return;
  engine::detach(startOver(0, true, [](WordListPageState& self) {
    if (self._view->isAttached()) self._view->jumpTo(0, 0);
  }));
}

void WordListPaging::jumpToEnd() {
  const auto total = _page.totalWordCount();
  if (!_page._controller || total <= 0) return;
  // First row of the last page. Taking one off first matters for full pages: with pages of 20, a
  // total of 40 gives 20 rather than an empty page at 40, and a total of 45 gives 40.
  const int last = static_cast<int>((total - 1) / kPage) * kPage;
  const auto base = _page.baseIndex();
  const auto n = static_cast<int>(_page.words().size());
  // Counts the rows again when it runs, since a query may have replaced them; the index is
  // relative to the window, not to the whole list.
  const auto toLastRow = [](WordListPageState& self) {
    const auto rows = static_cast<int>(self.words().size());
    if (rows > 0 && self._view->isAttached()) self._view->jumpTo(rows - 1, kEndAlignment);
  };
  // The window must reach the end of the list: base 20 with 25 rows covers a total of 45, so the
  // jump goes to row 24 without a query.
  if (base && last >= *base && *base + n >= total && n > 0 && _page._view->isAttached()) {
    toLastRow(_page);
    return;
  }
  if (_page.isQuerying()) return;
  engine::detach(startOver(last, true, toLastRow));
}

std::string WordListPaging::bookMarkLabel() const {
  const auto* mark = _page._controller ? &_page._controller->bookMark() : nullptr;
  // Positions count from zero and the label from one; a missing or negative position shows a dash.
  if (!mark || !*mark || (*mark)->position < 0) return "—";
  return std::to_string((*mark)->position + 1);
}

void WordListPaging::tapBookMarkLabel() {
  auto* controller = _page._controller.get();
  if (!controller) return;
  const auto& mark = controller->bookMark();
  if (!mark || mark->position < 0) return;
  const int u = _page.getBookMarkUiPosition();
  // The UI position is an index into the loaded rows; outside them the bookmark's page has to be
  // loaded first.
  if (u >= 0 && u < static_cast<int>(_page.words().size())) {
    controller->jumpToBookMark();
    return;
  }
  controller->clearQueryResult();
  const int from = static_cast<int>(mark->position / kPage) * kPage;
  engine::detach(reloadAroundBookMark(from));
}

Task<void> WordListPaging::reloadAroundBookMark(int from) {
  auto keep = _page.shared_from_this();
  co_await _page._controller->doQuery(true, from, kPage, false, false);
  if (_page._disposed) co_return;
  // Waits for the settle time and then a frame, and looks the bookmark's row up only then, as the
  // rows may have changed in between.
  _settle = _page._deps.scheduler->callAfter(kBookMarkSettle, [weak = _page.weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->_disposed) return;
    self->afterFrame([](WordListPageState& s) {
      const int u = s.getBookMarkUiPosition();
      if (u >= 0 && u < static_cast<int>(s.words().size()) && s._view->isAttached())
        s._view->animateTo(u, kBookMarkAlignment, WordListController::kScrollAnimation);
    });
  });
}

// ---- the list

int WordListPaging::safeInitialScrollIndex() const {
  const auto initial = _page._controller ? _page._controller->initialScrollIndex() : std::nullopt;
  const auto n = static_cast<int>(_page.words().size());
  // The opening row is clamped to the loaded rows: 15 with 10 rows gives 9, while none, a negative
  // value or an empty list gives 0.
  if (!initial || *initial <= 0 || n == 0) return 0;
  return std::min(*initial, n - 1);
}

bool WordListPaging::rowsBelow() const {
  const auto total = _page.totalWordCount();
  const auto base = _page.baseIndex();
  // A negative total counts as unknown, so more rows are assumed. With a known total, a window
  // without a base has nothing below.
  return !(total >= 0 && (!base || *base + static_cast<std::int64_t>(_page.words().size()) >= total));
}

void WordListPaging::onScrollUpdate(const ListScrollUpdate& update) {
  if (!_page._controller || _page._disposed) return;
  _page._controller->setLastExtentAfter(update.extentAfter());
  const auto base = _page.baseIndex();
  if (update.scrollBarReleased) {
    // The end wins over the start. In that case the exchange for the start is skipped, which is
    // why its flag is cleared separately below.
    const bool toEnd = std::exchange(_barAtEnd, false) && rowsBelow();
    const bool toStart = !toEnd && std::exchange(_barAtStart, false) && base.value_or(0) > 0;
    _barAtStart = false;
    onScrollBarReleased(toEnd, toStart);
    return;
  }
  if (update.byScrollBar) {
    // Each bar move overwrites both flags, so dragging away from an end withdraws it. When both
    // ends are within the threshold, say 40 before and 60 after, only the end is marked.
    _barAtEnd = update.extentAfter() < kPagingThreshold;
    _barAtStart = !_barAtEnd && update.extentBefore() < kPagingThreshold;
  }
  // The direction counts as well as the distance: moving down near the top does not ask for the
  // page above.
  const bool down = update.delta > 0 && update.extentAfter() < kPagingThreshold;
  const bool up = update.delta < 0 && update.extentBefore() < kPagingThreshold;
  const bool wantsDown = down && rowsBelow();
  const bool wantsUp = up && base.value_or(0) > 0;
  if (up && !wantsUp)
    appLogger().d("WordListPage: 已到顶部, extentBefore=" + std::to_string(update.extentBefore()));
  if (!wantsDown && !wantsUp) return;
  if (deferredWhileBusy(wantsDown, wantsUp)) return;
  queryNextPageLater(wantsDown, update);
}

void WordListPaging::onScrollBarReleased(bool toEnd, bool toStart) {
  if (!toEnd && !toStart) return;
  appLogger().d(toEnd ? "WordListPage: 滚动条拖到底部, 跳到词表末尾" : "WordListPage: 滚动条拖到顶部, 跳到词表开头");
  // Not inside the bar's own handling of the release.
  _barRelease = soon([this, toEnd] {
    // The jumps drop a request that needs a query while another runs, so the wish is noted here
    // for onQueryDone.
    if (_page.isQuerying())
      (toEnd ? _endRequested : _startRequested) = true;
    else if (toEnd)
      jumpToEnd();
    else
      jumpToStart();
  });
}

void WordListPaging::queryNextPageLater(bool down, const ListScrollUpdate& update) {
  const auto base = _page.baseIndex();
  const auto n = static_cast<int>(_page.words().size());
  if (down) {
    appLogger().d("WordListPage: 接近底部 extentAfter=" + std::to_string(update.extentAfter()) +
                  ", baseIndex=" + std::to_string(base.value_or(-1)) + ", words=" + std::to_string(n));
    const int from = base.value_or(0) + n;
    _scrollQuery = soon([this, from] { engine::detach(_page._controller->doQuery(false, from, kPage, false, false)); });
  } else {
    // The base has a value here, because an upward page is requested only when it is above zero.
    appLogger().d("WordListPage: 接近顶部 extentBefore=" + std::to_string(update.extentBefore()) +
                  ", baseIndex=" + std::to_string(*base) + ", words=" + std::to_string(n));
    _scrollQuery = soon([this] {
      // Read again on this turn, as the window may have moved since the scroll update.
      const int now = _page.baseIndex().value_or(0);
      if (now <= 0) return;
      engine::detach(_page._controller->doQuery(false, std::max(0, now - kPage), kPage, false, false));
    });
  }
}

bool WordListPaging::deferredWhileBusy(bool down, bool up) {
  const auto last = _page._controller->lastQueryTime();
  const bool inGap = last && AppClock::now().millisecondsSinceEpoch() - last->millisecondsSinceEpoch() <
                                 WordListController::kQueryGap.count();
  if (!_page.isQuerying() && !inGap) return false;
  keepPending(down, up);
  return true;
}

void WordListPaging::keepPending(bool down, bool up) {
  _pendingDown = _pendingDown || down;
  _pendingUp = _pendingUp || up;
  // A running query ends in onQueryDone; otherwise the gap since the last one has to pass.
  if (_page.isQuerying() || !_page._controller) return;
  const auto last = _page._controller->lastQueryTime();
  const auto since = last ? AppClock::now().millisecondsSinceEpoch() - last->millisecondsSinceEpoch() : 0;
  // The remaining gap plus one millisecond: with a gap of 300 and 120 elapsed it waits 181, so the
  // check falls past the gap.
  const auto wait = std::max<std::int64_t>(0, WordListController::kQueryGap.count() - since) + 1;
  _endCheck = _page._deps.scheduler->callAfter(std::chrono::milliseconds(wait), [weak = _page.weak_from_this(), this] {
    // The flags are read when the timer fires, so requests added during the wait count too.
    if (auto self = weak.lock(); self && !self->_disposed) checkEnds(_pendingDown, _pendingUp);
  });
}

void WordListPaging::onQueryDone(bool reset) {
  if (_page._disposed) return;
  const bool toEnd = std::exchange(_endRequested, false);
  const bool toStart = std::exchange(_startRequested, false);
  if (toEnd || toStart) {
    _pendingDown = _pendingUp = false;
    // Not inside the query's own ending.
    _barRelease = soon([this, toEnd] {
      if (toEnd)
        jumpToEnd();
      else
        jumpToStart();
    });
    return;
  }
  if (reset) {
    // A new window with a jump of its own; what was pending concerned the old one.
    _pendingDown = _pendingUp = false;
    return;
  }
  const bool up = _pendingUp;
  // Looks below even when nothing was pending, so loading continues while the list rests near its
  // end; above is checked only on request.
  _page.afterFrame([this, up](WordListPageState&) { checkEnds(true, up || _pendingUp); });
}

void WordListPaging::checkEnds(bool down, bool up) {
  // Cleared before the busy check, which may set them again.
  _pendingDown = _pendingUp = false;
  auto* controller = _page._controller.get();
  if (!controller || _page._disposed || !_page._view || !_page._view->isAttached()) return;
  const auto extents = _page._view->scrollExtents();
  if (!extents) return;
  // A resting list sends no scroll update, so the controller's distance to the end is refreshed
  // here.
  controller->setLastExtentAfter(extents->after);
  const bool wantsDown = down && extents->after < kPagingThreshold && rowsBelow();
  const bool wantsUp = up && extents->before < kPagingThreshold && _page.baseIndex().value_or(0) > 0;
  if (!wantsDown && !wantsUp) return;
  if (deferredWhileBusy(wantsDown, wantsUp)) return;
  const int base = _page.baseIndex().value_or(0);
  if (wantsDown) {
    appLogger().d("WordListPage: 停在底部, 继续加载 extentAfter=" + std::to_string(extents->after));
    engine::detach(controller->doQuery(false, base + static_cast<int>(_page.words().size()), kPage, false, false));
  } else {
    appLogger().d("WordListPage: 停在顶部, 继续加载 extentBefore=" + std::to_string(extents->before));
    engine::detach(controller->doQuery(false, std::max(0, base - kPage), kPage, false, false));
  }
}

// Cancels the delayed calls only; a query already running ends by itself and its continuation here
// stops at the disposed check.
void WordListPaging::dispose() {
  _scrollQuery.cancel();
  _endCheck.cancel();
  _barRelease.cancel();
  _settle.cancel();
}

}  // namespace vokra

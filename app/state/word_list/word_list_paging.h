#pragma once
// Rows, paging and positions of the word-list screen: the three parts of the position control ("S",
// the bookmark, "E"), the opening row, and paging as the list scrolls near an end. An update that a
// running query or the gap between queries drops is kept and looked at again once the query has ended
// or the gap has passed; a scroll bar let go at an end of the loaded rows goes to that end of the list.
// One per page, owned by WordListPageState, over its controller and list view.

#include <chrono>
#include <functional>
#include <string>

#include "app/state/word_list/word_list_page_types.h"
#include "app/util/scheduler.h"

namespace vokra {

class WordListPageState;

class WordListPaging {
 public:
  static constexpr double kPagingThreshold = 100;
  static constexpr std::chrono::milliseconds kBookMarkSettle{100};

  explicit WordListPaging(WordListPageState& page) : _page(page) {}
  WordListPaging(const WordListPaging&) = delete;
  WordListPaging& operator=(const WordListPaging&) = delete;

  void jumpToStart();
  void jumpToEnd();
  std::string bookMarkLabel() const;
  void tapBookMarkLabel();
  int safeInitialScrollIndex() const;
  void onScrollUpdate(const ListScrollUpdate& update);
  // Each query that ran, once it has ended.
  void onQueryDone(bool reset);
  void dispose();

 private:
  Task<void> startOver(int from, bool force, std::function<void(WordListPageState&)> then);
  Task<void> reloadAroundBookMark(int from);
  void onScrollBarReleased(bool toEnd, bool toStart);
  // Asks for the page below or above on the next turn of the loop.
  void queryNextPageLater(bool down, const ListScrollUpdate& update);
  // Paging at the ends as the list stands now; `down`/`up`: which ends to look at.
  void checkEnds(bool down, bool up);
  // A page that a running query or the gap dropped, to be asked for again.
  void keepPending(bool down, bool up);
  // While a query runs or the gap since the last has not passed, keeps the page for later: true.
  bool deferredWhileBusy(bool down, bool up);
  bool rowsBelow() const;
  // Runs `fn` on the next turn of the loop while the page lives.
  ScheduledCall soon(std::function<void()> fn);

  WordListPageState& _page;
  ScheduledCall _endCheck;
  ScheduledCall _barRelease;
  ScheduledCall _scrollQuery;
  ScheduledCall _settle;
  bool _pendingDown = false, _pendingUp = false;
  // The scroll bar's last move left it at that end of the loaded rows.
  bool _barAtEnd = false, _barAtStart = false;
  // A scroll bar let go at an end while a query ran: that end, once the query has ended.
  bool _endRequested = false, _startRequested = false;
};

}  // namespace vokra

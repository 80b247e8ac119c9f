#pragma once
// The window of rows behind the word-list screen: the opening load around the bookmark (predicted,
// checked, corrected in memory), the queries that replace or extend the window (one at a time; a
// scroll query that meets a running one or comes within the gap is dropped, a reset or forced one
// waits in a single pending slot), the rows' statuses and sounds, and the jumps to the bookmarked row.
// One per controller, owned by WordListController, whose rows, base, total and bookmark it writes.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/word_list/word_list_controller.h"
#include "app/util/completion.h"
#include "app/util/date_time.h"

namespace vokra {

class WordListWindow {
 public:
  explicit WordListWindow(WordListController& c) : _c(c) {}
  WordListWindow(const WordListWindow&) = delete;
  WordListWindow& operator=(const WordListWindow&) = delete;

  struct Query {
    bool reset = false;
    int fromIndex = 0;
    int pageSize = WordListController::kPageSize;
    bool scrollToEnd = false;
    bool force = false;
    bool countsRead = false;  // the status counts were just read: a reset keeps them
  };

  Task<void> loadData(std::function<void()> onBookMarkLoaded, std::function<void(const std::string&)> onLoaded);
  Task<void> doQuery(Query q);
  void jumpToBookMark(bool force);
  void scrollToWord(int index);
  int getBookMarkUiPosition() const;
  bool isQuerying() const { return _isQuerying; }
  std::optional<DateTime> lastQueryTime() const { return _lastQueryTime; }

 private:
  struct PendingQuery {
    Query query;
    Completion<bool> ran;
  };
  // A list opened without a usable bookmark starts at its top; a first opening saves one.
  Task<void> openAtTop();
  // The window around the bookmark, checked against the rows read and corrected in memory.
  Task<void> openAtBookMark(WordSortAlg fallbackSort);
  // Where the bookmarked word really is, once the predicted window missed it; 0 when it is gone.
  Task<int> actualBookMarkPosition(bool hit, std::optional<int> lookedUp, int predicted, const std::string& spell,
                                   WordSortAlg fallbackSort);
  Task<void> runQuery(Query q);
  // A reset query of the opening, which has just read the status counts.
  Task<void> openingQuery(int fromIndex, int pageSize);
  Task<void> loadAPageOfWords(int fromIndex, int pageSize, bool scrollToEnd);
  Task<PagedResults<WordRow>> readPage(int fromIndex, int pageSize);
  // Adds the page's rows not yet loaded below or above the window.
  void mergePage(const PagedResults<WordRow>& page, int fromIndex, bool scrollToEnd);
  void afterFrame(std::function<void(WordListController&)> fn);
  void _prefetchAudioForWords(const std::vector<WordRow>& rows);
  // The learner's statuses of rows not yet shown.
  Task<void> loadLearningStatuses(const std::vector<WordRow>& rows);

  WordListController& _c;
  bool _isQuerying = false;
  std::optional<DateTime> _lastQueryTime;
  std::optional<PendingQuery> _pending;
};

}  // namespace vokra

#pragma once
// The state behind the word-list screen: a window of consecutive rows of one list, `words`, starting
// at the list's absolute position `baseIndex`. It loads pages of 30 rows when the screen opens and as
// the learner scrolls near either end; on opening it predicts from the bookmark which window holds the
// bookmarked word, checks the prediction, corrects the bookmark in memory when the list has changed,
// and brings the row into view after the next frame.
//
// The book list pages in the database (its order and filter are in the query); every other list is
// read whole once per reset, sorted here, and pages are cut from that copy.
//
// Queries run one at a time. A scroll query that meets a running one, or comes within 300 ms of the
// last (by AppClock), is dropped. A reset or forced query that meets a running one waits in a single
// pending slot (a later one replaces it, and callers of both resume when it has run) and runs when the
// running query ends.
//
// The learner changes rows too: mastering, un-mastering or deleting one row (after a 200 ms wait; the
// row then stays or leaves by the list's rules and the bookmark follows), selection mode's batch, and
// a new status filter that keeps the bookmarked word.
//
// The controller is a face over one class per job, each reaching the others only through it:
//   WordListWindow        loading, queries and positions of the window of rows
//   WordListSorting       the order in force and the in-memory copies of a non-book list
//   WordListFilterCounts  the status filter and its counts
//   WordListRowEdits      mastering, un-mastering and deleting one row
//   WordListSelector      selection mode and its batch apply
// The window's rows, base, total and bookmark, and the selection, are the controller's state value.
//
// Toolkit-free; made by create() and held by shared pointer, so that a running operation keeps it
// alive; after dispose() it tells no listener of anything.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/api/endpoints/ai_endpoints.h"
#include "app/services/word_list_providers/book_mark_provider.h"
#include "app/services/word_list_providers/words_provider.h"
#include "app/state/word_list/ordered_words.h"
#include "app/services/word_list_providers/word_progress_provider.h"
#include "app/model/word_list_view_port.h"
#include "app/util/completion.h"
#include "app/util/date_time.h"
#include "app/util/scheduler.h"
#include "engine/observable.h"

namespace vokra {

class WordListWindow;
class WordListSorting;
class WordListFilterCounts;
class WordListRowEdits;
class WordListSelector;

// The three providers a list is made of.
struct WordListProviders {
  std::shared_ptr<WordsProvider> words;
  std::shared_ptr<BookMarkProvider> bookMark;
  std::shared_ptr<WordProgressProvider> progress;
};

// Batch selection (selection mode, selected and selectable ids, a batch apply running).
struct WordListSelection {
  bool isSelectionMode = false;
  OrderedWords selectedWordIds;  // in the order they were picked
  bool isApplyingSelection = false;
  std::optional<std::vector<std::string>> selectableWordIds;
};

// The list titles that are also keys: the row actions and the wrong-word switch know lists by them.
namespace word_list_titles {
inline constexpr const char* kMastered = "已掌握";
inline constexpr const char* kTodayWrong = "今日错词";
inline constexpr const char* kHistoryWrong = "历史错词";
bool isWrongWords(const std::string& title);
// "学习中", "单词列表", "今日新词", "今日旧词", "今日单词": no delete tile; deleting keeps the row once
// today's study has started.
bool isStudyTitle(const std::string& title);
// The study titles and the two wrong-word titles: a mastered row may stay once today's study started.
bool keepsMasteredRow(const std::string& title);
}  // namespace word_list_titles

struct WordListControllerDeps {
  // The semantic order of a list of word ids; default: the process's word business object.
  std::function<Task<std::vector<std::string>>(std::vector<std::string>)> semanticOrder;
  // Starts downloading the sounds without waiting; default: the shared sound cache.
  std::function<void(std::vector<std::string>)> prefetchSounds;
  // The waits before a row operation; default: the main loop.
  Scheduler* scheduler = nullptr;
  // The logged-in user's today-study-started flag; default: the session's cached user row.
  std::function<bool()> todayStudyStarted;
};

class WordListController : public std::enable_shared_from_this<WordListController> {
 public:
  static constexpr int kPageSize = 30;
  static constexpr int kFullRead = 999999;
  static constexpr std::chrono::milliseconds kQueryGap{300};
  static constexpr std::chrono::milliseconds kInsertAnimation{100};
  static constexpr std::chrono::milliseconds kScrollAnimation{300};

  using Deps = WordListControllerDeps;
  static constexpr std::chrono::milliseconds kRowActionDelay{200};

  static std::shared_ptr<WordListController> create(WordListProviders providers, std::shared_ptr<WordListView> view,
                                                    Deps deps = {});
  ~WordListController();
  WordListController(const WordListController&) = delete;
  WordListController& operator=(const WordListController&) = delete;

  // Reads the filter, the counts and the bookmark (then `onBookMarkLoaded`), loads the window around
  // the bookmark, and ends with `dataLoaded` and `onLoaded("loadData")`. Under the filter "all" the
  // counts are read beside the rows and arrive when read (a reset reads them so too). A first opening of a list
  // with rows saves the bookmark {0, first spelling, current order}.
  Task<void> loadData(std::function<void()> onBookMarkLoaded = {},
                      std::function<void(const std::string&)> onLoaded = {});
  // A reset replaces the window with the page at `fromIndex`; otherwise the page extends the window
  // up or down. Completes when done or dropped.
  Task<void> doQuery(bool reset, int fromIndex, int pageSize, bool scrollToEnd, bool force = false);
  // A non-book list's order lives in its bookmark, a book's on its source.
  Task<WordSortAlg> getCurrentSortAlg();
  // Applies a new order and reopens the list on the same word (the bookmarked one, else the first
  // row); with neither nothing is stored or reloaded. A word the new order does not hold keeps
  // position -1 where the status filter may hide it, else it opens at 0.
  Task<void> changeSortAlg(WordSortAlg alg);
  // Every row of the list in the order in force: the book's query read whole (in lower-cased spelling
  // order under the alphabetical order), any other list's sorted copy.
  Task<std::vector<WordRow>> getAllSortedWords();
  // Drops the rows, the AI story and the in-memory copies; the base, total and bookmark stay.
  void clearQueryResult();
  // Reloads the status counts unless the source hides its status filter. A read that ends after a
  // later one has been kept is dropped.
  Task<void> refreshStatusCounts();
  // Brings the bookmarked row to its alignment: at once with `force`, else animated unless it is there.
  void jumpToBookMark(bool force = false);
  // Puts row `index` of `words` third from the top, unless the list is at its end.
  void scrollToWord(int index);
  // The bookmark's index in `words`; -1 without a bookmark or above the window. May exceed the rows.
  int getBookMarkUiPosition() const;
  // The total, or "total / all" when a status filter hides some of the list's words.
  std::string titleCountLabel() const;

  // ---- one row's status or place (the row is found again by word id when the operation ends)
  // After a 200 ms wait: the source's answer, the event, then the row stays or leaves by the list's rules.
  Task<void> masterWord(WordRow row, int index);
  Task<void> unmasterWord(WordRow row, int index);
  Task<void> deleteWord(WordRow row, int index);

  // ---- selection mode
  void enterSelection(const WordRow* row = nullptr);
  void toggleSelection(const WordRow& row);
  bool isWordSelected(const WordRow& row) const;
  Task<bool> selectAll();
  void clearSelection();
  void exitSelection();
  // The number of words the batch changed; 0 on nothing, a refusal or a failure.
  Task<std::int64_t> applySelection();
  std::size_t selectedCount() const { return selection.selectedWordIds.size(); }
  std::size_t selectableCount() const { return selection.selectableWordIds ? selection.selectableWordIds->size() : 0; }
  bool canSelectAll() const { return selection.selectableWordIds && !selection.selectableWordIds->empty(); }
  bool batchActionIsUnmaster() const { return _title == word_list_titles::kMastered; }

  // ---- the status filter
  // Stores the filter with the source, keeps the bookmarked word (at -1 when the filter hides it) and
  // reloads. Nothing when it is the filter in force.
  Task<void> changeStatusFilter(WordStatusFilter filter);

  // The list's title, a key of its rules; the wrong-word switch changes it with the providers.
  const std::string& title() const { return _title; }
  void setTitle(std::string title) { _title = std::move(title); }
  // The wrong-word switch: another source and bookmark over the same screen; the data count as unloaded.
  void replaceProviders(std::shared_ptr<WordsProvider> words, std::shared_ptr<BookMarkProvider> bookMark);
  void setBaseIndex(int base) { _baseIndex = base; }

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }
  // Each query that ran, once it has ended (its rows published), with whether it was a reset.
  engine::Subscription onQueryDone(std::function<void(bool reset)> fn) { return _queryDone.listen(std::move(fn)); }
  void notifyListeners();
  void dispose();

  const WordListProviders& providers() const { return _providers; }
  bool dataLoaded() const { return _dataLoaded; }
  void setDataLoaded(bool loaded) { _dataLoaded = loaded; }
  bool isQuerying() const;
  // -1 = unknown; a caller that adds words sets it so before reloading.
  std::int64_t totalWordCount() const { return _totalWordCount; }
  void setTotalWordCount(std::int64_t total) { _totalWordCount = total; }
  const std::optional<BookMarkVo>& bookMark() const { return _bookMark; }
  // The bookmark in memory; the caller saves it.
  void setBookMark(BookMarkVo mark) { _bookMark = std::move(mark); }
  std::optional<int> baseIndex() const { return _baseIndex; }
  const std::vector<WordRow>& words() const { return _words; }
  std::optional<DateTime> lastQueryTime() const;
  const std::optional<AiStoryVo>& aiStory() const { return _aiStory; }
  void setAiStory(std::optional<AiStoryVo> story) { _aiStory = std::move(story); }
  std::optional<int> initialScrollIndex() const { return _initialScrollIndex; }
  // How far the list can still scroll down, in pixels; the page's scroll handler writes it.
  double lastExtentAfter() const { return _lastExtentAfter; }
  void setLastExtentAfter(double extent) { _lastExtentAfter = extent; }
  const WordStatusFilter& statusFilter() const;
  void setStatusFilter(WordStatusFilter filter);
  const std::optional<WordStatusCounts>& statusCounts() const;
  bool disposed() const { return _disposed; }
  const std::optional<std::vector<WordRow>>& memorySnapshot() const;
  const std::optional<std::vector<WordRow>>& memorySortedList() const;
  std::optional<WordSortAlg> memorySortAlg() const;
  WordListSelection selection;

  // The opening window (start, row count) around the absolute position `p`: the row never lies within
  // 10 rows of either end of it, unless it is near the top of the list.
  static std::pair<int, int> openingWindow(int p);

 private:
  friend class WordListWindow;
  friend class WordListSorting;
  friend class WordListFilterCounts;
  friend class WordListRowEdits;
  friend class WordListSelector;

  WordListController(WordListProviders providers, std::shared_ptr<WordListView> view, Deps deps);

  WordsProvider& source() const { return *_providers.words; }
  BookMarkProvider& bookMarks() const { return *_providers.bookMark; }

  WordListProviders _providers;
  std::shared_ptr<WordListView> _view;
  Deps _deps;
  engine::Signal<> _changed;
  engine::Signal<bool> _queryDone;

  // The window of rows and where it stands.
  bool _dataLoaded = false;
  std::int64_t _totalWordCount = -1;
  std::optional<BookMarkVo> _bookMark;
  std::optional<int> _baseIndex;
  std::vector<WordRow> _words;
  std::optional<AiStoryVo> _aiStory;
  std::optional<int> _initialScrollIndex;
  double _lastExtentAfter;
  bool _disposed = false;
  std::string _title;

  std::unique_ptr<WordListWindow> _window;
  std::unique_ptr<WordListSorting> _sorting;
  std::unique_ptr<WordListFilterCounts> _counts;
  std::unique_ptr<WordListRowEdits> _rowEdits;
  std::unique_ptr<WordListSelector> _selector;
};

}  // namespace vokra

/*
 * Wires the word-list screen's state together and routes each public call to the helper that does
 * the work. create() fills in missing dependencies, then the constructor builds the five helpers,
 * each holding a reference back to the controller. Rows, total, bookmark and selection stay here
 * as shared state, so the helpers see each other's changes without copies. What this code does
 * itself is the upkeep of that state: clearing the rows, swapping the source, and telling
 * listeners until disposal.
 */
#include "app/state/word_list/word_list_controller.h"

#include <limits>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/audio/sound_util.h"
#include "app/services/word/word_bo.h"
#include "app/state/word_list/word_list_filter_counts.h"
#include "app/state/word_list/word_list_row_edits.h"
#include "app/state/word_list/word_list_selector.h"
#include "app/state/word_list/word_list_sorting.h"
#include "app/state/word_list/word_list_window.h"

namespace vokra {

namespace word_list_controller_detail {

// Fills just the dependencies the caller left empty, so the helpers can call them without
// checking. The function defaults look up their singletons when called, not here; the scheduler
// default is fetched at once.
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
      // Read on every call, so a change of the flag during the controller's life is seen. Without
      // a logged-in user the answer is false.
      const auto user = Global::getLoggedInUser();
      return user && user->todayStudyStarted;
    };
  return deps;
}

}  // namespace word_list_controller_detail

namespace word_list_titles {

// Compares the title's text, so these rules hold only while callers set exactly these strings
// through setTitle().
bool isWrongWords(const std::string& title) { return title == kTodayWrong || title == kHistoryWrong; }

bool isStudyTitle(const std::string& title) {
  return title == "学习中" || title == "单词列表" || title == "今日新词" || title == "今日旧词" || title == "今日单词";
}

// For example "今日新词" passes as a study title and "今日错词" as a wrong-word title, while "已掌握" is
// neither and gives false.
bool keepsMasteredRow(const std::string& title) { return isStudyTitle(title) || isWrongWords(title); }

}  // namespace word_list_titles

std::shared_ptr<WordListController> WordListController::create(WordListProviders providers,
                                                               std::shared_ptr<WordListView> view, Deps deps) {
  // The constructor is private, which std::make_shared cannot reach, so the object is allocated
  // with new. Shared ownership from the start is what makes shared_from_this() usable.
  return std::shared_ptr<WordListController>(new WordListController(
      std::move(providers), std::move(view), word_list_controller_detail::withDefaults(std::move(deps))));
}

// The helpers are built last, as their members are declared last, so the providers, view and
// dependencies are ready when they get *this. Their own constructors must not use a sibling
// helper, which may still be null, nor shared_from_this(), as no shared pointer owns the object
// yet. The infinite extent means the page has not yet reported how far the list can scroll, and so
// never reads as being near the end.
WordListController::WordListController(WordListProviders providers, std::shared_ptr<WordListView> view, Deps deps)
    : _providers(std::move(providers)),
      _view(std::move(view)),
      _deps(std::move(deps)),
      _lastExtentAfter(std::numeric_limits<double>::infinity()),
      _window(std::make_unique<WordListWindow>(*this)),
      _sorting(std::make_unique<WordListSorting>(*this)),
      _counts(std::make_unique<WordListFilterCounts>(*this)),
      _rowEdits(std::make_unique<WordListRowEdits>(*this)),
      _selector(std::make_unique<WordListSelector>(*this)) {}

// Defined here because the header only declares the helper classes, and a unique_ptr needs the
// complete type to delete its object.
WordListController::~WordListController() = default;

// ---- the window

Task<void> WordListController::loadData(std::function<void()> onBookMarkLoaded,
                                        std::function<void(const std::string&)> onLoaded) {
  return _window->loadData(std::move(onBookMarkLoaded), std::move(onLoaded));
}

Task<void> WordListController::doQuery(bool reset, int fromIndex, int pageSize, bool scrollToEnd, bool force) {
  // The field names keep the two ints and three bools from being swapped unnoticed.
  return _window->doQuery(WordListWindow::Query{
      .reset = reset, .fromIndex = fromIndex, .pageSize = pageSize, .scrollToEnd = scrollToEnd, .force = force});
}

void WordListController::jumpToBookMark(bool force) { _window->jumpToBookMark(force); }
void WordListController::scrollToWord(int index) { _window->scrollToWord(index); }
int WordListController::getBookMarkUiPosition() const { return _window->getBookMarkUiPosition(); }
bool WordListController::isQuerying() const { return _window->isQuerying(); }
std::optional<DateTime> WordListController::lastQueryTime() const { return _window->lastQueryTime(); }

void WordListController::clearQueryResult() {
  _words.clear();
  _aiStory.reset();
  // The sorted copies go with the rows, so that a later read cannot cut pages from a stale list.
  _sorting->clear();
  notifyListeners();
}

// ---- the order

Task<WordSortAlg> WordListController::getCurrentSortAlg() { return _sorting->getCurrentSortAlg(); }
Task<void> WordListController::changeSortAlg(WordSortAlg alg) { return _sorting->changeSortAlg(alg); }
Task<std::vector<WordRow>> WordListController::getAllSortedWords() { return _sorting->getAllSortedWords(); }
// This and the next getter return references into the sorting helper; copy the rows if they must
// survive clearQueryResult() or the controller.
const std::optional<std::vector<WordRow>>& WordListController::memorySnapshot() const {
  return _sorting->memorySnapshot();
}
const std::optional<std::vector<WordRow>>& WordListController::memorySortedList() const {
  return _sorting->memorySortedList();
}
std::optional<WordSortAlg> WordListController::memorySortAlg() const { return _sorting->memorySortAlg(); }

// ---- the status filter and its counts

Task<void> WordListController::refreshStatusCounts() { return _counts->refreshStatusCounts(); }
Task<void> WordListController::changeStatusFilter(WordStatusFilter filter) {
  return _counts->changeStatusFilter(filter);
}
std::string WordListController::titleCountLabel() const { return _counts->titleCountLabel(); }
const WordStatusFilter& WordListController::statusFilter() const { return _counts->statusFilter(); }
void WordListController::setStatusFilter(WordStatusFilter filter) { _counts->setStatusFilter(filter); }
const std::optional<WordStatusCounts>& WordListController::statusCounts() const { return _counts->statusCounts(); }

// ---- one row's status or place

Task<void> WordListController::masterWord(WordRow row, int index) { return _rowEdits->masterWord(std::move(row), index); }
Task<void> WordListController::unmasterWord(WordRow row, int index) {
  // The row is passed by value and moved on because the operation waits first, and a reference
  // into the window could dangle once a query replaces the rows.
  return _rowEdits->unmasterWord(std::move(row), index);
}
Task<void> WordListController::deleteWord(WordRow row, int index) { return _rowEdits->deleteWord(std::move(row), index); }

// ---- selection mode

void WordListController::enterSelection(const WordRow* row) { _selector->enterSelection(row); }
void WordListController::toggleSelection(const WordRow& row) { _selector->toggleSelection(row); }
bool WordListController::isWordSelected(const WordRow& row) const { return _selector->isWordSelected(row); }
Task<bool> WordListController::selectAll() { return _selector->selectAll(); }
void WordListController::clearSelection() { _selector->clearSelection(); }
void WordListController::exitSelection() { _selector->exitSelection(); }
Task<std::int64_t> WordListController::applySelection() { return _selector->applySelection(); }

// ---- the source and the lifecycle

void WordListController::replaceProviders(std::shared_ptr<WordsProvider> words,
                                          std::shared_ptr<BookMarkProvider> bookMark) {
  // Only the words and bookmark sources change; the progress provider stays. The title and base
  // index are not touched either and have their own setters.
  _providers.words = std::move(words);
  _providers.bookMark = std::move(bookMark);
  _dataLoaded = false;
  // Unknown again, since the old total says nothing about the new source.
  _totalWordCount = -1;
  _bookMark.reset();
  // Comes last because it notifies: listeners then find the new providers with no rows, no
  // bookmark and the data unloaded.
  clearQueryResult();
}

void WordListController::notifyListeners() {
  if (!_disposed) _changed.emit();
}

void WordListController::dispose() {
  // The flag silences notifyListeners() for operations still running, which this call does not
  // cancel; replacing the signal also lets go of the callbacks registered through listen().
  _disposed = true;
  _changed = engine::Signal<>();
}

}  // namespace vokra

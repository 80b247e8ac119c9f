#pragma once
// The dictionary chooser's state: the catalogue tabs read from the local tables, the learner's own
// books, the selection, the sort order and the search. Headless; the chooser screen draws it and
// redraws on `listen`.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/vo/dict_group_vo.h"
#include "app/db/tables/users.h"
#include "app/model/dict_sort_order.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class AppRouter;
class MyDatabase;
class WordBo;

// The tab bar's controller: a new one (on the first tab) whenever the number of tabs changes.
struct DictTabController {
  std::size_t length = 0;
  std::size_t index = 0;
  std::uint64_t generation = 0;  // tells a new controller from the one kept
};

class SelectBookPageState : public std::enable_shared_from_this<SelectBookPageState> {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    WordBo* wordBo = nullptr;
    std::function<Task<std::optional<User>>()> refreshLoggedInUser;
    std::function<std::optional<std::string>()> storedSortOrder;
    std::function<void(std::string_view name)> storeSortOrder;
    std::function<void(const std::string&)> toastError;
    std::function<void(std::exception_ptr error, const std::string& scene, bool showToast)> reportNetworkError;
    std::function<void()> prewarmPinyin;
    // The download dialog: whether one is open, and opening one over the books (completes when closed).
    std::function<bool()> dictDownloadOpen;
    std::function<Task<void>(std::vector<DictVo> dicts)> showDictDownloadDialog;
    // Saving: the loading overlay around a step, the sync request, other failures and the event.
    std::function<Task<void>(Task<void> step, std::string text)> withLoading;
    std::function<void()> requestSync;
    std::function<void(std::exception_ptr error, const std::string& scene)> reportError;
    std::function<void()> publishLearningDictChanged;
    std::function<void(const std::string&)> toastInfo;
  };
  // The shared database, WordBo's instance, Global, Prefs, ToastUtil, ErrorHandler and the pinyin warm-up.
  static Collaborators appCollaborators();
  // The preference "dict_sort_order" as stored (none when absent or not a text), and its write.
  static std::optional<std::string> readSortOrderPref();
  static void writeSortOrderPref(std::string_view name);

  // Reads the sort order and warms the pinyin converter up; the first `loadData` is the screen's to start.
  static std::shared_ptr<SelectBookPageState> create(AppRouter& router, Collaborators collaborators = appCollaborators());
  ~SelectBookPageState();

  // (Re)builds the tabs, the custom books and, unless `keepSelection`, the selection; ends by
  // recomputing the filtered tabs. Never throws.
  Task<void> loadData(bool keepSelection = false);

  DictSortOrder sortOrder() const { return _sortOrder; }
  void setSortOrder(DictSortOrder order);

  // The custom tab first, then one tab per top catalogue group.
  const std::vector<DictGroupVo>& tabs() const { return _tabs; }
  // The learner's own books, without "已掌握".
  const std::vector<DictVo>& customDicts() const { return _customDicts; }
  bool loading() const { return _loading; }

  // In insertion order; one book per id.
  const std::vector<DictVo>& selection() const { return _selection; }
  bool isDictSelected(const DictVo& book) const;
  void toggleDictSelectedStatus(const DictVo& book);

  // The chosen capsule of each tab, by tab name; 0 for a tab first seen. Kept across reloads.
  const std::map<std::string, int>& chosenSubCategory() const { return _chosenSubCategory; }
  int chosenSubCategoryOf(const std::string& tabName) const;
  void chooseSubCategory(const std::string& tabName, int index);

  // The tabs that survive the search, and the tab bar's controller over them.
  std::vector<const DictGroupVo*> filteredTabs() const;
  const std::optional<DictTabController>& tabController() const { return _tabController; }
  void selectTab(std::size_t index);

  const std::string& searchText() const { return _searchText; }
  // The search field's text; recomputes the filtered tabs.
  void setSearchText(std::string text);
  // The search text trimmed and lower-cased, as the lists match it.
  const std::string& keyword() const { return _keyword; }
  void recomputeFilteredCategories();

  // What a tab page draws: the sub-categories left by the search, and a list's books, sorted.
  std::vector<const DictGroupVo*> subCategoriesShown(const DictGroupVo& tab) const;
  std::vector<DictVo> booksShown(const std::vector<DictVo>& books, bool customTab) const;

  // Downloads and imports one book; see app/services/dict_download/dict_download.h.
  static Task<bool> downloadADict(DictVo dict, std::function<void(double)> onProgress);
  // Opens the download dialog for the selected books without local words, the sources of derived
  // books first; completes when the dialog has closed, at once when nothing is missing. Never throws.
  Task<void> downloadDicts();

  // Writes the selection as the learner's learning dictionaries in one transaction, fetches missing
  // content, asks for a sync, tells the app and closes the chooser. A failure before the fetch is
  // reported and keeps the chooser open. Never throws.
  Task<void> save();
  // Asks for a sync under the loading overlay; an error is reported and swallowed.
  Task<void> syncDb();

  // The learner's own books that count towards the limit ("生词本" and "已掌握" do not).
  std::size_t customDictCount() const;
  bool customDictLimitReached() const { return customDictCount() >= kMaxCustomDicts; }
  static constexpr std::size_t kMaxCustomDicts = 30;
  enum class CreateOutcome { ignored, created, failed };
  // `ignored` for a name blank after trimming or without a learner. On success toasts and reloads
  // keeping the selection; on failure toasts the reason.
  Task<CreateOutcome> createCustomDict(std::string name);
  // On success toasts, drops the book from the selection and reloads while shown.
  Task<void> deleteCustomDict(DictVo book);

  // The screen went away: loads that end later change nothing and open nothing.
  void close();
  bool shown() const { return !_closed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  SelectBookPageState(AppRouter& router, Collaborators collaborators);
  Task<void> loadCatalogue(std::string userId, bool keepSelection);
  Task<std::vector<DictVo>> dictsToDownload();
  Task<void> writeSelection();

  AppRouter& _router;
  Collaborators _c;
  DictSortOrder _sortOrder = DictSortOrder::newestFirst;
  std::vector<DictGroupVo> _tabs;
  std::vector<DictVo> _customDicts;
  std::vector<DictVo> _selection;
  bool _loading = false;
  std::map<std::string, int> _chosenSubCategory;
  std::vector<std::size_t> _filteredTabIndexes;
  std::optional<DictTabController> _tabController;
  std::uint64_t _controllersMade = 0;
  std::string _searchText;
  std::string _keyword;
  bool _closed = false;
  engine::Signal<> _changed;
};

}  // namespace vokra

/*
 * Loads a user's catalogue and custom books, holds the selection, search text and sort order that
 * the screen shows, and saves the selection. loadData fills the tabs, the custom books and, unless
 * told to keep it, the selection, then works out which tabs pass the search. save writes the
 * selection in a transaction, offers books without words for download, asks for a sync and leaves
 * the page, in that order. Outside services are reached through the collaborators, several of
 * which may be unset. Work that can outlast the screen holds a shared pointer to the state and
 * tests shown() before it uses the router.
 */
#include "app/state/select_book/select_book_page_state.h"

#include <algorithm>
#include <unordered_map>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/db.h"
#include "app/db/ext/catalogue.h"
#include "app/db/tables/learning.h"
#include "app/global.h"
#include "app/model/system_user.h"
#include "app/router/app_router.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/error_handler.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/state/select_book/dict_catalogue.h"
#include "app/event/events.h"
#include "app/model/system_user.h"
#include "app/services/loading_service.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/util/app_clock.h"
#include "app/util/date_time.h"
#include "app/util/pinyin/pinyin.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"
#include "engine/error_hooks.h"

namespace vokra {

namespace {

constexpr const char* kLoadScene = "加载词书数据";
constexpr const char* kDownloadScene = "下载用户词书";
constexpr const char* kSaveScene = "保存用户词书选择";

bool holdsDict(const std::vector<DictVo>& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const DictVo& d) { return d.id == id; });
}

// A chosen book from its local row, as the selection remembers it.
DictVo selectedDictFromRow(const Dict& row) {
  DictVo vo;
  vo.id = row.id;
  vo.name = row.name;
  vo.shortName = dictShortName(row.name);
  vo.wordCount = row.wordCount;
  vo.createTime = row.createTime;
  vo.baseDictId = row.baseDictId;
  return vo;
}

// The local row of a chosen catalogue book that has none yet; the catalogue owns it, so no change log.
Dict catalogueRowFor(const DictVo& book, const DateTime& now) {
  // Name, then short name, then this placeholder. Other absent fields get defaults in the row
  // below, such as the system user as owner, zero words and `now` for both times.
  std::string name = "未命名词书";
  if (book.name && !book.name->empty()) {
    name = *book.name;
  } else if (book.shortName && !book.shortName->empty()) {
    name = *book.shortName;
  }
  return Dict{.id = book.id,
              .isReady = true,
              .isShared = true,
              .name = std::move(name),
              .wordCount = book.wordCount.value_or(0),
              .ownerId = book.owner && book.owner->id ? *book.owner->id : std::string(kSystemUserId),
              .visible = true,
              .editable = book.editable.value_or(false),
              .deletable = book.deletable.value_or(true),
              .baseDictId = book.baseDictId,
              .createTime = book.createTime.value_or(now),
              .updateTime = book.updateTime.value_or(now)};
}

}  // namespace

SelectBookPageState::Collaborators SelectBookPageState::appCollaborators() {
  return {
      .database = [] { return MyDatabase::instance(); },
      .wordBo = &WordBo::instance(),
      .refreshLoggedInUser = [] { return Global::refreshLoggedInUser(); },
      .storedSortOrder = &readSortOrderPref,
      .storeSortOrder = &writeSortOrderPref,
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .reportNetworkError =
          [](std::exception_ptr e, const std::string& scene, bool toast) {
            ErrorHandler::handleNetworkError(e, engine::currentStackTrace(), scene, toast);
          },
      .prewarmPinyin = [] { prewarmPinyin(); },
      .dictDownloadOpen = [] {
        auto port = DictDownloadDialogPort::current();
        return port && port->isShowing();
      },
      .showDictDownloadDialog = [](std::vector<DictVo> dicts) -> Task<void> {
        auto port = DictDownloadDialogPort::current();
        if (!port) co_return;  // no dialog in this process: the download is left out
        co_await port->show(std::move(dicts), [] {});
      },
      .withLoading = [](Task<void> step, std::string text) -> Task<void> {
        co_await LoadingUtils::withApiLoading(std::move(step), std::move(text));
      },
      .requestSync = [] { ThrottledDbSyncService::instance().requestSync(); },
      .reportError =
          [](std::exception_ptr e, const std::string& scene) {
            ErrorHandler::handleError(e, engine::currentStackTrace(), scene, {.showToast = true});
          },
      .publishLearningDictChanged = [] { EventBus::publishLearningDictChanged(); },
      .toastInfo = [](const std::string& t) { ToastUtil::info(t); },
  };
}

std::optional<std::string> SelectBookPageState::readSortOrderPref() {
  try {
    return Prefs::read<std::string>(DictSortOrderExt::kPrefKey);
  } catch (const PrefsTypeError&) {
    return std::nullopt;  // a value of another type names no order
  }
}

void SelectBookPageState::writeSortOrderPref(std::string_view name) {
  // Nothing waits for the write, so a new order takes effect on the screen without regard to when
  // it is stored.
  engine::detach(Prefs::write(DictSortOrderExt::kPrefKey, std::string(name)));
}

std::shared_ptr<SelectBookPageState> SelectBookPageState::create(AppRouter& router, Collaborators collaborators) {
  return std::shared_ptr<SelectBookPageState>(new SelectBookPageState(router, std::move(collaborators)));
}

SelectBookPageState::SelectBookPageState(AppRouter& router, Collaborators collaborators)
    : _router(router), _c(std::move(collaborators)) {
  // An unset collaborator and a preference of the wrong type both arrive as nullopt, which leaves
  // the default order to fromName.
  _sortOrder = DictSortOrderExt::fromName(_c.storedSortOrder ? _c.storedSortOrder() : std::nullopt);
  if (_c.prewarmPinyin) _c.prewarmPinyin();
}

SelectBookPageState::~SelectBookPageState() { close(); }

// The destructor runs this too, so it has to stay harmless when repeated. Without a controller,
// selectTab does nothing.
void SelectBookPageState::close() {
  _closed = true;
  _tabController.reset();
}

Task<void> SelectBookPageState::loadData(bool keepSelection) {
  auto keep = shared_from_this();  // the screen may go while the catalogue loads
  _loading = true;
  _changed.emit();
  std::exception_ptr failure;
  try {
    const std::optional<User> user = co_await _c.refreshLoggedInUser();
    if (!user) {
      _c.toastError("请先登录");
      if (shown()) _router.replace("/login");
      co_return;
    }
    co_await loadCatalogue(user->id, keepSelection);
  } catch (...) {
    failure = std::current_exception();
  }
  // After reporting, a failed load goes on like a good one: the loading flag is cleared and the
  // search is applied to whatever tabs and books are in place.
  if (failure) _c.reportNetworkError(failure, kLoadScene, true);
  if (!shown()) co_return;
  _loading = false;
  recomputeFilteredCategories();
}

Task<void> SelectBookPageState::loadCatalogue(std::string userId, bool keepSelection) {
  auto db = _c.database();
  co_await db->connection();
  const auto groups = db->dictGroups().select();
  const auto links = db->groupAndDictLinks().select();
  const auto dicts = db->dicts().select();
  const auto learning = co_await db->dao<LearningDictsDao>().getLearningDictsOfUser(userId);

  // Assembled in a local vector, so that a failure in the reads above leaves the previous tabs as
  // they were.
  std::vector<DictGroupVo> tabs{makeCustomTab()};
  for (DictGroupVo& tab : buildCatalogueTabs(groups, links, dicts)) tabs.push_back(std::move(tab));
  _tabs = std::move(tabs);
  // try_emplace leaves an existing entry alone: after a reload a tab keeps its chosen
  // sub-category, and a tab with a new name starts at 0.
  for (const DictGroupVo& tab : _tabs) _chosenSubCategory.try_emplace(tab.name, 0);

  std::vector<DictVo> custom = co_await _c.wordBo->getCustomDicts(userId);
  // Taken out before _customDicts is set, so neither the custom list nor the search over it meets
  // this book.
  std::erase_if(custom, [](const DictVo& d) { return d.name == kMasteredBookName; });
  _customDicts = std::move(custom);

  // createCustomDict and deleteCustomDict reload this way, so that choices not yet saved survive.
  if (keepSelection) co_return;
  std::unordered_map<std::string, const Dict*> rowsById;
  // The map points into `dicts`, which must stay alive and unchanged until the selection is built.
  for (const Dict& d : dicts) rowsById.emplace(d.id, &d);
  std::vector<DictVo> selection;
  for (const LearningDict& ld : learning) {
    // Two learning rows for one book give a single selected entry, placed where the first stood.
    if (std::any_of(selection.begin(), selection.end(), [&](const DictVo& s) { return s.id == ld.dictId; })) continue;
    auto own = std::find_if(_customDicts.begin(), _customDicts.end(), [&](const DictVo& d) { return d.id == ld.dictId; });
    if (own != _customDicts.end()) {
      selection.push_back(*own);
    } else if (auto row = rowsById.find(ld.dictId); row != rowsById.end()) {
      selection.push_back(selectedDictFromRow(*row->second));
    } else {
      // Kept with nothing but its id. writeSelection deletes learning rows whose book is not in
      // the selection, so leaving it out here would remove it on the next save.
      DictVo idOnly;
      idOnly.id = ld.dictId;
      selection.push_back(std::move(idOnly));
    }
  }
  _selection = std::move(selection);
}

Task<bool> SelectBookPageState::downloadADict(DictVo dict, std::function<void(double)> onProgress) {
  // The qualifier is needed: the bare name would find this member function and call it again.
  return vokra::downloadADict(std::move(dict), std::move(onProgress));
}

// Collects the chosen books that have no local words, with a derived book's source ahead of it.
// Take X and B chosen, B based on the catalogue book A, and none with words: the list grows from X
// to A, X and then to A, X, B.
Task<std::vector<DictVo>> SelectBookPageState::dictsToDownload() {
  auto db = _c.database();
  std::vector<DictVo> list;
  const std::vector<DictVo> selection = _selection;  // a reload meanwhile must not move it under us
  for (const DictVo& book : selection) {
    if (book.baseDictId && !book.baseDictId->empty()) {
      std::optional<DictVo> source;  // the first book of that id, tab by tab
      for (const DictGroupVo& tab : _tabs) {
        if (!tab.childGroups) continue;
        for (const DictGroupVo& sub : *tab.childGroups) {
          if (!sub.dicts) continue;
          auto it = std::find_if(sub.dicts->begin(), sub.dicts->end(),
                                 [&](const DictVo& d) { return d.id == *book.baseDictId; });
          if (it != sub.dicts->end()) {
            source = *it;
            break;
          }
        }
        if (source) break;
      }
      // A source that no tab holds is passed over, and one already listed is not added twice.
      if (source && !holdsDict(list, source->id)) {
        // Each co_await stands alone rather than inside a condition.
        const bool sourceHasWords = co_await db->dao<DictWordsDao>().hasDictWords(source->id);
        if (!sourceHasWords) {
          list.insert(list.begin(), *source);
          appLogger().i("衍生版依赖源词书，添加源词书下载: " + source->id);
        }
      }
    }
    // Words are looked up just for a book with a local row; a book without a row counts as having
    // none.
    const std::optional<Dict> row = co_await db->dao<DictsDao>().findById(book.id);
    bool hasWords = false;
    if (row) hasWords = co_await db->dao<DictWordsDao>().hasDictWords(book.id);
    if (hasWords) continue;
    // The book may already be listed as the source of one chosen before it.
    if (!holdsDict(list, book.id)) list.push_back(book);
  }
  co_return list;
}

Task<void> SelectBookPageState::downloadDicts() {
  auto keep = shared_from_this();
  std::exception_ptr failure;
  try {
    std::vector<DictVo> list = co_await dictsToDownload();
    // Asked after the list is ready, because the screen may have gone or a download dialog may
    // have opened during the lookups.
    if (!list.empty() && shown() && !(_c.dictDownloadOpen && _c.dictDownloadOpen()) && _c.showDictDownloadDialog)
      co_await _c.showDictDownloadDialog(std::move(list));
  } catch (...) {
    failure = std::current_exception();
  }
  // Reported and not rethrown, so save goes on to the sync after a failed download.
  if (failure && _c.reportNetworkError) _c.reportNetworkError(failure, kDownloadScene, true);
}

Task<void> SelectBookPageState::writeSelection() {
  const std::optional<User> user = co_await _c.refreshLoggedInUser();
  if (!user) throw std::runtime_error("用户未登录");
  auto db = _c.database();
  co_await db->connection();
  // Copied because _selection can change during the awaits below; removals and additions must work
  // from the same set.
  const std::vector<DictVo> selection = _selection;
  try {
    // Removals and additions share one transaction, so that a failure halfway does not leave a
    // mixture of the old and new selection.
    co_await db->transaction([&]() -> Task<void> {
      auto& learning = db->dao<LearningDictsDao>();
      const std::vector<LearningDict> existing = co_await learning.getLearningDictsOfUser(user->id);
      // With A and B stored and B and C chosen, A is deleted here; below, B gets a new update time
      // and C a new row.
      for (const LearningDict& row : existing) {
        if (!holdsDict(selection, row.dictId)) co_await learning.deleteEntity(row, true);
      }
      for (const DictVo& book : selection) {
        const DateTime now = AppClock::now();
        auto kept = std::find_if(existing.begin(), existing.end(), [&](const LearningDict& l) { return l.dictId == book.id; });
        if (kept != existing.end()) {
          // Starts from the stored row, so fields such as isPrivileged, fetchMastered and
          // createTime keep their values.
          LearningDict row = *kept;
          row.updateTime = now;
          co_await learning.saveEntity(std::move(row), true);
          continue;
        }
        const std::optional<Dict> local = co_await db->dao<DictsDao>().findById(book.id);
        // Comes before the learning row, so that the row refers to a book that exists locally.
        if (!local) co_await db->dao<DictsDao>().saveEntity(catalogueRowFor(book, now), false);
        co_await learning.saveEntity(LearningDict{.userId = user->id, .dictId = book.id, .isPrivileged = false,
                                                  .fetchMastered = false, .sortAlg = "ORIGINAL",
                                                  .createTime = now, .updateTime = now},
                                     true);
        appLogger().i("用户[" + user->nickName.value_or("") + "]选择了单词书[" + book.name.value_or("") + "]");
      }
    });
  } catch (...) {
    appLogger().e("保存用户词书选择失败: " + engine::describeError(std::current_exception()));
    // Rethrown so that save reports the failure to the user and stops before the download.
    throw;
  }
}

Task<void> SelectBookPageState::save() {
  auto keep = shared_from_this();
  std::exception_ptr failure;
  try {
    co_await _c.withLoading(writeSelection(), "保存选择...");
    const std::optional<User> user = co_await _c.refreshLoggedInUser();
    if (!user || user->id.empty()) throw std::runtime_error("用户未登录");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The page stays open and _selection is untouched, so the user can save again.
    _c.reportNetworkError(failure, kSaveScene, true);
    co_return;
  }
  co_await downloadDicts();
  co_await _c.withLoading(syncDb(), "同步数据...");
  // The steps above can outlast the page, and a pop would then take some other page off the
  // router.
  if (!shown()) co_return;
  if (_c.publishLearningDictChanged) _c.publishLearningDictChanged();
  _router.pop();
}

Task<void> SelectBookPageState::syncDb() {
  std::exception_ptr failure;
  try {
    // The request is passed as an argument, so the coroutine frame holds its own copy. The step
    // ends when the request returns; nothing here awaits the sync itself.
    co_await _c.withLoading(
        [](std::function<void()> request) -> Task<void> {
          if (request) request();
          co_return;
        }(_c.requestSync),
        "同步数据...");
  } catch (...) {
    failure = std::current_exception();
  }
  // Kept from the caller, so save still announces the change and closes the page when the request
  // fails.
  if (failure && _c.reportError) _c.reportError(failure, "同步数据失败");
}

// The new-words book stays in _customDicts and is shown there, but it does not count as one the
// user made.
std::size_t SelectBookPageState::customDictCount() const {
  return static_cast<std::size_t>(std::count_if(_customDicts.begin(), _customDicts.end(), [](const DictVo& d) {
    const std::string name = d.name.value_or("");
    return name != kNewWordsBookName && name != kMasteredBookName;
  }));
}

Task<SelectBookPageState::CreateOutcome> SelectBookPageState::createCustomDict(std::string name) {
  auto keep = shared_from_this();
  const std::string trimmed = text::trim(name);
  // A blank name and a missing user both end as ignored, without a toast; failed is kept for a
  // refusal by createCustomDict, which does show one.
  if (trimmed.empty()) co_return CreateOutcome::ignored;
  const std::optional<User> user = co_await _c.refreshLoggedInUser();
  if (!user) co_return CreateOutcome::ignored;
  const Result<std::string> result = co_await _c.wordBo->createCustomDict(trimmed, user->id);
  if (!result.success) {
    _c.toastError(result.msg && !result.msg->empty() ? *result.msg : "创建失败");
    co_return CreateOutcome::failed;
  }
  if (_c.toastInfo) _c.toastInfo("创建成功");
  if (shown()) co_await loadData(true);
  co_return CreateOutcome::created;
}

Task<void> SelectBookPageState::deleteCustomDict(DictVo book) {
  auto keep = shared_from_this();
  const Result<void> result = co_await _c.wordBo->deleteCustomDict(book.id);
  if (!result.success) {
    _c.toastError(result.msg && !result.msg->empty() ? *result.msg : "删除失败");
    co_return;
  }
  if (_c.toastInfo) _c.toastInfo("已删除");
  // Needed because the reload below keeps the selection: the deleted book would stay chosen, and
  // the next save would write it.
  std::erase_if(_selection, [&](const DictVo& d) { return d.id == book.id; });
  _changed.emit();
  if (shown()) co_await loadData(true);
}

// The tabs need no new filtering, as the order does not affect which of them match; booksShown
// sorts on each call and picks the new order up.
void SelectBookPageState::setSortOrder(DictSortOrder order) {
  _sortOrder = order;
  if (_c.storeSortOrder) _c.storeSortOrder(DictSortOrderExt::name(order));
  _changed.emit();
}

bool SelectBookPageState::isDictSelected(const DictVo& book) const {
  return std::any_of(_selection.begin(), _selection.end(), [&](const DictVo& s) { return s.id == book.id; });
}

// Entries are matched by id, so the same book ticked under "全部" and under a child switches one
// entry. A newly chosen book goes to the end.
void SelectBookPageState::toggleDictSelectedStatus(const DictVo& book) {
  auto it = std::find_if(_selection.begin(), _selection.end(), [&](const DictVo& s) { return s.id == book.id; });
  if (it != _selection.end()) {
    _selection.erase(it);
  } else {
    _selection.push_back(book);
  }
  _changed.emit();
}

int SelectBookPageState::chosenSubCategoryOf(const std::string& tabName) const {
  auto it = _chosenSubCategory.find(tabName);
  return it == _chosenSubCategory.end() ? 0 : it->second;
}

void SelectBookPageState::chooseSubCategory(const std::string& tabName, int index) {
  _chosenSubCategory[tabName] = index;
  _changed.emit();
}

// The pointers lead into _tabs and become invalid when a load replaces it, so they should be
// fetched again and not stored.
std::vector<const DictGroupVo*> SelectBookPageState::filteredTabs() const {
  std::vector<const DictGroupVo*> out;
  out.reserve(_filteredTabIndexes.size());
  for (std::size_t i : _filteredTabIndexes) out.push_back(&_tabs[i]);
  return out;
}

// An index past the end or equal to the current one is ignored, without a redraw.
void SelectBookPageState::selectTab(std::size_t index) {
  if (!_tabController || index >= _tabController->length || index == _tabController->index) return;
  _tabController->index = index;
  _changed.emit();
}

void SelectBookPageState::setSearchText(std::string text) {
  _searchText = std::move(text);
  recomputeFilteredCategories();
}

// Has to run after a change of the search text, the tabs or the custom books, because the keyword
// and the tab positions are derived from them.
void SelectBookPageState::recomputeFilteredCategories() {
  _keyword = searchKeyword(_searchText);
  _filteredTabIndexes = filterCatalogueTabs(_tabs, _customDicts, _keyword);
  // A different number of tabs gets a new controller, back at index 0 and with the next generation
  // number; with the same number the current index stays.
  if (!_tabController || _tabController->length != _filteredTabIndexes.size()) {
    _tabController = DictTabController{.length = _filteredTabIndexes.size(), .index = 0, .generation = ++_controllersMade};
  }
  _changed.emit();
}

std::vector<const DictGroupVo*> SelectBookPageState::subCategoriesShown(const DictGroupVo& tab) const {
  // Qualified because the member of the same name hides the free function.
  return vokra::subCategoriesShown(tab, _keyword);
}

std::vector<DictVo> SelectBookPageState::booksShown(const std::vector<DictVo>& books, bool customTab) const {
  return vokra::booksShown(books, _keyword, _sortOrder, customTab);
}

}  // namespace vokra

#include "app/state/select_book/select_book_page_state.h"

#include <algorithm>
#include <unordered_map>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/error_handler.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/services/util.h"
#include "app/services/word/word_bo.h"
#include "app/state/select_book/dict_catalogue.h"
#include "app/util/pinyin/pinyin.h"
#include "engine/async/runtime.h"
#include "engine/error_hooks.h"

namespace vokra {

namespace {

constexpr const char* kLoadScene = "加载词书数据";
constexpr const char* kDownloadScene = "下载用户词书";

bool holdsDict(const std::vector<DictVo>& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const DictVo& d) { return d.id == id; });
}

// A chosen book from its local row, as the selection remembers it.
DictVo selectedDictFromRow(const Dict& row) {
  DictVo vo;
  vo.id = row.id;
  vo.name = row.name;
  vo.shortName = Util::getShortName(row.name);
  vo.wordCount = row.wordCount;
  vo.createTime = row.createTime;
  vo.baseDictId = row.baseDictId;
  return vo;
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
  engine::detach(Prefs::write(DictSortOrderExt::kPrefKey, std::string(name)));
}

std::shared_ptr<SelectBookPageState> SelectBookPageState::create(AppRouter& router, Collaborators collaborators) {
  return std::shared_ptr<SelectBookPageState>(new SelectBookPageState(router, std::move(collaborators)));
}

SelectBookPageState::SelectBookPageState(AppRouter& router, Collaborators collaborators)
    : _router(router), _c(std::move(collaborators)) {
  _sortOrder = DictSortOrderExt::fromName(_c.storedSortOrder ? _c.storedSortOrder() : std::nullopt);
  if (_c.prewarmPinyin) _c.prewarmPinyin();
}

SelectBookPageState::~SelectBookPageState() { close(); }

void SelectBookPageState::close() {
  _closed = true;
  _tabController.reset();
}

Task<void> SelectBookPageState::loadData(bool keepSelection) {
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

  std::vector<DictGroupVo> tabs{makeCustomTab()};
  for (DictGroupVo& tab : buildCatalogueTabs(groups, links, dicts)) tabs.push_back(std::move(tab));
  _tabs = std::move(tabs);
  for (const DictGroupVo& tab : _tabs) _chosenSubCategory.try_emplace(tab.name, 0);

  std::vector<DictVo> custom = co_await _c.wordBo->getCustomDicts(userId);
  std::erase_if(custom, [](const DictVo& d) { return d.name == kMasteredBookName; });
  _customDicts = std::move(custom);

  if (keepSelection) co_return;
  std::unordered_map<std::string, const Dict*> rowsById;
  for (const Dict& d : dicts) rowsById.emplace(d.id, &d);
  std::vector<DictVo> selection;
  for (const LearningDict& ld : learning) {
    if (std::any_of(selection.begin(), selection.end(), [&](const DictVo& s) { return s.id == ld.dictId; })) continue;
    auto own = std::find_if(_customDicts.begin(), _customDicts.end(), [&](const DictVo& d) { return d.id == ld.dictId; });
    if (own != _customDicts.end()) {
      selection.push_back(*own);
    } else if (auto row = rowsById.find(ld.dictId); row != rowsById.end()) {
      selection.push_back(selectedDictFromRow(*row->second));
    } else {
      DictVo idOnly;
      idOnly.id = ld.dictId;
      selection.push_back(std::move(idOnly));
    }
  }
  _selection = std::move(selection);
}

Task<bool> SelectBookPageState::downloadADict(DictVo dict, std::function<void(double)> onProgress) {
  return vokra::downloadADict(std::move(dict), std::move(onProgress));
}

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
      if (source && !holdsDict(list, source->id)) {
        // Each co_await stands alone rather than inside a condition.
        const bool sourceHasWords = co_await db->dao<DictWordsDao>().hasDictWords(source->id);
        if (!sourceHasWords) {
          list.insert(list.begin(), *source);
          appLogger().i("衍生版依赖源词书，添加源词书下载: " + source->id);
        }
      }
    }
    const std::optional<Dict> row = co_await db->dao<DictsDao>().findById(book.id);
    bool hasWords = false;
    if (row) hasWords = co_await db->dao<DictWordsDao>().hasDictWords(book.id);
    if (hasWords) continue;
    if (!holdsDict(list, book.id)) list.push_back(book);
  }
  co_return list;
}

Task<void> SelectBookPageState::downloadDicts() {
  auto keep = shared_from_this();
  std::exception_ptr failure;
  try {
    std::vector<DictVo> list = co_await dictsToDownload();
    if (!list.empty() && shown() && !(_c.dictDownloadOpen && _c.dictDownloadOpen()) && _c.showDictDownloadDialog)
      co_await _c.showDictDownloadDialog(std::move(list));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && _c.reportNetworkError) _c.reportNetworkError(failure, kDownloadScene, true);
}

void SelectBookPageState::setSortOrder(DictSortOrder order) {
  _sortOrder = order;
  if (_c.storeSortOrder) _c.storeSortOrder(DictSortOrderExt::name(order));
  _changed.emit();
}

bool SelectBookPageState::isDictSelected(const DictVo& book) const {
  return std::any_of(_selection.begin(), _selection.end(), [&](const DictVo& s) { return s.id == book.id; });
}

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

std::vector<const DictGroupVo*> SelectBookPageState::filteredTabs() const {
  std::vector<const DictGroupVo*> out;
  out.reserve(_filteredTabIndexes.size());
  for (std::size_t i : _filteredTabIndexes) out.push_back(&_tabs[i]);
  return out;
}

void SelectBookPageState::selectTab(std::size_t index) {
  if (!_tabController || index >= _tabController->length || index == _tabController->index) return;
  _tabController->index = index;
  _changed.emit();
}

void SelectBookPageState::setSearchText(std::string text) {
  _searchText = std::move(text);
  recomputeFilteredCategories();
}

void SelectBookPageState::recomputeFilteredCategories() {
  _keyword = searchKeyword(_searchText);
  _filteredTabIndexes = filterCatalogueTabs(_tabs, _customDicts, _keyword);
  if (!_tabController || _tabController->length != _filteredTabIndexes.size()) {
    _tabController = DictTabController{.length = _filteredTabIndexes.size(), .index = 0, .generation = ++_controllersMade};
  }
  _changed.emit();
}

std::vector<const DictGroupVo*> SelectBookPageState::subCategoriesShown(const DictGroupVo& tab) const {
  return vokra::subCategoriesShown(tab, _keyword);
}

std::vector<DictVo> SelectBookPageState::booksShown(const std::vector<DictVo>& books, bool customTab) const {
  return vokra::booksShown(books, _keyword, _sortOrder, customTab);
}

}  // namespace vokra

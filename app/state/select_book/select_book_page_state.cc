#include "app/state/select_book/select_book_page_state.h"

#include <algorithm>
#include <unordered_map>

#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/global.h"
#include "app/router/app_router.h"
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

#pragma once
// The dictionary chooser's catalogue as data: the tabs built from the local catalogue tables, the order
// of books under a sort order, and the search that matches Chinese names also by pinyin. Pure functions
// over values; the chooser's state (select_book_page_state.h) holds the results.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/vo/dict_group_vo.h"
#include "app/db/ext/dict_extensions.h"
#include "app/db/tables/catalogue.h"
#include "app/db/tables/words.h"
#include "app/model/dict_sort_order.h"

namespace vokra {

inline constexpr std::string_view kCustomTabId = "custom_root";
inline constexpr std::string_view kCustomTabName = "自定义";
inline constexpr std::string_view kAllSubCategoryName = "全部";
inline constexpr std::string_view kAllSubCategoryIdPrefix = "all_";

// Tabs are told apart by name.
inline bool isCustomTab(const DictGroupVo& tab) { return tab.name == kCustomTabName; }
DictGroupVo makeCustomTab();

// A catalogue book from its `dicts` row.
DictVo catalogueDictVo(const Dict& row);

// The catalogue tabs after the custom tab, one per top group that has a visible book: each holds its
// sub-categories ("全部" and the children, a lone child, or the group itself).
std::vector<DictGroupVo> buildCatalogueTabs(const std::vector<DictGroup>& groups,
                                            const std::vector<GroupAndDictLink>& links,
                                            const std::vector<Dict>& dicts);

// --- order
// shortName, else name, else "".
const std::string& dictSortName(const DictVo& book);
// The first four-digit year from 1900 to 2099 anywhere in the name.
std::optional<int> extractDictYear(std::string_view name);
// Negative when `a` goes first under `order`: a year in the name decides, then the creation time
// (only when neither name has a year), then the lower-cased names by UTF-16 code units.
int compareDicts(const DictVo& a, const DictVo& b, DictSortOrder order);
// Sorts stably by `compareDicts`; in the custom tab "生词本" goes first.
void sortDicts(std::vector<DictVo>& books, DictSortOrder order, bool customTab = false);

// --- search
// The search text trimmed and lower-cased.
std::string searchKeyword(std::string_view searchText);
// Whether `text` matches the normalised keyword: it contains the keyword (spaces removed), or its full
// pinyin or pinyin initials do, or it holds every character of the keyword in any order. An absent or
// empty text never matches; an empty keyword matches any other text.
bool fuzzyMatch(const std::optional<std::string>& text, std::string_view keyword);
// By name or shortName.
bool dictMatches(const DictVo& book, std::string_view keyword);
// The tabs that keep a matching book: the custom tab by the custom books, a catalogue tab by a visible
// book of one of its sub-categories. Every tab with an empty keyword.
// Their positions in `tabs`.
std::vector<std::size_t> filterCatalogueTabs(const std::vector<DictGroupVo>& tabs,
                                             const std::vector<DictVo>& customBooks, std::string_view keyword);
// The sub-categories of a catalogue tab that hold a visible matching book, in order.
std::vector<const DictGroupVo*> subCategoriesShown(const DictGroupVo& tab, std::string_view keyword);
// The books of a list that are shown, sorted: matching ones (all with an empty keyword), and in a
// catalogue list only visible ones.
std::vector<DictVo> booksShown(const std::vector<DictVo>& books, std::string_view keyword, DictSortOrder order,
                               bool customTab);

}  // namespace vokra

/*
 * Builds the chooser's tabs from catalogue rows, then filters and sorts their books by a keyword
 * and an order. The tab filters and booksShown match through dictMatches and fuzzyMatch, which
 * expect a keyword already normalised by searchKeyword. Sorting computes one key per book and
 * compares the keys; compareDicts goes through the same comparison for a single pair. Between
 * calls a process-wide cache keeps the match forms of each text, and it is emptied when it has
 * grown too large.
 */
#include "app/state/select_book/dict_catalogue.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/db/ext/catalogue.h"
#include "app/util/pinyin/pinyin.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// What a book's order reads of it, computed once per sort.
struct DictOrderKey {
  std::u16string lowerName;
  std::optional<int> year;
  std::optional<DateTime> createTime;
};

// The year is read just when the order uses it, as compareOrderKeys ignores it under nameAsc. The
// UTF-16 copy makes names compare by code unit instead of by byte.
DictOrderKey dictOrderKey(const DictVo& book, bool withYear) {
  const std::string& name = dictSortName(book);
  DictOrderKey key{text::toUtf16(text::toLower(name)), std::nullopt, book.createTime};
  if (withYear) key.year = extractDictYear(name);
  return key;
}

int compareOrderKeys(const DictOrderKey& a, const DictOrderKey& b, DictSortOrder order) {
  if (order != DictSortOrder::nameAsc) {
    const bool newest = order == DictSortOrder::newestFirst;
    if (a.year && b.year) {
      // Comparing the outcome of > with `newest` flips the sign for the other order: 2023 against
      // 2021 gives -1 with newest set and 1 without. Equal years go straight to the names, without
      // a look at the creation times.
      if (*a.year != *b.year) return (*a.year > *b.year) == newest ? -1 : 1;
    } else if (a.year || b.year) {
      return a.year ? -1 : 1;  // a dated name first under both orders
    } else if (a.createTime && b.createTime) {
      if (*a.createTime != *b.createTime) return (*a.createTime > *b.createTime) == newest ? -1 : 1;
    } else if (a.createTime || b.createTime) {
      // The one with a time: first under newest, last under oldest.
      return a.createTime.has_value() == newest ? -1 : 1;
    }
  }
  const int c = a.lowerName.compare(b.lowerName);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A text's forms the search compares against, kept per text: the keystrokes of one search look at the
// same names again and again.
struct MatchForms {
  std::string lower;
  std::u32string chars;  // sorted, unique
  // Filled by fuzzyMatch once a plain text search has missed, so a text matched directly costs no
  // pinyin work.
  std::optional<SearchSyllables> syllables;
};

// The returned reference stays valid until a later call clears the map, since adding entries to an
// unordered_map does not move the existing ones. The clear comes before the insert and so cannot
// drop the entry being returned.
MatchForms& matchFormsOf(const std::string& text) {
  static std::unordered_map<std::string, MatchForms> cache;
  if (cache.size() > 50000) cache.clear();
  auto [it, added] = cache.try_emplace(text);
  if (added) {
    it->second.lower = text::toLower(text);
    it->second.chars = text::toCodePoints(it->second.lower);
    // fuzzyMatch looks characters up by binary search, which needs them in order.
    std::sort(it->second.chars.begin(), it->second.chars.end());
    it->second.chars.erase(std::unique(it->second.chars.begin(), it->second.chars.end()), it->second.chars.end());
  }
  return it->second;
}

std::vector<DictVo> asCatalogueBooks(const std::vector<Dict>& rows) {
  std::vector<DictVo> out;
  out.reserve(rows.size());
  for (const Dict& d : rows) out.push_back(catalogueDictVo(d));
  return out;
}

// An absent list and an absent visible flag both count as no match.
bool anyVisibleMatch(const std::optional<std::vector<DictVo>>& books, std::string_view keyword) {
  if (!books) return false;
  return std::any_of(books->begin(), books->end(),
                     [&](const DictVo& b) { return b.visible.value_or(false) && dictMatches(b, keyword); });
}

}  // namespace

DictGroupVo makeCustomTab() {
  DictGroupVo tab = DictGroupVo::make(std::string(kCustomTabId), std::string(kCustomTabName), std::vector<DictVo>{});
  return tab;
}

DictVo catalogueDictVo(const Dict& row) {
  DictVo vo;
  vo.id = row.id;
  vo.name = row.name;
  vo.shortName = dictShortName(row.name);
  vo.wordCount = row.wordCount;
  // Set whatever row.visible says, so callers must pass rows that belong in the catalogue; the
  // search and booksShown drop catalogue books without this flag.
  vo.visible = true;
  vo.createTime = row.createTime;
  vo.updateTime = row.updateTime;
  vo.baseDictId = row.baseDictId;
  return vo;
}

std::vector<DictGroupVo> buildCatalogueTabs(const std::vector<DictGroup>& groups,
                                            const std::vector<GroupAndDictLink>& links,
                                            const std::vector<Dict>& dicts) {
  std::unordered_set<std::string> visibleIds;
  for (const Dict& d : dicts) {
    if (d.visible) visibleIds.insert(d.id);
  }
  std::vector<DictGroupVo> tabs;
  for (CatalogueCategory& category : buildCatalogue(groups, links, dicts)) {
    const DictGroup& top = category.group;
    std::unordered_set<std::string> ownIds;
    // Visible books linked to the top group itself; they are collected just to decide whether a
    // lone child also needs "全部" beside it.
    for (const GroupAndDictLink& link : links) {
      if (link.groupId == top.id && visibleIds.contains(link.dictId)) ownIds.insert(link.dictId);
    }
    DictGroupVo tab = DictGroupVo::make(top.id, top.name, std::vector<DictVo>{});
    tab.parentId = top.parentId;
    tab.displayIndex = top.displayIndex;
    std::vector<DictGroupVo> subs;
    const std::size_t children = category.subcategories.size();
    // Two children get "全部", and so does one child next to books of the top group's own. One child
    // without such books stands alone.
    if (children >= 2 || (children == 1 && !ownIds.empty())) {
      DictGroupVo all = DictGroupVo::make(std::string(kAllSubCategoryIdPrefix) + top.id,
                                          std::string(kAllSubCategoryName), asCatalogueBooks(category.dicts));
      subs.push_back(std::move(all));
    }
    if (children >= 1) {
      for (const CatalogueSubcategory& sub : category.subcategories) {
        DictGroupVo child = DictGroupVo::make(sub.group.id, sub.group.name, asCatalogueBooks(sub.dicts));
        child.parentId = top.id;
        child.displayIndex = sub.group.displayIndex;
        subs.push_back(std::move(child));
      }
    } else {
      // No child holds a book: the tab is the group itself; its books are all-books.
      subs.push_back(DictGroupVo::make(top.id, top.name, asCatalogueBooks(category.dicts)));
    }
    tab.childGroups = std::move(subs);
    tabs.push_back(std::move(tab));
  }
  return tabs;
}

// The result refers into `book` or to a static empty string, so it must not outlive the book; an
// empty shortName is passed over like an absent one.
const std::string& dictSortName(const DictVo& book) {
  static const std::string kEmpty;
  if (book.shortName && !book.shortName->empty()) return *book.shortName;
  if (book.name && !book.name->empty()) return *book.name;
  return kEmpty;
}

// Takes the first match without asking for a boundary around the digits: "12019" fails at the
// first position and gives 2019 at the second.
std::optional<int> extractDictYear(std::string_view name) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i + 4 <= name.size(); ++i) {
    const bool century = (name[i] == '1' && name[i + 1] == '9') || (name[i] == '2' && name[i + 1] == '0');
    if (century && digit(name[i + 2]) && digit(name[i + 3])) {
      return (name[i] - '0') * 1000 + (name[i + 1] - '0') * 100 + (name[i + 2] - '0') * 10 + (name[i + 3] - '0');
    }
  }
  return std::nullopt;
}

int compareDicts(const DictVo& a, const DictVo& b, DictSortOrder order) {
  const bool withYear = order != DictSortOrder::nameAsc;
  return compareOrderKeys(dictOrderKey(a, withYear), dictOrderKey(b, withYear), order);
}

void sortDicts(std::vector<DictVo>& books, DictSortOrder order, bool customTab) {
  const bool withYear = order != DictSortOrder::nameAsc;
  std::vector<std::pair<DictOrderKey, DictVo>> keyed;
  keyed.reserve(books.size());
  for (DictVo& b : books) {
    // Built in a statement of its own, because the next line moves from the book the key is read
    // from.
    DictOrderKey key = dictOrderKey(b, withYear);
    keyed.emplace_back(std::move(key), std::move(b));
  }
  auto isNewWords = [&](const DictVo& b) { return customTab && b.name == kNewWordsBookName; };
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
    const bool xFirst = isNewWords(x.second);
    const bool yFirst = isNewWords(y.second);
    // When both books or neither carry the name, the normal comparison decides, which keeps this a
    // strict ordering as stable_sort requires.
    if (xFirst != yFirst) return xFirst;
    return compareOrderKeys(x.first, y.first, order) < 0;
  });
  books.clear();
  for (auto& [key, book] : keyed) books.push_back(std::move(book));
}

std::string searchKeyword(std::string_view searchText) { return text::toLower(text::trim(searchText)); }

// The tests run from the strictest to the loosest: substring, pinyin, then single characters. The
// text is lowered here but the keyword is not, so an upper-case keyword would miss.
bool fuzzyMatch(const std::optional<std::string>& textValue, std::string_view keyword) {
  if (!textValue || textValue->empty()) return false;
  if (keyword.empty()) return true;
  std::string key;
  key.reserve(keyword.size());
  // Spaces leave the keyword but not the text: "new word" becomes "newword", which the text "new
  // word" does not contain, yet it matches through the character check at the latest.
  for (char c : keyword) {
    if (c != ' ') key += c;
  }
  if (key.empty()) return true;
  MatchForms& forms = matchFormsOf(*textValue);
  if (forms.lower.find(key) != std::string::npos) return true;
  if (!forms.syllables) forms.syllables = searchSyllablesOf(forms.lower);
  if (searchSyllablesContain(*forms.syllables, key)) return true;
  // Repeats and order do not count here, so the keyword "aab" matches the text "ba".
  for (char32_t c : text::toCodePoints(key)) {
    if (!std::binary_search(forms.chars.begin(), forms.chars.end(), c)) return false;
  }
  return true;
}

bool dictMatches(const DictVo& book, std::string_view keyword) {
  return fuzzyMatch(book.name, keyword) || fuzzyMatch(book.shortName, keyword);
}

std::vector<std::size_t> filterCatalogueTabs(const std::vector<DictGroupVo>& tabs,
                                             const std::vector<DictVo>& customBooks, std::string_view keyword) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const DictGroupVo& tab = tabs[i];
    bool keep = keyword.empty();
    // The tab from makeCustomTab holds no books of its own, so customBooks decides for it, without
    // the visible flag that catalogue books need.
    if (!keep && isCustomTab(tab)) {
      keep = std::any_of(customBooks.begin(), customBooks.end(),
                         [&](const DictVo& b) { return dictMatches(b, keyword); });
    } else if (!keep && tab.childGroups) {
      keep = std::any_of(tab.childGroups->begin(), tab.childGroups->end(),
                         [&](const DictGroupVo& sub) { return anyVisibleMatch(sub.dicts, keyword); });
    }
    if (keep) out.push_back(i);
  }
  return out;
}

// The pointers lead into `tab` and are valid as long as its childGroups stay unchanged.
std::vector<const DictGroupVo*> subCategoriesShown(const DictGroupVo& tab, std::string_view keyword) {
  std::vector<const DictGroupVo*> out;
  if (!tab.childGroups) return out;
  for (const DictGroupVo& sub : *tab.childGroups) {
    if (keyword.empty() || anyVisibleMatch(sub.dicts, keyword)) out.push_back(&sub);
  }
  return out;
}

std::vector<DictVo> booksShown(const std::vector<DictVo>& books, std::string_view keyword, DictSortOrder order,
                               bool customTab) {
  std::vector<DictVo> out;
  for (const DictVo& b : books) {
    if (!customTab && !b.visible.value_or(false)) continue;
    if (keyword.empty() || dictMatches(b, keyword)) out.push_back(b);
  }
  // Sorts copies, so the lists held by the tabs keep their own order.
  sortDicts(out, order, customTab);
  return out;
}

}  // namespace vokra

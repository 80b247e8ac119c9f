/*
 * Turns the flat lists of groups, group-to-dictionary links and dictionaries into a two-level tree
 * for display. Top groups are picked first, then each one's direct children; the dictionaries of
 * both levels are joined through the links and merged upwards into the category. Building works on
 * plain vectors, and loading only feeds it the three tables. Deeper groups are not visited, so
 * dictionaries linked only there do not appear.
 */
#include "app/db/ext/catalogue.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/util/text.h"

namespace vokra {

namespace {

void sortByDisplayIndex(std::vector<DictGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(),
                   [](const DictGroup& a, const DictGroup& b) { return a.displayIndex < b.displayIndex; });
}

void sortByShortName(std::vector<Dict>& dicts) {
  std::stable_sort(dicts.begin(), dicts.end(), [](const Dict& a, const Dict& b) {
    return text::toLower(dictShortName(a.name)) < text::toLower(dictShortName(b.name));
  });
}

bool hasNoParent(const DictGroup& g) { return !g.parentId || g.parentId->empty(); }

}  // namespace

std::string dictShortName(std::string_view dictFileName) {
  // The suffix is five characters and matched with case: "cet4.dict" gives "cet4", while
  // "cet4.DICT" stays whole.
  if (dictFileName.ends_with(".dict")) return std::string(dictFileName.substr(0, dictFileName.size() - 5));
  return std::string(dictFileName);
}

std::vector<CatalogueCategory> buildCatalogue(const std::vector<DictGroup>& groups,
                                              const std::vector<GroupAndDictLink>& links,
                                              const std::vector<Dict>& dicts) {
  // Holds pointers into `dicts`, which must stay unchanged while the tree is built; matches are
  // copied out. With a repeated id the first visible one wins.
  std::map<std::string, const Dict*, std::less<>> visibleDicts;
  for (const Dict& d : dicts) {
    if (d.visible) visibleDicts.emplace(d.id, &d);
  }
  auto dictsOf = [&](const DictGroup& g) {
    std::vector<Dict> out;
    std::set<std::string, std::less<>> seen;
    for (const auto& link : links) {
      if (link.groupId != g.id) continue;
      auto it = visibleDicts.find(link.dictId);
      // Skips links to hidden or unknown dictionaries, and a second link to the same one within
      // this group.
      if (it == visibleDicts.end() || !seen.insert(link.dictId).second) continue;
      out.push_back(*it->second);
    }
    sortByShortName(out);
    return out;
  };

  const DictGroup* root = nullptr;
  for (const auto& g : groups) {
    if (g.name == kCatalogueRootName) {
      root = &g;
      break;
    }
  }
  std::vector<DictGroup> top;
  for (const auto& g : groups) {
    if (g.name == kCatalogueRootName || g.name == kCatalogueOtherName) continue;
    // With no root group in the list, the groups with a null or empty parent id become the top
    // level.
    bool under = root ? (g.parentId && *g.parentId == root->id) : hasNoParent(g);
    if (under) top.push_back(g);
  }
  sortByDisplayIndex(top);

  std::vector<CatalogueCategory> out;
  for (const auto& category : top) {
    CatalogueCategory c{category, dictsOf(category), {}};
    std::vector<DictGroup> subs;
    for (const auto& g : groups) {
      if (g.name != kCatalogueOtherName && g.parentId && *g.parentId == category.id) subs.push_back(g);
    }
    sortByDisplayIndex(subs);
    // Seeded with the category's own dictionaries so that merging adds each id once. If the
    // category has A and its sub-categories have A, B and B, C, it ends with A, B, C, while each
    // sub-category keeps its full list.
    std::set<std::string, std::less<>> listed;
    for (const auto& d : c.dicts) listed.insert(d.id);
    for (const auto& sub : subs) {
      auto subDicts = dictsOf(sub);
      if (subDicts.empty()) continue;
      for (const auto& d : subDicts) {
        if (listed.insert(d.id).second) c.dicts.push_back(d);
      }
      c.subcategories.push_back({sub, std::move(subDicts)});
    }
    if (c.dicts.empty()) continue;
    // Merging appended dictionaries behind the sorted ones, so the list needs sorting again.
    sortByShortName(c.dicts);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<CatalogueCategory> loadCatalogue(SQLite::Database& db) {
  return buildCatalogue(DictGroupsTable(db).select(), GroupAndDictLinksTable(db).select(), DictsTable(db).select());
}

std::optional<DictGroup> adminCatalogueRoot(const std::vector<DictGroup>& groups) {
  for (const auto& g : groups) {
    if (g.name == kCatalogueRootName) return g;
  }
  for (const auto& g : groups) {
    if (!g.parentId) return g;
  }
  if (!groups.empty()) return groups.front();
  return std::nullopt;
}

std::vector<DictGroup> childGroups(const std::vector<DictGroup>& groups, std::string_view parentId) {
  std::vector<DictGroup> out;
  for (const auto& g : groups) {
    if (g.parentId && *g.parentId == parentId) out.push_back(g);
  }
  sortByDisplayIndex(out);
  return out;
}

}  // namespace vokra

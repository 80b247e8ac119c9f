#pragma once
// Reading the catalogue tree of published dictionaries into the categories the book chooser shows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/tables/catalogue.h"
#include "app/db/tables/words.h"

namespace SQLite {
class Database;
}

namespace vokra {

// Reserved group names, compared exactly.
inline constexpr std::string_view kCatalogueRootName = "root";
inline constexpr std::string_view kCatalogueOtherName = "其他";

// A dictionary file name without its ".dict" suffix.
std::string dictShortName(std::string_view dictFileName);

struct CatalogueSubcategory {
  DictGroup group;
  std::vector<Dict> dicts;  // visible dictionaries, by short name (less ".dict") ignoring case
};

struct CatalogueCategory {
  DictGroup group;
  std::vector<Dict> dicts;  // its own and its sub-categories' dictionaries, each once
  std::vector<CatalogueSubcategory> subcategories;  // only those with dictionaries
};

// The two levels below the root, in ascending display index; groups, sub-categories and categories
// without a visible dictionary are left out, as are groups named "root" and "其他".
std::vector<CatalogueCategory> buildCatalogue(const std::vector<DictGroup>& groups,
                                              const std::vector<GroupAndDictLink>& links,
                                              const std::vector<Dict>& dicts);
std::vector<CatalogueCategory> loadCatalogue(SQLite::Database& db);

// The root the administration forms use: the first group named "root", else the first without parent,
// else the first group; and its children in ascending display index.
std::optional<DictGroup> adminCatalogueRoot(const std::vector<DictGroup>& groups);
std::vector<DictGroup> childGroups(const std::vector<DictGroup>& groups, std::string_view parentId);

}  // namespace vokra

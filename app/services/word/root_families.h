#pragma once
// Word families by root (同根词): every root or affix that links at least two of a learner's words, each
// word in the family of the highest-ranked root that links it. Roots rank by how many of the words they
// link, then roots before prefixes before suffixes before anything else, then by label.

#include <map>
#include <string>
#include <vector>

#include "app/db/tables/cigens.h"

namespace vokra {

struct RootFamilyGroup {
  std::string key;  // the root's id
  std::string label;
  std::string category;
  std::string meaning;
  std::string variants;
  std::vector<std::string> wordIds;  // at least 2, ascending by spelling

  bool operator==(const RootFamilyGroup&) const = default;
};

struct RootFamilies {
  std::vector<RootFamilyGroup> groups;         // in rank order
  std::map<std::string, std::string> spellOf;  // word id → spelling, for every linked word with a row
};

// 0 root, 1 prefix, 2 suffix, 3 anything else.
int rootCategoryPriority(std::string_view category);
// The root's spelling, else its description.
std::string rootLabel(const Cigen& root);

// The families of `links` (in link order) over the roots that have a row; `spellOf` orders the words
// (a word without spelling sorts by its id).
std::vector<RootFamilyGroup> buildRootFamilies(const std::vector<CigenWordLink>& links, const std::vector<Cigen>& roots,
                                               const std::map<std::string, std::string>& spellOf);

}  // namespace vokra

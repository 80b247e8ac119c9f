#pragma once
// Groups of look-alike words: two words of the same length, at least 3 characters, that differ in at
// most one letter (edit distance 1). Plain values in and out, so that the grouping runs on a worker
// thread over its own copy.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/util/date_time.h"

namespace vokra {

struct ConfusableWord {
  std::string id;
  std::string spell;
  auto operator<=>(const ConfusableWord&) const = default;
};

struct ConfusableSortParams {
  std::vector<std::string> wordIds;
  std::vector<std::string> wordSpells;  // parallel; the id where a word has no row
  std::vector<std::string> anchorIds;
  std::vector<std::string> anchorSpells;
  std::vector<std::optional<DateTime>> anchorTimes;  // parallel to the anchors, or empty

  // None when no times were given.
  std::optional<std::map<std::string, std::optional<DateTime>>> buildAnchorTimes() const;
};

struct ConfusableSortResult {
  std::vector<std::string> orderedIds;  // group after group
  std::vector<std::string> anchorIds;   // the words that start a group
  bool operator==(const ConfusableSortResult&) const = default;
};

using AnchorTimes = std::optional<std::map<std::string, std::optional<DateTime>>>;

// Every word passed as an anchor too: each group starts with the most recently studied word (words
// without a time after those with one, by spelling) and holds its unused look-alikes by spelling.
// Fewer anchors than words: the words near an anchor, attached to their heads.
ConfusableSortResult confusableClusterSortInIsolate(const ConfusableSortParams& params);
// The ids of the words within one letter of an anchor, and of the anchors that have such a word.
std::set<std::string> selectConfusableNear(const std::set<ConfusableWord>& anchors,
                                           const std::vector<ConfusableWord>& words);
// Each head (anchor in anchor order) followed by the words attached to it.
std::vector<std::string> confusableClusterSort(const std::set<ConfusableWord>& anchors,
                                               const std::vector<ConfusableWord>& words, const AnchorTimes& times);

}  // namespace vokra

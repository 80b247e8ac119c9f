// Look-alike groups over plain records: the grouping mode (every word an anchor) and the anchored one.

#include <gtest/gtest.h>

#include "app/services/word/confusable_sort.h"

namespace vokra {
namespace {

using Strings = std::vector<std::string>;

// Words given by spelling (the id is the spelling); `studied` lists words with a time, latest first.
ConfusableSortParams grouping(const Strings& spells, const Strings& studied) {
  ConfusableSortParams p;
  for (const auto& s : spells) {
    p.wordIds.push_back(s);
    p.wordSpells.push_back(s);
    p.anchorIds.push_back(s);
    p.anchorSpells.push_back(s);
    std::optional<DateTime> t;
    if (auto it = std::find(studied.begin(), studied.end(), s); it != studied.end())
      t = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000 - 1000 * (it - studied.begin()));
    p.anchorTimes.push_back(t);
  }
  return p;
}

TEST(ConfusableSort, GroupingMode) {
  struct Case {
    const char* name;
    Strings spells;
    Strings studied;
    Strings ordered;
    Strings anchors;
  } cases[] = {
      {"one group headed by the latest studied", {"bead", "beer", "bear", "bean"}, {"bear"},
       {"bear", "bead", "bean", "beer"}, {"bear"}},
      {"two letters differ", {"form", "from"}, {}, {}, {}},
      {"different lengths are never compared", {"cat", "cart"}, {}, {}, {}},
      {"two-letter words never group", {"at", "it", "an"}, {}, {}, {}},
      {"a used word neither starts nor joins", {"deer", "beer", "bear"}, {"bear"}, {"bear", "beer"}, {"bear"}},
      {"unstudied words follow studied ones, by spelling", {"cold", "bold", "hold", "sand", "band"}, {"hold"},
       {"hold", "bold", "cold", "band", "sand"}, {"hold", "band"}},
      {"the later study time heads", {"mice", "nice", "rice"}, {"rice", "mice"}, {"rice", "mice", "nice"}, {"rice"}},
      {"a single word", {"bear"}, {}, {}, {}},
      {"no words", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = confusableClusterSortInIsolate(grouping(c.spells, c.studied));
    EXPECT_EQ(r.orderedIds, c.ordered);
    EXPECT_EQ(r.anchorIds, c.anchors);
  }
}

TEST(ConfusableSort, AnchoredModeAttachesNearWordsToTheSmallestHead) {
  ConfusableSortParams p;
  p.wordIds = {"1", "2", "3", "4"};
  p.wordSpells = {"bear", "beer", "dog", "bean"};
  p.anchorIds = {"1", "5"};
  p.anchorSpells = {"bear", "dear"};
  const auto r = confusableClusterSortInIsolate(p);
  // "beer" is near both heads and goes to the smaller one ("bear"); "dog" is near none.
  EXPECT_EQ(r.orderedIds, (Strings{"1", "4", "2", "5"}));
  EXPECT_EQ(r.anchorIds, (Strings{"1", "5"}));
  EXPECT_FALSE(p.buildAnchorTimes().has_value()) << "no times: no time map";
}

}  // namespace
}  // namespace vokra

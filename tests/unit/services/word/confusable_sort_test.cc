// Look-alike groups over plain records: the grouping mode (every word an anchor) and the anchored one.

#include <gtest/gtest.h>

#include <random>

#include "app/services/word/confusable_sort.h"
#include "app/util/matching/edit_distance.h"
#include "app/util/text.h"

namespace vokra {
namespace {

using Strings = std::vector<std::string>;

// Words given by spelling (the id is the spelling); `studied` lists words with a time, latest first.
ConfusableSortParams grouping(const Strings& spells, const Strings& studied) {
  // Words and anchors receive the same entries, which is what puts the sort into its grouping
  // mode.
  ConfusableSortParams p;
  for (const auto& s : spells) {
    p.wordIds.push_back(s);
    p.wordSpells.push_back(s);
    p.anchorIds.push_back(s);
    p.anchorSpells.push_back(s);
    std::optional<DateTime> t;
    // The position in the studied list becomes an age in seconds: index 0 gets the fixed moment,
    // index 1 one second earlier. A word not listed keeps an empty time, meaning not studied.
    if (auto it = std::find(studied.begin(), studied.end(), s); it != studied.end())
      t = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000 - 1000 * (it - studied.begin()));
    // Pushed even when empty, because times are matched to anchors by position.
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
    // Take "deer", "beer", "bear" with "bear" studied. "bear" heads first and takes "beer", one
    // letter away; "deer" is two letters from "bear", and its only neighbour "beer" is used up, so
    // "deer" is left out of the result altogether.
    const auto r = confusableClusterSortInIsolate(grouping(c.spells, c.studied));
    EXPECT_EQ(r.orderedIds, c.ordered);
    EXPECT_EQ(r.anchorIds, c.anchors);
  }
}

// The grouping by pairwise edit distance, as plainly as it can be said: the fast lookup must agree with it.
ConfusableSortResult groupedPairwise(const ConfusableSortParams& p) {
  const auto times = p.buildAnchorTimes();
  // Gives an empty time both when there is no time map and when the id is not in it, so the
  // ordering below needs just one test for "not studied".
  auto timeOf = [&](const std::string& id) { return times && times->count(id) ? times->at(id) : std::nullopt; };
  std::vector<ConfusableWord> list;
  for (std::size_t i = 0; i < p.wordIds.size(); ++i)
    if (text::toUtf16(p.wordSpells[i]).size() >= 3) list.push_back({p.wordIds[i], p.wordSpells[i]});
  // Decides who may head a group: studied before unstudied, later before earlier, then spelling,
  // then id. The id settles equal spellings, so the order does not depend on the input order.
  std::stable_sort(list.begin(), list.end(), [&](const ConfusableWord& a, const ConfusableWord& b) {
    const auto ta = timeOf(a.id), tb = timeOf(b.id);
    if (ta.has_value() != tb.has_value()) return ta.has_value();
    // At this point both words have a time or both lack one, so testing ta also covers the access
    // to tb.
    if (ta && !ta->isAtSameMomentAs(*tb)) return ta->isAfter(*tb);
    return std::tie(a.spell, a.id) < std::tie(b.spell, b.id);
  });
  ConfusableSortResult out;
  std::vector<bool> used(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (used[i]) continue;
    std::vector<ConfusableWord> group;
    // Starting from the beginning cannot pull in an earlier word that was left alone: being a
    // look-alike works both ways, so that word would have taken this one when its own turn came.
    for (std::size_t j = 0; j < list.size(); ++j) {
      // Needed because the edit distance alone would accept one inserted letter, as in "cat" and
      // "cart".
      const bool sameLength = text::toUtf16(list[i].spell).size() == text::toUtf16(list[j].spell).size();
      if (j != i && !used[j] && sameLength && EditDistance::forStrings(list[i].spell, list[j].spell) <= 1) {
        group.push_back(list[j]);
        used[j] = true;
      }
    }
    // A word without partners is dropped from both lists and not marked as used.
    if (group.empty()) continue;
    used[i] = true;
    // The members were collected in study order; inside a group only spelling counts, so a studied
    // member gets no precedence over an unstudied one.
    std::sort(group.begin(), group.end(), [](const ConfusableWord& a, const ConfusableWord& b) {
      return std::tie(a.spell, a.id) < std::tie(b.spell, b.id);
    });
    out.anchorIds.push_back(list[i].id);
    out.orderedIds.push_back(list[i].id);
    for (const auto& w : group) out.orderedIds.push_back(w.id);
  }
  return out;
}

TEST(ConfusableSort, GroupingAgreesWithPairwiseComparison) {
  // A small alphabet makes look-alikes common; "中" and a letter outside the basic plane (two code
  // units) check that letters are compared as the edit distance counts them.
  const Strings letters = {"a", "b", "e", "r", "中", "\xF0\x9F\x90\xBB"};
  // A fixed seed, so a failing round can be run again with the same draws.
  std::mt19937 random(7);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    Strings spells, studied;
    for (int n = 0; n < 250; ++n) {
      std::string spell;
      // Two to five symbols. Length is measured in UTF-16 units, so a two-symbol word can still
      // reach the minimum of three when one symbol takes two units.
      for (int k = 2 + static_cast<int>(random() % 4); k > 0; --k) spell += letters[random() % letters.size()];
      spells.push_back(spell);
    }
    // Duplicates have to go because the spelling doubles as the id; the sort is there for the
    // removal, and the shuffle then undoes the order it left.
    std::sort(spells.begin(), spells.end());
    spells.erase(std::unique(spells.begin(), spells.end()), spells.end());
    std::shuffle(spells.begin(), spells.end(), random);
    // A third of the words are studied, in shuffled order, so study time and spelling disagree
    // about who should head a group.
    for (std::size_t i = 0; i < spells.size(); i += 3) studied.push_back(spells[i]);
    const auto params = grouping(spells, studied);
    EXPECT_EQ(confusableClusterSortInIsolate(params), groupedPairwise(params));
  }
}

// Two records of the same id do not count as a pair, which matters when an anchor is in the word
// list too. Testing the length of one side is enough, since both must be equally long.
bool lookAlike(const ConfusableWord& a, const ConfusableWord& b) {
  return a.id != b.id && text::toUtf16(a.spell).size() >= 3 &&
         text::toUtf16(a.spell).size() == text::toUtf16(b.spell).size() && EditDistance::forStrings(a.spell, b.spell) <= 1;
}

// Spellings where a key shared by non-neighbours, a repeated spelling or a repeated time could mislead
// the lookup, each grouped as the pairwise comparison groups them.
TEST(ConfusableSort, TrickySpellingsGroupAsThePairwiseComparisonDoes) {
  // Unlike the helper above, this keeps id and spelling apart, so equal spellings and equal study
  // times can be expressed.
  struct Row {
    const char* id;
    const char* spell;
    int studied;  // seconds before a fixed moment; 0 for never
  };
  const struct Case {
    const char* name;
    std::vector<Row> rows;
    Strings ordered;  // spelled out for the first cases; the rest rely on the pairwise form
  } cases[] = {
      {"the same spelling under two ids", {{"a1", "bear", 0}, {"a2", "bear", 0}, {"b", "beer", 0}}, {"a1", "a2", "b"}},
      {"two letters swapped are two edits", {{"1", "abcd", 0}, {"2", "abdc", 0}}, {}},
      {"the first and the last letter differ", {{"1", "xbcd", 0}, {"2", "abcd", 0}, {"3", "abce", 0}}, {"2", "3", "1"}},
      {"upper case is another letter", {{"1", "Bear", 0}, {"2", "bear", 0}}, {"1", "2"}},
      {"equal study times fall back to spelling", {{"1", "dear", 5}, {"2", "bear", 5}, {"3", "beer", 0}},
       {"2", "3", "1"}},
      {"a spelling that is another word's id", {{"bear", "beer", 0}, {"2", "bear", 0}, {"3", "boar", 0}}, {}},
      {"blanks and marks are letters", {{"1", "a b", 0}, {"2", "a-b", 0}, {"3", "ab", 0}}, {}},
      {"non-BMP letters and CJK", {{"1", "\xF0\x9F\x90\xBB" "ab", 0}, {"2", "\xF0\x9F\x90\xBC" "ab", 0}, {"3", "中ab", 0}}, {}},
      {"a chain: the second link is not a look-alike of the head", {{"1", "cold", 1}, {"2", "cord", 0}, {"3", "card", 0}},
       {}},
      {"only short words", {{"1", "ab", 0}, {"2", "ac", 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfusableSortParams p;
    for (const auto& r : c.rows) {
      p.wordIds.push_back(r.id);
      p.wordSpells.push_back(r.spell);
      p.anchorIds.push_back(r.id);
      p.anchorSpells.push_back(r.spell);
      // The same number of seconds gives exactly the same moment, so two rows with 5 tie on time
      // and are ordered by spelling.
      p.anchorTimes.push_back(r.studied ? std::optional(DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000 - 1000 * r.studied))
                                        : std::nullopt);
    }
    const auto result = confusableClusterSortInIsolate(p);
    // In the chain, "cold" heads and takes "cord". "card" is two letters from "cold" and its
    // neighbour "cord" is used, so it is dropped: membership is measured from the head, not from
    // link to link.
    EXPECT_EQ(result, groupedPairwise(p));
    // An empty expectation means the order is not spelled out, not that the result must be empty.
    if (!c.ordered.empty()) EXPECT_EQ(result.orderedIds, c.ordered);
  }
}

TEST(ConfusableSort, AnchoredModeAgreesWithPairwiseComparison) {
  const Strings letters = {"a", "b", "e", "r", "中"};
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ConfusableSortParams p;
    std::vector<ConfusableWord> words, anchors;
    for (int n = 0; n < 200; ++n) {
      std::string spell;
      for (int k = 2 + static_cast<int>(random() % 3); k > 0; --k) spell += letters[random() % letters.size()];
      // Ids are running numbers and repeated spellings are kept, so look-alikes with the same
      // spelling under different ids occur here as well.
      const ConfusableWord w{std::to_string(n), spell};
      (n % 4 == 0 ? anchors : words).push_back(w);
      if (n % 8 == 0) words.push_back(w);  // half the anchors are words of the list too
    }
    // No times are filled in, so the heads are ordered by spelling and id alone.
    for (const auto& w : words) p.wordIds.push_back(w.id), p.wordSpells.push_back(w.spell);
    for (const auto& a : anchors) p.anchorIds.push_back(a.id), p.anchorSpells.push_back(a.spell);

    // Heads: the anchors whose id is in a look-alike pair of an anchor and a word, by spelling; each other
    // word near a head joins the smallest such head.
    std::set<std::string> paired;
    for (const auto& a : anchors)
      for (const auto& w : words)
        if (lookAlike(a, w)) paired.insert({a.id, w.id});
    auto bySpelling = [](const ConfusableWord& a, const ConfusableWord& b) { return std::tie(a.spell, a.id) < std::tie(b.spell, b.id); };
    std::vector<ConfusableWord> heads;
    for (const auto& a : anchors)
      if (paired.count(a.id) && text::toUtf16(a.spell).size() >= 3) heads.push_back(a);
    std::sort(heads.begin(), heads.end(), bySpelling);
    std::vector<std::vector<ConfusableWord>> attached(heads.size());
    for (const auto& w : words) {
      // A word that is a head itself is not attached to another head, even when the two look
      // alike; otherwise its id would appear twice in the order.
      if (std::any_of(heads.begin(), heads.end(), [&](const auto& h) { return h.id == w.id; })) continue;
      // The heads are sorted, so the first match is the smallest one, and the break keeps a word
      // from joining several groups.
      for (std::size_t h = 0; h < heads.size(); ++h)
        if (lookAlike(heads[h], w)) {
          attached[h].push_back(w);
          break;
        }
    }
    ConfusableSortResult expected;
    // The head ids pass through a set, so their order and uniqueness follow the comparison of
    // ConfusableWord itself, while the grouped order below follows the sort by spelling and id.
    for (const auto& h : std::set<ConfusableWord>(heads.begin(), heads.end())) expected.anchorIds.push_back(h.id);
    for (std::size_t h = 0; h < heads.size(); ++h) {
      expected.orderedIds.push_back(heads[h].id);
      std::sort(attached[h].begin(), attached[h].end(), bySpelling);
      for (const auto& w : attached[h]) expected.orderedIds.push_back(w.id);
    }
    EXPECT_EQ(confusableClusterSortInIsolate(p), expected);
  }
}

TEST(ConfusableSort, AnchoredModeAttachesNearWordsToTheSmallestHead) {
  ConfusableSortParams p;
  p.wordIds = {"1", "2", "3", "4"};
  p.wordSpells = {"bear", "beer", "dog", "bean"};
  p.anchorIds = {"1", "5"};
  p.anchorSpells = {"bear", "dear"};
  // Anchor "5" ("dear") becomes a head because it is one letter from the word "bear". That word is
  // a head too and is not attached, so "5" ends up with no followers but is still listed. "bean"
  // is one letter from "bear" and two from "dear", so it follows "1".
  const auto r = confusableClusterSortInIsolate(p);
  // "beer" is near both heads and goes to the smaller one ("bear"); "dog" is near none.
  EXPECT_EQ(r.orderedIds, (Strings{"1", "4", "2", "5"}));
  EXPECT_EQ(r.anchorIds, (Strings{"1", "5"}));
  EXPECT_FALSE(p.buildAnchorTimes().has_value()) << "no times: no time map";
}

}  // namespace
}  // namespace vokra

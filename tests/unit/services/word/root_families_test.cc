// Ranking and grouping of root families over plain rows.

#include <gtest/gtest.h>

#include "app/services/word/root_families.h"

namespace vokra {
namespace {

using Strings = std::vector<std::string>;

// The id is copied, not moved, because the description and the Chinese meaning are built from it
// afterwards.
Cigen root(std::string id, std::optional<std::string> category, std::optional<std::string> spell = std::nullopt) {
  return Cigen{.id = id, .description = "desc-" + id, .spell = std::move(spell), .category = std::move(category),
               .meaningCn = "义" + id};
}

// "<key>:<label>:<word ids joined by ,>" per family, in rank order.
Strings summary(const std::vector<RootFamilyGroup>& groups) {
  Strings out;
  for (const auto& g : groups) {
    std::string ids;
    // The comma goes in front of each id but the first, so a family of one word would show no
    // separator.
    for (const auto& id : g.wordIds) ids += (ids.empty() ? "" : ",") + id;
    out.push_back(g.key + ":" + g.label + ":" + ids);
  }
  return out;
}

TEST(RootFamilies, RankAndGroup) {
  using Links = std::vector<std::pair<const char*, const char*>>;  // root, word
  // The roots, links and expected families of one case; an empty families list means that no group
  // may come out.
  struct Case {
    const char* name;
    std::vector<Cigen> roots;
    Links links;
    Strings families;
  };
  // Listed in an order that differs from the expected ranking, so returning the roots as they were
  // given would fail the case.
  const std::vector<Cigen> fourKinds = {root("s", "SUFFIX", "ion"), root("o", "OTHER", "xx"), root("p", "PREFIX", "re"),
                                        root("r", "ROOT", "port")};
  // A word goes to its highest-ranked root even when that root then forms no family. In the case
  // with a, b and c, root a wins the tie with b by label and takes w1, w2 and w3. Root b keeps
  // only w4 and is dropped, yet w4 does not pass on to c, which is left with w5 alone and is
  // dropped too.
  const Case cases[] = {
      {"one linked word forms no family", {root("a", "ROOT", "a")}, {{"a", "w1"}}, {}},
      {"more words rank first", {root("a", "ROOT", "a"), root("b", "SUFFIX", "b")},
       {{"a", "w1"}, {"a", "w2"}, {"b", "w3"}, {"b", "w4"}, {"b", "w5"}},
       {"b:b:w3,w4,w5", "a:a:w1,w2"}},
      {"equal counts: root, prefix, suffix, other", fourKinds,
       {{"s", "a1"}, {"s", "a2"}, {"o", "b1"}, {"o", "b2"}, {"p", "c1"}, {"p", "c2"}, {"r", "d1"}, {"r", "d2"}},
       {"r:port:d1,d2", "p:re:c1,c2", "s:ion:a1,a2", "o:xx:b1,b2"}},
      {"equal categories by label", {root("z", "ROOT", "zz"), root("y", "ROOT", "aa")},
       {{"z", "w1"}, {"z", "w2"}, {"y", "w3"}, {"y", "w4"}},
       {"y:aa:w3,w4", "z:zz:w1,w2"}},
      {"a word belongs to the higher-ranked root only", {root("big", "ROOT", "big"), root("small", "ROOT", "small")},
       {{"big", "w1"}, {"big", "w2"}, {"big", "w3"}, {"small", "w3"}, {"small", "w4"}},
       {"big:big:w1,w2,w3"}},
      {"a root left with one word drops it for good",
       {root("a", "ROOT", "a"), root("b", "ROOT", "b"), root("c", "SUFFIX", "c")},
       {{"a", "w1"}, {"a", "w2"}, {"a", "w3"}, {"b", "w1"}, {"b", "w2"}, {"b", "w4"}, {"c", "w4"}, {"c", "w5"}},
       {"a:a:w1,w2,w3"}},
      {"a root without spelling is labelled by its description", {root("d", "ROOT", std::string(""))},
       {{"d", "w1"}, {"d", "w2"}},
       {"d:desc-d:w1,w2"}},
      {"links to a root without a row are ignored", {root("a", "ROOT", "a")},
       {{"ghost", "w1"}, {"ghost", "w2"}, {"ghost", "w3"}, {"a", "w1"}, {"a", "w2"}},
       {"a:a:w1,w2"}},
      {"a repeated link counts once", {root("a", "ROOT", "a")}, {{"a", "w1"}, {"a", "w1"}}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<CigenWordLink> links;
    for (const auto& [r, w] : k.links) links.push_back(CigenWordLink{.cigenId = r, .wordId = w});
    // No spellings are passed, so words sort by their ids and the expected lists are in id order.
    EXPECT_EQ(summary(buildRootFamilies(links, k.roots, {})), k.families);
  }
}

TEST(RootFamilies, WordsSortBySpellingAndGroupsCarryTheRootsTexts) {
  // The missing category has to arrive in the group as an empty string, which is compared further
  // down.
  auto r = root("r", std::nullopt, "spect");
  r.spellVariants = "spic";
  // The links are not in the expected order, so the result shows a real sort.
  const std::vector<CigenWordLink> links = {{.cigenId = "r", .wordId = "w-inspect"},
                                            {.cigenId = "r", .wordId = "w-aspect"},
                                            {.cigenId = "r", .wordId = "a-no-row"}};
  // The word a-no-row is left out of the spellings. Its id is then compared with the spellings of
  // the others, and "a-" comes before "aspect".
  const auto groups = buildRootFamilies(links, {r}, {{"w-inspect", "inspect"}, {"w-aspect", "aspect"}});
  // Stops the test here if the count is wrong, because the checks below index groups[0].
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].wordIds, (Strings{"a-no-row", "w-aspect", "w-inspect"})) << "a word without row sorts by its id";
  // The word ids are taken from the result itself, so this line checks only the other fields; the
  // order of the words was checked just above.
  EXPECT_EQ(groups[0], (RootFamilyGroup{.key = "r", .label = "spect", .category = "", .meaning = "义r",
                                        .variants = "spic", .wordIds = groups[0].wordIds}));
  // The empty string is what a root without a category ends up with, so it needs a defined
  // priority.
  EXPECT_EQ(rootCategoryPriority(""), 3);
}

}  // namespace
}  // namespace vokra

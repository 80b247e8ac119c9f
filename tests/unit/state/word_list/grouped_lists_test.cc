// The rules of the two grouped lists without a database: which look-alike groups keep their card and
// the numbers they get, the page slices, and what a root family's heading says and where its parts
// stand on the line.

#include <gtest/gtest.h>

#include "app/services/word_list_providers/confusable_words.h"
#include "app/state/word_list/models/root_family_header.h"

namespace vokra::test {
namespace {

using Strings = std::vector<std::string>;

TEST(ConfusableGrouping, GroupsOfTwoShownWordsKeepTheirCardAndAreNumberedInListOrder) {
  struct Case {
    const char* name;
    Strings ordered;
    std::set<std::string> anchors;
    std::set<std::string> hidden;  // no words row or no meanings
    Strings ids;
    std::vector<int> groups;
  };
  const std::vector<Case> cases = {
      {"an anchor with one follower forms a group of two", {"A", "a1"}, {"A"}, {}, {"A", "a1"}, {1, 1}},
      {"an anchor alone is not listed", {"A", "B", "b1"}, {"A", "B"}, {}, {"B", "b1"}, {1, 1}},
      {"words before the first anchor share group 0 and show when there are two",
       {"x", "y", "A", "a1"}, {"A"}, {}, {"x", "y", "A", "a1"}, {1, 1, 2, 2}},
      {"one word before the first anchor is not listed", {"x", "A", "a1"}, {"A"}, {}, {"A", "a1"}, {1, 1}},
      {"numbers run on whatever the anchor counter reached",
       {"A", "B", "C", "c1", "D", "E", "e1", "e2"}, {"A", "B", "C", "D", "E"}, {}, {"C", "c1", "E", "e1", "e2"},
       {1, 1, 2, 2, 2}},
      {"a hidden anchor still opens its group for its followers",
       {"A", "a1", "B", "b1", "b2"}, {"A", "B"}, {"B"}, {"A", "a1", "b1", "b2"}, {1, 1, 2, 2}},
      {"a group left with one shown word drops", {"A", "a1", "B", "b1"}, {"A", "B"}, {"a1"}, {"B", "b1"}, {1, 1}},
      {"nothing to group", {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const auto g = confusable_words::groupShownWords(c.ordered, c.anchors, [&](const std::string& id) {
      asked.push_back(id);
      return !c.hidden.count(id);
    });
    EXPECT_EQ(g.ids, c.ids);
    EXPECT_EQ(g.groups, c.groups);
    EXPECT_EQ(asked, c.ordered) << "every id is asked once, in order";
  }
}

TEST(GroupedPages, APageIsTheSliceOfTheWholeList) {
  std::vector<WordRow> rows;
  for (const char* s : {"a", "b", "c", "d"}) {
    auto w = std::make_shared<WordVo>();
    w->spell = s;
    rows.push_back(std::make_shared<WordWrapper>(w));
  }
  struct Case {
    int from, count;
    std::string spells;
  } cases[] = {{0, 30, "abcd"}, {0, 4, "abcd"}, {0, 3, "abc"}, {1, 2, "bc"}, {3, 30, "d"},
               {4, 30, ""},     {9, 1, ""},     {0, 0, ""},    {-2, 30, "abcd"}, {-2, 3, "a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "+" << c.count);
    const auto page = grouped_words::page(rows, c.from, c.count);
    EXPECT_EQ(page.total, 4);
    std::string spells;
    for (const auto& r : page.rows) spells += r->word->spell;
    EXPECT_EQ(spells, c.spells);
  }
}

TEST(RootFamilyHeader, TheChipNamesTheKindAndTheVariantsFollowTheRoot) {
  const std::pair<std::optional<std::string>, const char*> chips[] = {
      {"ROOT", "词根"}, {"PREFIX", "前缀"}, {"SUFFIX", "后缀"}, {"COMBINING", "词缀"}, {"", "词缀"}, {std::nullopt, "词缀"},
      {"root", "词缀"}};
  for (const auto& [category, chip] : chips) EXPECT_EQ(RootFamilyHeaderText::chipOf(category), chip) << category.value_or("none");

  CigenVo root;
  root.id = root.description = "spect";
  root.category = "ROOT";
  root.meaningCn = "看";
  root.spellVariants = "spic";
  auto text = RootFamilyHeaderText::of(root, "3 词", "spect");
  EXPECT_EQ(text.chip, "词根");
  EXPECT_EQ(text.root, "spect");
  EXPECT_EQ(text.meaning, "看");
  EXPECT_EQ(text.variants, "· spic");
  EXPECT_EQ(text.count, "3 词");

  root.meaningCn = "";
  root.spellVariants = "";
  text = RootFamilyHeaderText::of(root, "", "spect");
  EXPECT_TRUE(text.meaning.empty() && text.variants.empty() && text.count.empty());

  text = RootFamilyHeaderText::of(std::nullopt, "2 词", "port");
  EXPECT_EQ(text.chip, "词缀") << "without a root the heading has no kind";
  EXPECT_TRUE(text.meaning.empty() && text.variants.empty());
  EXPECT_EQ(text.count, "2 词");
}

TEST(RootFamilyHeader, TheRootTakesAtMostFortyPercentAndTheMeaningShrinksBeforeTheCount) {
  using L = RootFamilyHeaderLayout;
  // Everything fits: natural widths, the count box at the right edge.
  auto l = L::of(400, 30, 50, 40, 30, true);
  EXPECT_EQ(l.chip.x, 0);
  EXPECT_EQ(l.root.x, 37);
  EXPECT_EQ(l.root.width, 50);
  EXPECT_EQ(l.meaning.x, 93) << "6 after the root";
  EXPECT_EQ(l.meaning.width, 40);
  EXPECT_EQ(l.variants.x, 139) << "6 after the meaning";
  EXPECT_EQ(l.variants.width, 30);
  EXPECT_EQ(l.count.x, 354);
  EXPECT_EQ(l.count.width, 46);

  // A very long root is cut at 40 % of the width.
  l = L::of(300, 30, 500, 400, 0, true);
  EXPECT_EQ(l.root.width, 120);
  EXPECT_EQ(l.meaning.x, 163);
  EXPECT_EQ(l.meaning.width, 300 - 46 - 8 - 163) << "the meaning takes what the count leaves";
  EXPECT_EQ(l.count.x, 254);
  EXPECT_EQ(l.count.width, 46);

  // Without a meaning the variants follow the root directly.
  l = L::of(300, 30, 50, 0, 60, true);
  EXPECT_EQ(l.meaning.width, 0);
  EXPECT_EQ(l.variants.x, l.root.x + l.root.width);
  EXPECT_EQ(l.variants.width, 60);

  // Meaning and variants too wide together: the narrower keeps up to half the room, the count its box.
  l = L::of(300, 30, 50, 400, 40, true);
  const double room = 300 - 46 - 8 - 93 - 6;
  EXPECT_EQ(l.variants.width, 40);
  EXPECT_EQ(l.meaning.width, room - 40);
  EXPECT_EQ(l.count.width, 46);
  l = L::of(300, 30, 50, 400, 400, true);
  EXPECT_EQ(l.meaning.width, room / 2);
  EXPECT_EQ(l.variants.width, room / 2);

  // No count text: no box, the rest takes the whole width.
  l = L::of(300, 30, 50, 400, 0, false);
  EXPECT_EQ(l.count.width, 0);
  EXPECT_EQ(l.meaning.width, 300 - 93);
}

}  // namespace
}  // namespace vokra::test

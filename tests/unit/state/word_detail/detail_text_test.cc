/*
 * Runs the word detail page's text helpers over small tables of inputs and exact outputs: spacing
 * after punctuation, separators in meanings, definition rows, and root descriptions with their
 * notes. For the root list, rootLink and familyWord build the input, flattenCigenEntries turns it
 * into one flat list, and describeEntries writes each entry as a short string. Order, grouping and
 * highlighting can then be compared in a single step. The tests share no state and can run in any
 * order.
 */
#include "app/state/word_detail/detail_text.h"

#include <gtest/gtest.h>

#include "app/services/word/word_bo.h"

namespace vokra {
namespace {

// A space goes in where a mark is directly followed by a letter. Digits around a dot and runs of
// dots are left alone, so "3.14" and "wait...what" stay, but abbreviations get no exception:
// "e.g.it" becomes "e. g. it".
TEST(DetailText, EnglishSpacing) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"well,done", "well, done"},   {"end.Next", "end. Next"},  {"e.g.it", "e. g. it"},
      {"wait...what", "wait...what"}, {"3.14", "3.14"},          {"Fine, thanks. Ok", "Fine, thanks. Ok"},
      {"why?because", "why? because"}, {"", ""},                 {"a;b:c!d", "a; b: c! d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalizeEnglishSpacing(c.in), c.out);
  }
}

// A run of separators shrinks to one full-width mark: "；" as soon as the run holds a semicolon,
// otherwise "，". So ",；" becomes "；" and "，，" becomes "，". Separators at the end and the leading
// part of speech are dropped.
TEST(DetailText, MeaningCleaning) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"adj. 好的,；优秀的；；", "adj. 好的；优秀的"},
      {"好的;;;优秀的,,", "好的；优秀的"},
      {"一，，二,三", "一，二，三"},
      {"苹果", "苹果"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanMeaningText(c.in), c.out);
  }
}

// Each line that is not blank gives one row. The label is split off only when a space follows its
// dot, so "n.nospace" stays whole with no label, and the label keeps its case, as "ADJ." shows.
TEST(DetailText, DefinitionRows) {
  EXPECT_EQ(enDefinitionRows("n. a thing\n\n   v.   to do  \nplain line"),
            (std::vector<EnDefinitionRow>{{"n.", "a thing"}, {"v.", "to do"}, {std::nullopt, "plain line"}}));
  EXPECT_EQ(enDefinitionRows("ADJ. Big"), (std::vector<EnDefinitionRow>{{"ADJ.", "Big"}}));
  EXPECT_TRUE(enDefinitionRows(std::nullopt).empty());
  EXPECT_TRUE(enDefinitionRows("  \n ").empty());
  EXPECT_EQ(enDefinitionRows("n.nospace"), (std::vector<EnDefinitionRow>{{std::nullopt, "n.nospace"}}));
}

// The spelling is cut only when a colon follows it, in either width and with any case of the
// letters. A bracket becomes the note only at the very end: "放弃（口语）的" keeps it in the description.
TEST(DetailText, CigenWordText) {
  const struct {
    const char* spell;
    const char* in;
    const char* description;
    std::optional<std::string> note;
  } cases[] = {
      {"abandon", "abandon: 放弃", "放弃", std::nullopt},
      {"abandon", "Abandon ：放弃", "放弃", std::nullopt},
      {"abandon", "放弃（口语）", "放弃", "口语"},
      {"abandon", "放弃 (informal )", "放弃", "informal"},
      {"abandon", "放弃（口语）的", "放弃（口语）的", std::nullopt},
      {"run", "奔跑", "奔跑", std::nullopt},
      {"run", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cigenWordText(c.spell, c.in), (CigenWordText{c.description, c.note}));
  }
}

// The id never shows up in the described entries, so the tests tell roots apart by the label their
// category gives.
CigenWordLinkVo rootLink(const std::string& id, std::optional<std::string> category) {
  CigenWordLinkVo link;
  link.cigen.id = id;
  link.cigen.description = id;
  link.cigen.category = std::move(category);
  return link;
}

// The group name also makes the meaning, so group "a" is expected as the heading "# a a义".
CigenExpandedWord familyWord(const std::string& id, const std::string& group, bool known = false) {
  CigenExpandedWord w;
  w.word.id = id;
  w.word.spell = id;
  w.word.shortDesc = id + " 释义";  // the spelling before it is dropped
  w.rootLabel = group;
  w.rootMeaning = group + "义";
  w.isKnown = known;
  return w;
}

// The switch has no default: an entry of a kind not listed adds no string, so a new kind needs its
// own case here or the expected lists would not show it.
std::vector<std::string> describeEntries(const std::vector<CigenEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) switch (e.kind) {
      case CigenEntry::Kind::tip: out.push_back("tip"); break;
      case CigenEntry::Kind::divider: out.push_back("--"); break;
      case CigenEntry::Kind::category: out.push_back("[" + e.style.label + "]"); break;
      case CigenEntry::Kind::loading: out.push_back("loading"); break;
      case CigenEntry::Kind::empty: out.push_back("empty"); break;
      case CigenEntry::Kind::groupHeader: out.push_back("# " + e.groupName + " " + e.groupMeaning); break;
      case CigenEntry::Kind::word:
        out.push_back(e.spell + ":" + e.description + (e.isHighlighted ? " *" : ""));
        break;
    }
  return out;
}

TEST(DetailText, CigenEntries) {
  // One root for each state a family can be in: "p" has its words, "r" is still loading, and "x"
  // has neither and gives the empty note. The empty category of "x" gets the general affix label.
  const std::vector<CigenWordLinkVo> links{rootLink("p", "PREFIX"), rootLink("r", "ROOT"), rootLink("x", "")};
  // Group "b" comes first here but "a" is expected ahead of it, while w1 and w3 keep their given
  // order within "b".
  const std::map<std::string, std::vector<CigenExpandedWord>> families{
      {"p", {familyWord("w1", "b"), familyWord("w2", "a", true), familyWord("w3", "b")}}};
  // Makes w3 the current word. It is not marked as known, so its star can only come from this
  // check, while the star of w2 comes from its known flag.
  auto isCurrent = [](const WordVo& w) { return w.id == std::optional<std::string>("w3"); };
  EXPECT_EQ(describeEntries(flattenCigenEntries(links, true, false, families, {{"r", true}}, isCurrent)),
            (std::vector<std::string>{"tip", "[前缀 PREFIX]", "# a a义", "w2:释义 *", "# b b义", "w1:释义",
                                      "w3:释义 *", "--", "[词根 ROOT]", "loading", "--", "[词缀 AFFIX]",
                                      "empty"}));
  // Without the tip, before any load: every root shows the empty note.
  EXPECT_EQ(describeEntries(flattenCigenEntries({links[1]}, false, false, {}, {}, isCurrent)),
            (std::vector<std::string>{"[词根 ROOT]", "empty"}));
}

// A category that matches none of the exact names falls back to the general label, even when it
// differs only in case. With no category at all the foreground is left empty, so a caller must
// handle a missing colour.
TEST(DetailText, CategoryColours) {
  EXPECT_EQ(cigenCategoryStyle("PREFIX", false).foreground, 0xFF0284C7u);
  EXPECT_EQ(cigenCategoryStyle("SUFFIX", true).foreground, 0xFFC084FCu);
  EXPECT_EQ(cigenCategoryStyle("ROOT", false).background, 0xFFFEF3C7u);
  EXPECT_EQ(cigenCategoryStyle("prefix", false).label, "词缀 AFFIX");  // compared exactly
  EXPECT_FALSE(cigenCategoryStyle(std::nullopt, true).foreground);      // the accent
}

}  // namespace
}  // namespace vokra

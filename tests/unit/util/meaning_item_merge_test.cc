// Meanings merged by part of speech for the word lookup card.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/util/meaning_item_merge.h"

namespace vokra::meaning {
namespace {

// mergeMeaningItems is a template: this type carries synonyms as plain strings, while a later test
// passes MeaningItemVo, whose synonyms are structs. Fields left out of an initialiser stay absent.
struct Item {
  std::optional<std::string> ciXing;
  std::optional<std::string> meaning;
  std::optional<std::vector<std::string>> synonyms;
  std::optional<std::string> id;  // dropped by a merge
};

TEST(MeaningItemMerge, MeaningTexts) {
  // Commas separate pieces inside a part, while ; | and ； separate parts, and the output uses the
  // full-width forms. For "a，b" with "b；c", the repeated b is dropped, its part becomes empty and
  // disappears, and c follows after "；". A repeat within a comma list, as in " p , q ,, " with
  // "q", leaves no stray separator behind.
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    const char* out;
  } cases[] = {
      {"shared piece kept once", "a，b", "b；c", "a，b；c"},
      {"separators ; | ；", "x;y|z", "z；w", "x；y；z；w"},
      {"pieces trimmed, empty dropped", " p , q ,, ", "q", "p，q"},
      {"a part whose pieces were all used vanishes", "a，b", "b，a", "a，b"},
      {"both empty", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeMeaningTexts(c.a, c.b), c.out);
  }
}

TEST(MeaningItemMerge, ItemsOfTheSamePartOfSpeechMergeAtTheEnd) {
  const std::vector<Item> items = {
      {"n.", "a，b", std::nullopt, "1"},
      {"v.", "run", std::vector<std::string>{"go"}, "2"},
      {"n.；", "b；c", std::vector<std::string>{"x", "y"}, "3"},
  };
  // "n.；" is reduced to "n.", so the first and third items form one group. The merged item goes to
  // the end, behind the untouched "v.", which is why "n." is found at index 1 although it came
  // first in the input.
  const auto out = mergeMeaningItems(items);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, "2");  // untouched
  EXPECT_EQ(out[1].ciXing, "n.");
  EXPECT_EQ(out[1].meaning, "a，b；c");
  EXPECT_EQ(out[1].synonyms, (std::vector<std::string>{"x", "y"}));
  // A merged item stands for several sources, so it carries no single id; the lone "v." above
  // keeps its own.
  EXPECT_EQ(out[1].id, std::nullopt);
}

TEST(MeaningItemMerge, ThreeItemsMergeIntoOneAndSynonymsStayUnique) {
  const std::vector<Item> items = {
      {"adj.", "好", std::vector<std::string>{"good"}},
      {"adj.", "佳", std::vector<std::string>{"fine", "good"}},
      {"adj.", "好，妙", std::nullopt},
  };
  // The third item meets the result of the first two: "好；佳" already has 好, so only 妙 is added. The
  // synonyms keep first-seen order, the second "good" is skipped, and the absent list of the third
  // item does not clear them.
  const auto out = mergeMeaningItems(items);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].meaning, "好；佳；妙");
  EXPECT_EQ(out[0].synonyms, (std::vector<std::string>{"good", "fine"}));
}

TEST(MeaningItemMerge, NoSynonymsOnEitherStaysAbsent) {
  const auto out = mergeMeaningItems(std::vector<Item>{{"n.", "a"}, {"n.", "b"}});
  ASSERT_EQ(out.size(), 1u);
  // Two absent lists give an absent list, not an empty one, so callers can still tell the two
  // apart.
  EXPECT_FALSE(out[0].synonyms.has_value());
}

TEST(MeaningItemMerge, WordMeaningItemsKeepEachSynonymOnce) {
  auto item = [](const char* pos, const char* meaning, std::vector<const char*> synonyms) {
    MeaningItemVo m;
    m.id = std::string("id-") + meaning;
    m.ciXing = pos;
    m.meaning = meaning;
    // The optional must hold a vector before the loop pushes through it; this also makes an empty
    // argument a present but empty list.
    m.synonyms.emplace();
    for (const char* spell : synonyms) {
      SynonymVo s;
      // The id is derived from the spelling, so both "leave" entries agree in both fields and
      // count as one synonym.
      s.wordId = std::string("w-") + spell;
      s.spell = spell;
      m.synonyms->push_back(s);
    }
    return m;
  };
  const auto out = mergeMeaningItems(std::vector<MeaningItemVo>{item("v.", "放弃", {"quit", "leave"}),
                                                                item("v.", "离开", {"leave", "go"})});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, std::nullopt);
  EXPECT_EQ(out[0].meaning, "放弃；离开");
  ASSERT_TRUE(out[0].synonyms);
  std::vector<std::string> spells;
  for (const auto& s : *out[0].synonyms) spells.push_back(s.spell);
  // "leave" keeps its place from the first item, and "go" is appended.
  EXPECT_EQ(spells, (std::vector<std::string>{"quit", "leave", "go"}));
}

}  // namespace
}  // namespace vokra::meaning

// A word's merged meanings and meaning text on its value objects, and the balanced sentence order.

#include <gtest/gtest.h>

#include "app/services/word/word_meanings.h"

namespace vokra {
namespace {

// Each part may be left out, as nullopt and an empty text are different inputs to the merge.
MeaningItemVo item(std::optional<std::string> id, std::optional<std::string> ciXing, std::optional<std::string> meaning,
                   std::optional<std::int64_t> weight = std::nullopt) {
  MeaningItemVo m;
  m.id = std::move(id);
  m.ciXing = std::move(ciXing);
  m.meaning = std::move(meaning);
  m.popularityPercent = weight;
  return m;
}

WordVo word(std::optional<std::vector<MeaningItemVo>> items, std::optional<std::string> meaningStr = std::nullopt) {
  WordVo w;
  w.spell = "apple";
  w.meaningItems = std::move(items);
  w.meaningStr = std::move(meaningStr);
  return w;
}

TEST(WordMeanings, MergedItemsAreNewAndCarryTheirParts) {
  // Both items share the label "n.", which lets them merge into one. The texts are split at "；" as
  // well as "，", and 苹果 occurs in both.
  const WordVo w = word(std::vector{item("m1", "n.", "苹果；苹果树", 30), item("m2", "n.", "苹果，果实", 60)});
  const auto merged = getMergedMeaningItems(w);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_FALSE(merged[0].id.has_value());
  EXPECT_EQ(merged[0].meaning, "苹果；苹果树；果实；");
  // The merged weight is 60, not the sum of 90. The parts keep their own weights, and the repeated
  // 苹果 stays once with the 30 of its first item.
  EXPECT_EQ(merged[0].popularityPercent, 60);
  ASSERT_TRUE(merged[0].parts.has_value());
  std::vector<std::string> parts;
  for (const auto& p : *merged[0].parts) parts.push_back(p.toString());
  EXPECT_EQ(parts, (std::vector<std::string>{"MeaningPartVo(苹果, 30%)", "MeaningPartVo(苹果树, 30%)",
                                             "MeaningPartVo(果实, 60%)"}));
  EXPECT_EQ(w.meaningItems->at(0).meaning, "苹果；苹果树") << "the word's own items are unchanged";
  // The text puts the label in front and leaves off the closing "；" that the merged item carries.
  EXPECT_EQ(getMeaningStr(w), "n. 苹果；苹果树；果实");
}

TEST(WordMeanings, MeaningTextFallsBackOnlyWithoutItems) {
  struct Case {
    const char* name;
    WordVo word;
    const char* text;
  };
  // The choice depends on whether there are items, not on whether they yield text. A lone "；"
  // without a label merges to nothing and gives an empty text although meaningStr is "x"; with the
  // label "n." the label and its space remain.
  const Case cases[] = {
      {"no items: meaningStr", word(std::nullopt, "[ 都不对 ]"), "[ 都不对 ]"},
      {"an empty list: meaningStr", word(std::vector<MeaningItemVo>{}, "x"), "x"},
      {"neither", word(std::nullopt), ""},
      {"an item that merges away: empty, not meaningStr", word(std::vector{item("m", std::nullopt, "；")}, "x"), ""},
      {"a label without meaning", word(std::vector{item("m", "n.", "；")}, "x"), "n. "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(getMeaningStr(k.word), k.text);
  }
  EXPECT_TRUE(getMergedMeaningItems(word(std::nullopt)).empty());
}

TEST(WordMeanings, LoadedSentencesAndTheBalancedOrder) {
  using Lists = std::vector<std::vector<std::string>>;
  // One sentence is taken from each list per round, skipping lists that have run out: A1 C1, then
  // A2 C2, then C3.
  EXPECT_EQ(interleave(Lists{{"A1", "A2"}, {}, {"C1", "C2", "C3"}}),
            (std::vector<std::string>{"A1", "C1", "A2", "C2", "C3"}));
  EXPECT_TRUE(interleave(Lists{}).empty());

  WordVo w = word(std::vector{item("m1", "n.", "a"), item("m2", "v.", "b")});
  // Both items exist here but their sentences are unset, which has to count as empty.
  EXPECT_TRUE(loadedSentences(w).empty()) << "nothing loaded yet";
  SentenceVo s;
  s.id = "s1";
  (*w.meaningItems)[1].sentences = std::vector{s};
  // The first item still has no sentences, so it must be passed over without hiding those of the
  // second.
  ASSERT_EQ(loadedSentences(w).size(), 1u);
  EXPECT_EQ(loadedSentences(w)[0].id, "s1");
}

}  // namespace
}  // namespace vokra

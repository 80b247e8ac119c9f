// The per-word answer state: equality by id or spelling, the meaning-part helpers and clone; the
// spelling field's letter marks.

#include <gtest/gtest.h>

#include <memory>

#include "app/services/study/word_wrapper.h"
#include "tests/support/meaning_items.h"

namespace vokra {
namespace {

using Parts = std::vector<MeaningPartAddress>;

using test::wordOf;

// Two merged meanings: the first of two parts, the second of one.
std::shared_ptr<WordVo> twoMeanings() {
  // The full-width semicolon separates parts, and an address is the meaning's index followed by
  // the part's. This word therefore has {0, 0}, {0, 1} and {1, 0}, which the tests below expect.
  auto w = wordOf("w1", "fruit");
  w->meaningItems = std::vector<MeaningItemVo>{test::meaningItem("n.", "水果；果实"), test::meaningItem("v.", "结果")};
  return w;
}

TEST(WordWrapper, EqualityByIdElseBySpelling) {
  struct Case {
    const char* name;
    // Ids decide only when both words have one. If either is missing, the spelling decides, so "1"
    // against no id is equal for "a" and "a" but not for "a" and "b".
    std::optional<std::string> idA, idB;
    const char *spellA, *spellB;
    bool equal;
  } cases[] = {
      {"same ids, other spellings", "1", "1", "a", "b", true},
      {"other ids, same spelling", "1", "2", "a", "a", false},
      {"no ids, same spelling", std::nullopt, std::nullopt, "a", "a", true},
      {"one id, same spelling", "1", std::nullopt, "a", "a", true},
      {"one id, other spelling", "1", std::nullopt, "a", "b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WordWrapper(wordOf(c.idA, c.spellA)) == WordWrapper(wordOf(c.idB, c.spellB)), c.equal);
  }
}

TEST(WordWrapper, MarkAllMeaningsAsAiMatchedAddsEachMissingPartOnce) {
  WordWrapper w(twoMeanings());
  // The part already matched keeps its place at the front. The missing ones follow in the order of
  // the meanings, so the result is not sorted.
  w.matchedMeaningParts = {{0, 1}};
  w.markAllMeaningsAsAiMatched("果子");
  EXPECT_EQ(w.matchedMeaningParts, (Parts{{0, 1}, {0, 0}, {1, 0}}));
  EXPECT_TRUE(w.passedByAi);
  EXPECT_TRUE(w.meaningsCompleted);
  EXPECT_EQ(w.aiExplanation, "果子");

  WordWrapper fresh(twoMeanings());
  fresh.markAllMeaningsAsAiMatched("x");
  // The second call finds all three parts present and adds none.
  fresh.markAllMeaningsAsAiMatched("y");
  EXPECT_EQ(fresh.matchedMeaningParts, (Parts{{0, 0}, {0, 1}, {1, 0}}));
}

TEST(WordWrapper, RevealAddsOnlyPartsInNeitherList) {
  WordWrapper w(twoMeanings());
  w.matchedMeaningParts = {{0, 0}};
  // One part is matched and another revealed, so only {0, 1} is left to add. The matched part must
  // not turn up among the revealed ones.
  w.revealedMeaningParts = {{1, 0}};
  w.revealAllRemainingMeanings();
  EXPECT_EQ(w.revealedMeaningParts, (Parts{{1, 0}, {0, 1}}));
  WordWrapper none(wordOf("x", "x"));
  none.revealAllRemainingMeanings();
  EXPECT_TRUE(none.revealedMeaningParts.empty()) << "a word without meanings has no parts";
}

TEST(WordWrapper, CloneCopiesStateButNotTheWrongTodayFlagsOrTheControls) {
  WordWrapper w(twoMeanings(), std::string("row"));
  // Both flags are set, so that finding them false in the clone proves a reset and not just a
  // default.
  w.checkWrong = true;
  w.laterWrong = true;
  w.hintLetterCount = 2;
  w.matchedMeaningParts = {{0, 0}};
  w.pinyinCache["水"] = {};
  w.aiExplanation = "ok";
  w.spellController().setText("fr");
  const auto c = w.clone();
  EXPECT_FALSE(c->checkWrong);
  EXPECT_FALSE(c->laterWrong);
  EXPECT_EQ(c->hintLetterCount, 2);
  EXPECT_EQ(c->aiExplanation, "ok");
  EXPECT_EQ(c->word, w.word);
  EXPECT_EQ(std::any_cast<std::string>(c->source), "row");
  EXPECT_EQ(c->pinyinCache.count("水"), 1u);
  // Has to come before the next line, because asking for the controller creates it.
  EXPECT_FALSE(c->hasSpellController());
  EXPECT_EQ(c->spellController().text(), "");
  c->matchedMeaningParts.push_back({1, 0});
  EXPECT_EQ(w.matchedMeaningParts.size(), 1u) << "the clone owns its own lists";
}

TEST(WordWrapper, ControlsAreMadeOnceAndFollowTheWord) {
  WordWrapper w(wordOf("1", "Cat"));
  auto& field = w.spellController();
  EXPECT_EQ(&field, &w.spellController());
  EXPECT_EQ(&w.focusNode(), &w.focusNode());
  field.setText("cAx-t");
  using M = SpellingMark;
  // Case is ignored, so c and A match Cat. The x stands where t belongs, the hyphen is no letter
  // and stays plain, and the last t lies beyond the word's end.
  EXPECT_EQ(field.marks(), (std::vector<M>{M::correct, M::correct, M::wrong, M::plain, M::wrong}));
  field.setText("水c");
  // 水 gets a single mark although it takes three bytes in UTF-8. It also uses up the first place,
  // so c is held against a and is wrong.
  EXPECT_EQ(field.marks(), (std::vector<M>{M::plain, M::wrong}));
}

TEST(TextFieldController, TellsListenersOnlyOfChanges) {
  TextFieldController f;
  int calls = 0;
  auto sub = f.listen([&] { ++calls; });
  f.setText("a");
  f.setText("a");
  f.clear();
  // Setting "a" and clearing it are changes; setting "a" a second time is not.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace vokra

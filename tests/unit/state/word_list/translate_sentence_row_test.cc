// What the translate-sentence row shows, without a display: the sentence's marked words (any case,
// other tags dropped), which answer box stands under it, the score badge's colour, the reference of
// a word without sentences, and the sentence it takes when the word has none chosen yet.

#include <gtest/gtest.h>

#include "app/state/word_list/models/translate_sentence_row.h"

namespace vokra {
namespace {

using translate_row::Piece;

// Pieces are judged after the other tags are gone, so text on both sides of a dropped tag joins
// into one piece: "a </b>b <i>c</i>" gives the single plain piece "a b c", not three. A closing
// tag without an opening one is dropped in the same way, and a mark with nothing inside adds no
// piece, so "<b></b>" gives an empty list.
TEST(TranslateSentenceRow, MarkedWordsAreEmphasisedInAnyCaseAndEveryOtherTagIsDropped) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Piece> pieces;
  } cases[] = {
      {"one mark", "I like <b>apples</b>.", {{"I like ", false}, {"apples", true}, {".", false}}},
      {"upper-case tags", "<B>Apples</B> are red", {{"Apples", true}, {" are red", false}}},
      {"two marks, shortest match", "<b>a</b> and <b>b</b>", {{"a", true}, {" and ", false}, {"b", true}}},
      {"no marks", "Plain text.", {{"Plain text.", false}}},
      {"stray and other tags", "a </b>b <i>c</i>", {{"a b c", false}}},
      {"tags inside a mark", "<b><i>x</i></b>y", {{"x", true}, {"y", false}}},
      {"an empty mark", "<b></b>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translate_row::richPieces(c.text), c.pieces);
  }
}

// Being passed or having the answer shown outranks being current: the current row with
// answerVisible set gets the passed box, not the open one. A row with none of the three flags gets
// no box.
TEST(TranslateSentenceRow, TheAnswerBoxFollowsTheCurrentRowAndTheRevealedFlags) {
  auto word = std::make_shared<WordVo>();
  word->spell = "apple";
  struct Case {
    const char* name;
    bool current, passed, visible;
    translate_row::AnswerBox box;
  } cases[] = {
      {"other row, unanswered", false, false, false, translate_row::AnswerBox::none},
      {"current row", true, false, false, translate_row::AnswerBox::open},
      {"other row, passed", false, true, false, translate_row::AnswerBox::passed},
      {"current row, answer shown", true, false, true, translate_row::AnswerBox::passed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WordWrapper row(word);
    row.sentencePassed = c.passed;
    row.answerVisible = c.visible;
    row.recognizedText = "我喜欢";
    EXPECT_EQ(translate_row::answerBox(row, c.current), c.box);
    // The recognised text is the same in each case, so whether there is an utterance depends here
    // on the current flag alone, even when the passed box is showing.
    EXPECT_EQ(translate_row::utterance(row, c.current).has_value(), c.current);
  }
  WordWrapper silent(word);
  silent.recognizedText = "";
  EXPECT_FALSE(translate_row::utterance(silent, true)) << "an empty text is no utterance";
}

// The open box needs both conditions: 59 with the keywords and 90 without them stay orange, while
// 60 with them turns green. The passed box ignores both, so 12 without keywords is still green.
TEST(TranslateSentenceRow, TheOpenBoxsBadgeIsGreenOnlyAt60WithTheKeywords) {
  using translate_row::BadgeColour;
  struct Case {
    bool passedBox;
    int score;
    bool keywords;
    BadgeColour colour;
  } cases[] = {
      {false, 59, true, BadgeColour::orange}, {false, 60, true, BadgeColour::green},
      {false, 90, false, BadgeColour::orange}, {true, 12, false, BadgeColour::green},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.score) + (c.keywords ? " with keywords" : " without") + (c.passedBox ? " passed" : ""));
    EXPECT_EQ(translate_row::scoreBadgeColour(c.passedBox, c.score, c.keywords), c.colour);
  }
}

TEST(TranslateSentenceRow, TheReferenceIsTheSentencesChineseElseTheMeaningText) {
  auto word = std::make_shared<WordVo>();
  word->spell = "apple";
  word->meaningStr = "苹果";
  WordWrapper row(word);
  EXPECT_EQ(translate_row::referenceChinese(row), "苹果");
  // An empty Chinese text counts as missing, so the fallback to the meaning has to test for
  // emptiness and not just for the presence of a sentence.
  row.practiceSentence = SentenceVo{.english = "An apple.", .chinese = ""};
  EXPECT_EQ(translate_row::referenceChinese(row), "苹果") << "a sentence without Chinese";
  row.practiceSentence->chinese = "一个<b>苹果</b>。";
  // The reference comes back with its <b> tags still in it, so a caller that wants bare text has
  // to strip them.
  EXPECT_EQ(translate_row::referenceChinese(row), "一个<b>苹果</b>。");
}

TEST(TranslateSentenceRow, AWordWithoutAChosenSentenceTakesItsFirstLoadedOne) {
  auto word = std::make_shared<WordVo>();
  word->spell = "apple";
  MeaningItemVo item{.ciXing = "n.", .meaning = "苹果"};
  item.sentences = std::vector<SentenceVo>{{.english = "First <b>apple</b>."}, {.english = "Second."}};
  // The list takes a copy of item, so the sentences must be set on it before this line; a later
  // change to item would not reach the word.
  word->meaningItems = std::vector<MeaningItemVo>{item};
  WordWrapper row(word);
  // The call does two things: it returns the sentence and also stores it in the row's
  // practiceSentence, which later calls then return in preference to the loaded ones.
  const auto picked = translate_row::pickSentence(row);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->english, "First <b>apple</b>.");
  EXPECT_EQ(row.practiceSentence->english, "First <b>apple</b>.") << "it becomes the word's sentence";
  row.practiceSentence = SentenceVo{.english = "Chosen."};
  EXPECT_EQ(translate_row::pickSentence(row)->english, "Chosen.") << "a chosen sentence stays";
  // A word with no meaning items at all gives no sentence, and the row's practiceSentence must
  // stay unset rather than become an empty sentence.
  WordWrapper none(std::make_shared<WordVo>());
  EXPECT_FALSE(translate_row::pickSentence(none)) << "nothing loaded: the row loads them";
  EXPECT_FALSE(none.practiceSentence);
}

}  // namespace
}  // namespace vokra

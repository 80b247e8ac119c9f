// The answer card's texts: the prompt by mode and step, the options' meaning lines, the meaning count
// and the pieces of a revealed answer.

#include <gtest/gtest.h>

#include <memory>

#include "app/state/kivo/models/answer_area_text.h"
#include "app/services/study/word_wrapper.h"
#include "tests/support/meaning_items.h"

namespace vokra {
namespace {

using Lines = std::vector<MeaningLine>;

// An empty prompt means that no label is shown, as in choose mode. Write mode without a step falls
// back to the spelling prompt, the same as Ch2En.
TEST(AnswerAreaText, PromptByModeAndStep) {
  struct Case {
    AnswerMode mode;
    std::optional<std::string_view> step;
    std::optional<std::string> prompt;
  };
  const Case cases[] = {
      {AnswerMode::write, "En2Ch", "写释义"},       {AnswerMode::write, "Ch2En", "拼单词"},
      {AnswerMode::write, std::nullopt, "拼单词"},  {AnswerMode::speak, "EnSentence2Ch", "说例句"},
      {AnswerMode::speak, "ChSentence2En", "读例句"}, {AnswerMode::speak, "En2Ch", "说释义"},
      {AnswerMode::speak, "Ch2En", "说发音"},       {AnswerMode::choose, "En2Ch", std::nullopt},
      {AnswerMode::choose, "ChSentence2En", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(answerModeName(c.mode)) + " " + std::string(c.step.value_or("none")));
    EXPECT_EQ(answerPromptLabel(c.mode, c.step), c.prompt);
  }
  // This looks at the step alone: ChSentence2En is answerable although choose mode has no prompt
  // for it.
  EXPECT_TRUE(isAnswerableStep("ChSentence2En"));
  EXPECT_FALSE(isAnswerableStep("List"));
  EXPECT_FALSE(isAnswerableStep(std::nullopt));
}

// Each line is trimmed, a leading run of dotted Latin words becomes the part of speech, and
// separators are cut from the end only. So " v.  吃掉，。 " gives "v." and "吃掉", while the semicolon
// inside "像___的树; 大___" stays. A line of separators still yields an entry with an empty meaning;
// an empty text yields none.
TEST(AnswerAreaText, MeaningLines) {
  struct Case {
    const char* name;
    const char* text;
    const char* step;
    Lines lines;
  };
  const Case cases[] = {
      {"part of speech and a final full-width semicolon", "n. 苹果；", "En2Ch", {{"n.", "苹果"}}},
      {"several lines, blanks skipped", " n. 苹果\n\n  v.  吃掉，。 \n", "En2Ch", {{"n.", "苹果"}, {"v.", "吃掉"}}},
      {"a Chinese start has no part of speech", "苹果 n. 水果", "En2Ch", {{"", "苹果 n. 水果"}}},
      {"letters without a dot are meaning", "abc 字母", "En2Ch", {{"", "abc 字母"}}},
      {"the run stops at the first other sign", "adj. & adv. 快的", "En2Ch", {{"adj.", "& adv. 快的"}}},
      {"vt. vi. run", "vt. vi. 跑；", "En2Ch", {{"vt. vi.", "跑"}}},
      {"Ch2En hides the spelling", "n. 像apple的树; 大apple", "Ch2En", {{"n.", "像___的树; 大___"}}},
      {"other steps keep it", "n. 像apple的树", "ChSentence2En", {{"n.", "像apple的树"}}},
      {"only separators", "n. ；", "En2Ch", {{"n.", ""}}},
      {"empty", "", "En2Ch", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseMeaningLines(c.text, c.step, "apple"), c.lines);
  }
}

TEST(AnswerAreaText, MeaningProgress) {
  EXPECT_EQ(meaningProgressText(0, 2, "写"), "写对 2 个释义即可通过");
  EXPECT_EQ(meaningProgressText(1, 3, "写"), "已答对 1/3 · 还差 2 个即可通过");
  // The remainder stops at 0: 3 needed minus 4 answered would be -1. The count itself is not
  // capped and reads 4/3.
  EXPECT_EQ(meaningProgressText(4, 3, "说"), "已答对 4/3 · 还差 0 个即可通过");
}

TEST(AnswerAreaText, RevealedPieces) {
  auto word = std::make_shared<WordVo>();
  word->spell = "apple";
  word->meaningItems = std::vector<MeaningItemVo>{test::meaningItem("n.", "苹果；苹果树；；"),
                                                  test::meaningItem("v.", "摘苹果、")};
  WordWrapper wrapper(word);
  // Each pair is the item's index and the part's index within it, both from 0: {0, 1} is 苹果树 and
  // {1, 0} is 摘苹果. The empty parts left by the doubled separator give no piece, and the first part
  // of each item carries its part of speech.
  wrapper.matchedMeaningParts = {{0, 1}, {1, 0}};
  const auto pieces = revealedAnswerPieces(*word, &wrapper, "En2Ch");
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& p : pieces) seen.emplace_back(p.text, p.matched);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"n. 苹果", false}, {"苹果树", true}, {"v. 摘苹果", true}}));

  // For Ch2En the answer is the spelling, so the same wrapper gives one matched piece and no
  // meanings.
  const auto spelled = revealedAnswerPieces(*word, &wrapper, "Ch2En");
  // Stops the test on a wrong size, since reading element 0 of an empty vector is undefined.
  ASSERT_EQ(spelled.size(), 1u);
  EXPECT_EQ(spelled[0], (RevealedPiece{.text = "apple", .matched = true}));
  EXPECT_TRUE(revealedAnswerPieces(*word, &wrapper, "EnSentence2Ch").empty());
}

}  // namespace
}  // namespace vokra

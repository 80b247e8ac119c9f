// Judging what the word list's voice drill heard, with the real pinyin readings: spoken meanings by
// the pass rule and the move to the next word after a pause, a passed translation that moves on unless
// its answer is hidden again first, and a translation's score with its core keywords.

#include "app/state/word_list/word_list_recognition.h"
#include "tests/support/bundled_matching_assets.h"
#include "tests/unit/state/word_list/voice_drill_fixture.h"

namespace vokra::test {
namespace {

using Mode = WordListStudyMode;
using Strings = std::vector<std::string>;

// Adds one thing to the shared drill fixture, the bundled pinyin readings; the scheduler, rule,
// page state and the open/current/hear helpers that the tests below use are inherited.
class VoiceJudging : public VoiceDrillFixture {
 protected:
  static void SetUpTestSuite() { useBundledPinyinReadings(); }
};

TEST_F(VoiceJudging, ASpokenChineseAnswerPassesByTheRuleAndTheListMovesOnAfterAPause) {
  struct Case {
    const char* rule;
    const char* said;
    bool passes;
  } cases[] = {
      {"ONE", "梨子", true},        {"HALF", "梨子", false}, {"HALF", "梨子和香蕉", true},
      {"ALL", "梨子和香蕉", false}, {"ALL", "梨子香蕉苹果葡萄", true},
  };
  // The word is given four meanings, so ONE passes with 梨子 alone, HALF fails with one of four and
  // passes with two, and ALL fails with two and needs all four.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " " + c.said);
    rule = c.rule;
    auto& s = open({"fruit", "plum"});
    current(Mode::speakChinese, 0);
    // Has to be replaced before hear(), since the answer is judged against the meanings the row
    // holds at that moment.
    row(0)->word->meaningItems = meaningItemsOf("苹果；梨子；香蕉；葡萄");
    hear(c.said);
    EXPECT_EQ(row(0)->recognizedText, c.said);
    // Matched parts are recorded even when the rule fails: under HALF, 梨子 is one of four and does
    // not pass, yet the row still shows it as matched.
    EXPECT_FALSE(row(0)->matchedMeaningParts.empty());
    // Stops one millisecond short of the pause, so the position must still be 0; the single
    // millisecond added afterwards is what lets a passed row move on.
    scheduler.advance(WordListPageState::kPassedPause.count() - 1);
    settleAsrLoop();
    EXPECT_EQ(s.getBookMarkUiPosition(), 0);
    scheduler.advance(1);
    settleAsrLoop();
    EXPECT_EQ(s.getBookMarkUiPosition(), c.passes ? 1 : 0);
    state->dispose();
  }
}

TEST_F(VoiceJudging, APassedTranslationMovesOnUnlessTheLearnerHidesTheAnswerFirst) {
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "answer hidden again" : "left alone");
    auto& s = open({"apple", "plum"});
    current(Mode::translateSentence, 0);
    row(0)->word->meaningItems = meaningItemsOf("苹果");
    row(0)->practiceSentence = SentenceVo{.english = "I like <b>apples</b>.", .chinese = "我喜欢吃<b>苹果</b>。"};
    hear("我喜欢吃苹果");
    EXPECT_TRUE(row(0)->sentencePassed);
    // A wrong answer after the pass; if the row still took answers, this text would replace the
    // first one.
    hear("别的");
    EXPECT_EQ(row(0)->recognizedText, "我喜欢吃苹果") << "a passed row takes no more answers";
    // Comes before the clock is advanced, while the move to the next word is still pending. Hiding
    // the answer takes the pass back, so the list stays at position 0 even after the pause has run
    // out.
    if (hide) s.onToggleAnswer(row(0), 0);
    settleAsrLoop();
    scheduler.advance(2000);
    settleAsrLoop();
    EXPECT_EQ(s.getBookMarkUiPosition(), hide ? 0 : 1);
    EXPECT_EQ(row(0)->sentencePassed, !hide);
    state->dispose();
  }
}

TEST_F(VoiceJudging, ATranslationPassesAt60WithItsKeywordsOrAt90AndAnEmptyOneIsNotHeard) {
  auto word = std::make_shared<WordVo>();
  word->spell = "apple";
  word->meaningItems = meaningItemsOf("苹果");
  struct Case {
    const char* name;
    const char* sentence;  // Chinese of the drilled sentence; "" for none
    const char* said;
    bool passes;
    int score;
  } cases[] = {
      {"the whole sentence", "我喜欢吃<b>苹果</b>。", "我喜欢吃苹果", true, 100},
      {"the keyword at 83", "我喜欢吃<b>苹果</b>。", "你喜欢吃苹果", true, 83},
      {"half, no keyword", "我喜欢吃<b>苹果</b>。", "我喜欢", false, 50},
      {"no sentence: the meaning", "", "苹果", true, 100},
  };
  // The full sentence has six characters. 你喜欢吃苹果 differs in one, 5/6 = 83.3, scored as 83, and
  // passes because 苹果 is in it; 我喜欢 gives 3/6 = 50 and lacks the keyword.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WordWrapper row(word);
    // With an empty string the row keeps no practice sentence, and the translation is then judged
    // against the word's meaning, 苹果.
    if (*c.sentence) row.practiceSentence = SentenceVo{.english = "I like <b>apples</b>.", .chinese = c.sentence};
    const auto verdict = runUntilComplete(WordListRecognitionJudge::judge(
        WordListStudyMode::translateSentence, row, parseRecognisedSpeech(c.said), "ONE"));
    EXPECT_EQ(verdict == RecognitionVerdict::passed, c.passes);
    EXPECT_EQ(row.sentencePassed, c.passes);
    EXPECT_EQ(row.asrMatchScore, c.score);
    EXPECT_EQ(row.recognizedText, c.said);
  }
  // A best text of one blank and no candidates counts as silence: the verdict is heardNothing and
  // recognizedText stays unset instead of holding the blank.
  WordWrapper row(word);
  const auto verdict = runUntilComplete(WordListRecognitionJudge::judge(
      WordListStudyMode::translateSentence, row, parseRecognisedSpeech(R"({"best":" ","candidates":[],"isFinal":true})"),
      "ONE"));
  EXPECT_EQ(verdict, RecognitionVerdict::heardNothing);
  EXPECT_TRUE(row.heardNothing);
  EXPECT_FALSE(row.recognizedText);
}

}  // namespace
}  // namespace vokra::test

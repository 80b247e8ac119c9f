// The speak page's status texts: the first rule that applies, in both answer languages.

#include "app/state/kivo/models/asr_status_text.h"

#include <gtest/gtest.h>

#include "app/state/kivo/models/answer_mode.h"
#include "tests/support/test_capabilities.h"

namespace vokra {
namespace {

using L = AsrAnswerLanguage;
using S = AsrState;

struct Case {
  const char* name;
  AsrStatusInputs in;
  const char* chinese;
  const char* english;
};

TEST(AsrStatusText, FirstRuleThatAppliesInBothLanguages) {
  const Case cases[] = {
      // A passed answer wins over everything the recogniser reports.
      {"passed without score", {.asrState = S::started, .passed = true, .heardNothing = true}, "回答正确", "回答正确"},
      {"passed at 90", {.asrState = S::stopped, .score = 90, .passed = true}, "回答正确", "发音优异"},
      {"passed at 85", {.asrState = S::stopped, .score = 85, .passed = true}, "回答正确", "发音优异"},
      {"passed at 60", {.asrState = S::stopped, .score = 60, .passed = true}, "回答正确", "发音达标"},
      {"passed at 40", {.asrState = S::stopped, .score = 40, .passed = true}, "回答正确", "回答正确"},
      {"passed, other word form", {.score = 70, .passed = true, .wrongWordForm = true}, "回答正确", "发音达标"},
      // The word form matters to the English view only, before hearing nothing.
      {"other word form", {.asrState = S::started, .heardNothing = true, .wrongWordForm = true}, "没听清，再说一遍",
       "说的是另一个词形，请再说一次"},
      {"heard nothing while listening", {.asrState = S::started, .heardNothing = true}, "没听清，再说一遍",
       "没听清，再说一遍"},
      {"listening", {.asrState = S::started, .score = 95}, "正在倾听...", "正在倾听..."},
      {"processing", {.asrState = S::unknown, .score = 95}, "正在处理中...", "正在处理中..."},
      // Stopped: the score's band.
      {"stopped at 85", {.asrState = S::stopped, .score = 85}, "释义精准", "发音优异"},
      {"stopped at 84", {.asrState = S::stopped, .score = 84}, "释义达标", "发音达标"},
      {"stopped at 60", {.asrState = S::stopped, .score = 60}, "释义达标", "发音达标"},
      {"stopped at 59", {.asrState = S::stopped, .score = 59}, "释义可提升", "发音可提升"},
      {"stopped at 1", {.asrState = S::stopped, .score = 1}, "释义可提升", "发音可提升"},
      {"stopped at 0", {.asrState = S::stopped, .score = 0}, "请说中文释义", "请说单词发音"},
      {"no score yet", {.asrState = S::stopped}, "请说中文释义", "请说单词发音"},
      {"sentence, no score", {.asrState = S::stopped, .sentenceStep = true}, "请说例句中文", "请说例句英文"},
      {"sentence at 70", {.asrState = S::stopped, .score = 70, .sentenceStep = true}, "释义达标", "发音达标"},
      // The AI judging flag does not change the text (the view shows its badge instead).
      {"judging", {.asrState = S::stopped, .score = 30, .aiJudging = true}, "释义可提升", "发音可提升"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(asrStatusText(L::chinese, c.in), c.chinese);
    EXPECT_EQ(asrStatusText(L::english, c.in), c.english);
  }
}

TEST(AsrStatusText, LanguageOfTheStepAndTheScoreTooltip) {
  EXPECT_EQ(asrAnswerLanguageOf("En2Ch"), L::chinese);
  EXPECT_EQ(asrAnswerLanguageOf("EnSentence2Ch"), L::chinese);
  EXPECT_EQ(asrAnswerLanguageOf("Ch2En"), L::english);
  EXPECT_EQ(asrAnswerLanguageOf("ChSentence2En"), L::english);
  EXPECT_STREQ(asrScoreTooltip(L::chinese), "匹配度得分");
  EXPECT_STREQ(asrScoreTooltip(L::english), "发音评分");
}

// The speak mode joins the steps' modes only while the test programs' speech switch is on.
TEST(AsrStatusText, SpeakModeFollowsThePlatformSwitch) {
  using M = AnswerMode;
  using Modes = std::vector<AnswerMode>;
  EXPECT_EQ(AnswerModes::forStep("Ch2En"), (Modes{M::write, M::choose}));
  test::ScopedSpeechRecognition on;
  EXPECT_EQ(AnswerModes::forStep("Ch2En"), (Modes{M::write, M::speak, M::choose}));
  EXPECT_EQ(AnswerModes::forStep("EnSentence2Ch"), (Modes{M::choose, M::speak}));
  EXPECT_EQ(AnswerModes::coerce("En2Ch", M::speak), M::speak);
}

}  // namespace
}  // namespace vokra

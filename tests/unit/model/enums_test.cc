/*
 * Pins the text codes, labels and fallbacks of the model enums, and the set operations of the word
 * status filter built on one of them. Most tests run a table or a list of values through parsing
 * and then compare what comes back, including the round trip to the code. The enums differ in how
 * they treat an unknown code: some give an empty optional or a fallback value, others throw
 * std::invalid_argument, and each test fixes which.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "app/model/enums.h"
#include "app/api/word_status_filter.h"

using namespace vokra;
using S = WordLearningStatus;

namespace {

// The code is split at commas and each part must match a status exactly. Unknown and empty parts
// are dropped, repeats merge, and the result is written in the fixed order unlearned, learning,
// mastered. When no part is valid the filter allows everything, so "DONE" gives all three while
// "LEARNING, MASTERED" keeps just LEARNING.
TEST(WordStatusFilterCode, ParsesCodesAsStored) {
  struct Case {
    std::optional<std::string> code;
    std::string expectedCode;
    std::string expectedLabel;
  };
  const std::vector<Case> cases = {
      {"MASTERED,LEARNING", "LEARNING,MASTERED", "学习中+已掌握"},
      {"LEARNING, MASTERED", "LEARNING", "学习中"},  // the second part keeps its space
      {"UNLEARNED,MASTERED", "UNLEARNED,MASTERED", "未学习+已掌握"},
      {"MASTERED,,MASTERED,", "MASTERED", "已掌握"},
      {"UNLEARNED,LEARNING,MASTERED", "UNLEARNED,LEARNING,MASTERED", "全部"},
      {"mastered", "UNLEARNED,LEARNING,MASTERED", "全部"},  // case counts
      {"DONE", "UNLEARNED,LEARNING,MASTERED", "全部"},
      {"  ", "UNLEARNED,LEARNING,MASTERED", "全部"},
      {"", "UNLEARNED,LEARNING,MASTERED", "全部"},
      {std::nullopt, "UNLEARNED,LEARNING,MASTERED", "全部"},
  };
  for (const auto& c : cases) {
    // An absent code gets its own trace text, since an empty string is another case in the table.
    SCOPED_TRACE(c.code.value_or("<absent>"));
    const auto f = WordStatusFilter::fromCode(c.code);
    EXPECT_EQ(f.code(), c.expectedCode);
    EXPECT_EQ(f.label(), c.expectedLabel);
    EXPECT_EQ(f.toString(), "WordStatusFilter(" + c.expectedLabel + ")");
    EXPECT_EQ(f.isAll(), c.expectedLabel == "全部");
    // What a list stores reads back as the same filter.
    EXPECT_EQ(WordStatusFilter::fromCode(f.code()), f);
  }
}

TEST(WordStatusFilterOps, ToggleAllowsSingleAndEquality) {
  const auto mastered = WordStatusFilter::of({S::mastered});
  EXPECT_EQ(mastered.singleStatus(), S::mastered);
  // Taking away the only status would leave a filter that matches no word, so the result turns
  // into all three.
  const auto all = mastered.toggle(S::mastered);  // never empty
  EXPECT_TRUE(all.isAll());
  EXPECT_EQ(all, WordStatusFilter::all());
  // There is a single status only while the filter holds exactly one.
  EXPECT_FALSE(all.singleStatus().has_value());
  EXPECT_EQ(mastered.code(), "MASTERED");  // the receiver is unchanged
  // Toggling removes a status that is present, as here, and adds one that is absent, as on the
  // next line.
  EXPECT_EQ(all.toggle(S::unlearned).code(), "LEARNING,MASTERED");
  EXPECT_EQ(mastered.toggle(S::unlearned).code(), "UNLEARNED,MASTERED");

  const auto learningAndMastered = WordStatusFilter::of({S::learning, S::mastered});
  // An absent value stands for a word that is not being learned, so only a filter with unlearned
  // lets it through. Both false and true belong to words under way, which learning and mastered
  // together accept.
  EXPECT_FALSE(learningAndMastered.allows(std::nullopt));
  EXPECT_TRUE(learningAndMastered.allows(false));
  EXPECT_TRUE(learningAndMastered.allows(true));
  EXPECT_TRUE(WordStatusFilter::of({S::unlearned}).allows(std::nullopt));
  EXPECT_FALSE(WordStatusFilter::of({S::unlearned}).allows(true));
  EXPECT_TRUE(learningAndMastered.contains(S::learning));
  EXPECT_FALSE(learningAndMastered.contains(S::unlearned));

  const auto a = WordStatusFilter::fromCode("UNLEARNED,LEARNING");
  const auto b = WordStatusFilter::fromCode("LEARNING,UNLEARNED");
  EXPECT_EQ(a, b);
  // Equal filters must hash alike whatever order their codes were written in, or the set below
  // would hold three entries instead of two.
  EXPECT_EQ(std::hash<WordStatusFilter>{}(a), std::hash<WordStatusFilter>{}(b));
  EXPECT_FALSE(a == learningAndMastered);
  std::unordered_set<WordStatusFilter> set{a, b, learningAndMastered};
  EXPECT_EQ(set.size(), 2u);
}

TEST(WordLearningStatusCodes, ExactCodesAndLabels) {
  EXPECT_EQ(WordLearningStatusExt::fromCode("LEARNING"), S::learning);
  // A single status code has no fallback: a trailing space or a different case gives an empty
  // optional, unlike the filter, which falls back to all.
  EXPECT_FALSE(WordLearningStatusExt::fromCode("LEARNING ").has_value());
  EXPECT_FALSE(WordLearningStatusExt::fromCode("learning").has_value());
  EXPECT_STREQ(WordLearningStatusExt::label(S::unlearned), "未学习");
  EXPECT_EQ(toString(S::mastered), "WordLearningStatus.mastered");
}

// Step codes are case-sensitive, so "en2ch" is unknown although "En2Ch" is supported. An
// unsupported step still gets a display name, which carries the raw code so the user can see what
// was configured.
TEST(StudyStepCodes, CodesNamesAndUnknownSteps) {
  struct Case {
    const char* code;
    StudyStep step;
    const char* displayName;
  };
  const std::vector<Case> cases = {
      {"En2Ch", StudyStep::en2Ch, "英译汉"},
      {"Ch2En", StudyStep::ch2En, "汉译英"},
      {"EnSentence2Ch", StudyStep::enSentence2Ch, "例句英译汉"},
      {"ChSentence2En", StudyStep::chSentence2En, "例句汉译英"},
      {"List", StudyStep::list, "单词列表"},
      {"en2ch", StudyStep::unknown, "本版本不支持：en2ch"},
      {"Spell", StudyStep::unknown, "本版本不支持：Spell"},
      {"Unknown", StudyStep::unknown, "本版本不支持：Unknown"},  // never a configured step
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(StudyStepExt::fromString(c.code), c.step);
    EXPECT_EQ(StudyStepExt::isSupported(c.code), c.step != StudyStep::unknown);
    EXPECT_EQ(StudyStepExt::displayName(c.code), c.displayName);
    // Unknown steps can't be written back: "Spell" and "en2ch" both parse to unknown, whose own
    // code is "Unknown".
    if (c.step != StudyStep::unknown) {
      EXPECT_STREQ(StudyStepExt::json(c.step), c.code);
    }
  }
  EXPECT_STREQ(StudyStepExt::json(StudyStep::unknown), "Unknown");
  EXPECT_EQ(toString(StudyStep::en2Ch), "StudyStep.en2Ch");
  EXPECT_EQ(toString(StudyStep::chSentence2En), "StudyStep.chSentence2En");
}

TEST(FsrsRatingValues, OnlyOneToFour) {
  EXPECT_EQ(FsrsRatingExt::fromInt(1), FsrsRating::again);
  EXPECT_EQ(FsrsRatingExt::fromInt(2), FsrsRating::hard);
  EXPECT_EQ(FsrsRatingExt::fromInt(3), FsrsRating::good);
  EXPECT_EQ(FsrsRatingExt::fromInt(4), FsrsRating::easy);
  EXPECT_EQ(FsrsRatingExt::value(FsrsRating::good), 3);
  // The last value, 8589934592, doesn't fit in 32 bits. Narrowing it before the check would put 0
  // in the message instead of the number passed in.
  for (long long bad : {0LL, 5LL, -1LL, 1LL << 33}) {
    SCOPED_TRACE(bad);
    try {
      FsrsRatingExt::fromInt(bad);
      // Reached only when nothing was thrown. The try block is used instead of EXPECT_THROW
      // because the message is checked too.
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid FsrsRating value: " + std::to_string(bad));
    }
  }
  EXPECT_EQ(toString(FsrsRating::easy), "FsrsRating.easy");
}

TEST(FeatureAndDayStatus, WireCodes) {
  EXPECT_EQ(FeatureRequestStatusExt::fromString("IN_PROGRESS"), FeatureRequestStatus::inProgress);
  EXPECT_STREQ(FeatureRequestStatusExt::code(FeatureRequestStatus::completed), "COMPLETED");
  EXPECT_THROW(FeatureRequestStatusExt::fromString("in_progress"), std::invalid_argument);
  EXPECT_EQ(toString(FeatureRequestStatus::inProgress), "FeatureRequestStatus.inProgress");

  EXPECT_EQ(UserDayStatusExt::fromJson("LOGGEDIN"), UserDayStatus::loggedIn);
  EXPECT_EQ(UserDayStatusExt::fromJson("STUDIED"), UserDayStatus::studied);
  EXPECT_EQ(UserDayStatusExt::fromJson("DAKAED"), UserDayStatus::dakaed);
  EXPECT_EQ(UserDayStatusExt::fromJson("NOT_LOGIN"), UserDayStatus::notLogin);
  // An unknown day status reads as not logged in, whereas an unknown feature request status
  // throws.
  EXPECT_EQ(UserDayStatusExt::fromJson("studied"), UserDayStatus::notLogin);
  EXPECT_STREQ(UserDayStatusExt::toJson(UserDayStatus::loggedIn), "LOGGEDIN");
  EXPECT_LT(UserDayStatus::studied, UserDayStatus::dakaed);  // order of progress within a day
  EXPECT_EQ(toString(UserDayStatus::notLogin), "UserDayStatus.notLogin");
}

}  // namespace

// Tracks built from a step configuration, the look-ahead for graded steps, the opposite word step,
// the same-day FSRS step and the text of the unsupported-step error.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/services/study/study_track.h"
#include "app/services/study/unsupported_study_step_exception.h"
#include "app/util/fsrs/fsrs.h"

namespace vokra {
namespace {

using Track = std::vector<std::string>;

// With Ch2En in both groups, a new word's track depends on whether there is a grade today, not on
// which one. For a review word the empty correct group makes the grade matter.
const ThreeGroupConfig kNewDefaults{.check = "En2Ch", .correct = {"Ch2En"}, .wrong = {"Ch2En"}};
const ThreeGroupConfig kReviewDefaults{.check = "En2Ch", .correct = {}, .wrong = {"Ch2En"}};

TEST(StudyTrack, TrackOfNewAndReviewWordsByTheFirstGradeToday) {
  // Shares no group with the defaults, so an expected track shows which scope it was built from.
  const ThreeGroupConfig custom{.check = "Ch2En", .correct = {"EnSentence2Ch", "ChSentence2En"}, .wrong = {"En2Ch"}};
  const struct {
    const char* name;
    bool isNew;
    ThreeGroupConfig review;
    // Without a grade the middle group is left out and the track is the check step and List. For a
    // review word 1 picks the wrong group and 3 the correct one.
    std::optional<int> firstGrade;
    Track expected;
  } cases[] = {
      {"new, no grade yet", true, kReviewDefaults, std::nullopt, {"En2Ch", "List"}},
      {"new, Again first", true, kReviewDefaults, 1, {"En2Ch", "Ch2En", "List"}},
      {"new, Hard first", true, kReviewDefaults, 2, {"En2Ch", "Ch2En", "List"}},
      {"new, Easy first", true, kReviewDefaults, 4, {"En2Ch", "Ch2En", "List"}},
      {"review, no grade yet", false, kReviewDefaults, std::nullopt, {"En2Ch", "List"}},
      {"review, Again first", false, kReviewDefaults, 1, {"En2Ch", "Ch2En", "List"}},
      {"review, Good first", false, kReviewDefaults, 3, {"En2Ch", "List"}},
      {"review scope of its own, Good", false, custom, 3, {"Ch2En", "EnSentence2Ch", "ChSentence2En", "List"}},
      {"review scope of its own, Again", false, custom, 1, {"Ch2En", "En2Ch", "List"}},
      {"a new word ignores the review scope", true, custom, 3, {"En2Ch", "Ch2En", "List"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StudyTrack::trackOf(c.isNew, kNewDefaults, c.review, c.firstGrade), c.expected);
  }
}

TEST(StudyTrack, MoreGradedStepsLookPastTheIndexForAnythingButList) {
  const struct {
    Track track;
    std::size_t index;
    // The step at the index itself does not count, so the last graded step gives false. A List in
    // between does not end the search: in En2Ch, List, Ch2En the last step still counts from index
    // 0. An index past the end, such as 7, gives false.
    bool expected;
  } cases[] = {
      {{"En2Ch", "Ch2En", "List"}, 0, true},
      {{"En2Ch", "Ch2En", "List"}, 1, false},
      {{"En2Ch", "Ch2En", "List"}, 2, false},
      {{"En2Ch", "Ch2En", "List"}, 7, false},
      {{"En2Ch", "List"}, 0, false},
      {{"En2Ch", "List", "Ch2En"}, 0, true},
      {{}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.track) + " @" + std::to_string(c.index));
    EXPECT_EQ(StudyTrack::hasMoreGradedSteps(c.track, c.index), c.expected);
  }
}

TEST(StudyTrack, OppositeWordStep) {
  // Ch2En and ChSentence2En lead to En2Ch. The others fall to Ch2En, and so does a step that is no
  // word step, such as List or Ch2Sound.
  const std::pair<const char*, const char*> cases[] = {
      {"Ch2En", "En2Ch"},         {"ChSentence2En", "En2Ch"}, {"En2Ch", "Ch2En"},
      {"EnSentence2Ch", "Ch2En"}, {"List", "Ch2En"},          {"Ch2Sound", "Ch2En"},
  };
  for (const auto& [step, opposite] : cases) EXPECT_EQ(StudyTrack::oppositeWordStep(step), opposite) << step;
}

TEST(StudyTrack, SameDayStepKeepsTheScheduleForGoodAndEasy) {
  const FSRSItem item = FSRS().next(FSRS().init(FsrsRating::good), FsrsRating::good, 3);
  for (FsrsRating r : {FsrsRating::good, FsrsRating::easy}) {
    SCOPED_TRACE(toString(r));
    // Starts as a copy of the item with three fields changed, so the full comparison also proves
    // that stability, difficulty, interval and lapses stay as they were.
    FSRSItem expected = item;
    expected.elapsedDays = 0;
    expected.reps = item.reps + 1;
    expected.nextState = FsrsState::review;
    // The input starts in relearning, so the review state in the result must come from the step
    // and cannot be left over.
    FSRSItem relearning = item;
    relearning.nextState = FsrsState::relearning;
    EXPECT_EQ(StudyTrack::sameDayStep(relearning, r, std::nullopt), expected);
    // A state passed as the third argument takes the place of the review state; nothing else in
    // the result changes.
    expected.nextState = FsrsState::learning;
    EXPECT_EQ(StudyTrack::sameDayStep(relearning, r, FsrsState::learning), expected);
  }
}

TEST(StudyTrack, SameDayStepTakesTheShortTermStepForHardAndAgain) {
  const FSRS fsrs;
  const FSRSItem first = fsrs.init(FsrsRating::good);
  // Hard takes the scheduler's own step with zero elapsed days, as the last comparison of this
  // block shows. The stability of about 2.66 comes out as an interval of 3 days.
  const FSRSItem hard = StudyTrack::sameDayStep(first, FsrsRating::hard, std::nullopt);
  EXPECT_NEAR(hard.stability, 2.664816, 1e-6);
  EXPECT_EQ(hard.scheduledDays, 3);
  EXPECT_EQ(hard.reps, 2);
  EXPECT_EQ(hard.nextState, FsrsState::review);
  EXPECT_EQ(hard, fsrs.next(first, FsrsRating::hard, 0));

  // A stable word forgotten on the same day: the short-term formula gives weeks; the step gives one day.
  const FSRSItem stable{.stability = 100, .difficulty = 5, .elapsedDays = 10, .scheduledDays = 100, .reps = 6,
                        .lapses = 1, .nextState = FsrsState::review};
  // A precondition of the check below: if the formula itself gave one day here, the test could not
  // tell whether sameDayStep shortens the interval.
  ASSERT_GT(fsrs.next(stable, FsrsRating::again, 0).scheduledDays, 1);
  const FSRSItem again = StudyTrack::sameDayStep(stable, FsrsRating::again, std::nullopt);
  EXPECT_EQ(again.scheduledDays, 1);
  EXPECT_EQ(again.elapsedDays, 0);
  EXPECT_EQ(again.lapses, 2);
  EXPECT_EQ(again.reps, 7);
  EXPECT_EQ(again.nextState, FsrsState::relearning);
  // Only the interval is replaced. The stability remains the formula's, while lapses go from 1 to
  // 2 and reps from 6 to 7.
  EXPECT_DOUBLE_EQ(again.stability, fsrs.next(stable, FsrsRating::again, 0).stability);
  // The passed state also wins over the relearning state that Again would give.
  EXPECT_EQ(StudyTrack::sameDayStep(stable, FsrsRating::again, FsrsState::learning).nextState, FsrsState::learning);
}

TEST(StudyTrack, UnsupportedStepErrorListsTheNames) {
  const UnsupportedStudyStepException one({"Ch2Sound"});
  // what() returns a C string, so the characters have to be compared; EXPECT_EQ would compare the
  // pointers.
  EXPECT_STREQ(one.what(), "学习轨道里存在本版本不支持的环节：Ch2Sound");
  const UnsupportedStudyStepException two({"Ch2Sound", "Picture2En"});
  // Several names are joined by the Chinese enumeration comma, without a space.
  EXPECT_STREQ(two.what(), "学习轨道里存在本版本不支持的环节：Ch2Sound、Picture2En");
  EXPECT_EQ(two.names(), (std::vector<std::string>{"Ch2Sound", "Picture2En"}));
}

}  // namespace
}  // namespace vokra

// Today's plan cut into batches, the current batch, the earliest log of the day per word, and the
// track and step a word stands at today.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/study/study_batches.h"
#include "app/services/study/study_config.h"

namespace vokra {
namespace {

using Batches = std::vector<BatchRange>;

// The two scopes differ only in the correct group: a graded new word goes through Ch2En whatever
// the grade, a review word only after a wrong answer.
const ThreeGroupConfig kNew{.check = "En2Ch", .correct = {"Ch2En"}, .wrong = {"Ch2En"}};
const ThreeGroupConfig kReview{.check = "En2Ch", .correct = {}, .wrong = {"Ch2En"}};

// Builds a plan as up to three runs: regular words, extra words, regular words again. Id and
// learningOrder both come from the number of words already made, so they run on without a gap:
// plan(3, 2, 3) gives w0 to w7, with w3 and w4 extra.
std::vector<LearningWord> plan(int regular, int extra = 0, int regularAfter = 0) {
  std::vector<LearningWord> out;
  auto add = [&](int n, bool isExtra) {
    for (int i = 0; i < n; ++i) {
      const auto id = "w" + std::to_string(out.size());
      out.push_back(LearningWord{.wordId = id, .learningOrder = static_cast<std::int64_t>(out.size()), .batchId = 1,
                                 .isExtra = isExtra, .isTodayNewWord = true});
    }
  };
  add(regular, false);
  add(extra, true);
  add(regularAfter, false);
  return out;
}

// calculateBatches takes the size as an argument, so the cases on clamping send their number
// through effectiveBatchSize first: 0 becomes 1 and 600 becomes 500.
std::int64_t configured(std::int64_t size) { return StudyConfig{.batchSize = size}.effectiveBatchSize(); }

TEST(StudyBatches, CutsRunsOfEqualExtraFlagIntoPieces) {
  const struct {
    const char* name;
    std::vector<LearningWord> words;
    std::int64_t size;
    // A range is start index, word count and batch number. A change of the extra flag ends a batch
    // early, and the numbers run on: plan(18, 5) at size 10 gives 10 words, the 8 regular ones
    // left, then the 5 extras.
    Batches expected;
  } cases[] = {
      {"empty plan", {}, 10, {}},
      {"last five extra", plan(18, 5), 10, {{0, 10, 1}, {10, 8, 2}, {18, 5, 3}}},
      {"no extra words", plan(25), 10, {{0, 10, 1}, {10, 10, 2}, {20, 5, 3}}},
      {"extras right after seven regular words", plan(7, 4), 10, {{0, 7, 1}, {7, 4, 2}}},
      {"regular words after the extras run again", plan(3, 2, 3), 10, {{0, 3, 1}, {3, 2, 2}, {5, 3, 3}}},
      {"configured 0 gives batches of one", plan(3), configured(0), {{0, 1, 1}, {1, 1, 2}, {2, 1, 3}}},
      {"configured -4 gives batches of one", plan(2), configured(-4), {{0, 1, 1}, {1, 1, 2}}},
      {"configured 600 gives batches of 500", plan(501), configured(600), {{0, 500, 1}, {500, 1, 2}}},
      {"exact multiple", plan(20), 10, {{0, 10, 1}, {10, 10, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StudyBatches::calculateBatches(c.words, c.size), c.expected);
  }
}

TEST(StudyBatches, ContainsIndexIsHalfOpen) {
  // Start 10 with 8 words covers 10 to 17. Index 18 belongs to the next batch, so neighbouring
  // batches share no word.
  const BatchRange b{10, 8, 2};
  EXPECT_FALSE(b.containsIndex(9));
  EXPECT_TRUE(b.containsIndex(10));
  EXPECT_TRUE(b.containsIndex(17));
  EXPECT_FALSE(b.containsIndex(18));
}

TEST(StudyBatches, CurrentBatchIsTheFirstWithAWordStillOnItsTrack) {
  // Without a grade today a new word's track is En2Ch, List (length 2); after Again it is three long.
  auto words = plan(4);
  const struct {
    const char* name;
    // Compared with the length of the word's track: at 2 of 2 a word is through, at 1 it still
    // stands at List.
    std::vector<std::int64_t> learned;  // todayLearnedTimes of w0..w3
    std::unordered_set<std::string> mastered;
    // The values are elapsedDays, logCount and rating in that order, so {0, 1, 1} is one log
    // today, graded Again. It makes the track of w1 three steps long, and its 2 learned times no
    // longer finish it.
    TodayFirstLogs logs;
    std::optional<BatchRange> expected;
  } cases[] = {
      {"nothing studied", {0, 0, 0, 0}, {}, {}, BatchRange{0, 2, 1}},
      {"first batch through its tracks", {2, 2, 0, 0}, {}, {}, BatchRange{2, 2, 2}},
      {"all mastered but one at List", {0, 1, 2, 2}, {"w0"}, {}, BatchRange{0, 2, 1}},
      {"first batch mastered", {0, 0, 0, 0}, {"w0", "w1"}, {}, BatchRange{2, 2, 2}},
      {"an Again lengthens the track", {2, 2, 2, 2}, {}, {{"w1", {0, 1, 1}}}, BatchRange{0, 2, 1}},
      {"day finished", {2, 2, 2, 2}, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The plan is shared by the cases, so each of its four counts is set anew and nothing carries
    // over from the case before.
    for (std::size_t i = 0; i < words.size(); ++i) words[i].todayLearnedTimes = c.learned[i];
    EXPECT_EQ(StudyBatches::calculateCurrentBatch(words, c.mastered, 2, c.logs, kNew, kReview), c.expected);
  }
  // An empty plan has no current batch, the same answer as a finished day.
  EXPECT_EQ(StudyBatches::calculateCurrentBatch({}, {}, 2, {}, kNew, kReview), std::nullopt);
}

TEST(StudyBatches, FirstLogsKeepTheEarliestAndCountAll) {
  auto log = [](const char* word, std::int64_t ms, std::int64_t rating, std::int64_t elapsed) {
    return LearningLog{.wordId = word, .rating = rating, .elapsedDays = elapsed,
                       .createTime = DateTime::fromMillisecondsSinceEpoch(ms)};
  };
  const auto logs = StudyBatches::firstLogsOf({log("a", 300, 3, 1), log("b", 100, 2, 5), log("a", 200, 1, 7),
                                               log("a", 200, 4, 9), log("a", 400, 4, 2)});
  EXPECT_EQ(logs.size(), 2u);
  // The earliest create time decides, not the place in the list. Two logs of "a" share 200 ms, and
  // the one that comes first in the input, rating 1 with 7 elapsed days, is kept. The count still
  // takes in all four.
  EXPECT_EQ(logs.at("a"), (TodayFirstLog{.elapsedDays = 7, .logCount = 4, .rating = 1}));
  EXPECT_EQ(logs.at("b"), (TodayFirstLog{.elapsedDays = 5, .logCount = 1, .rating = 2}));
}

TEST(StudyBatches, TrackAndStepToday) {
  LearningWord review{.wordId = "r", .isTodayNewWord = false};
  // One log today with rating 1, which brings the wrong group in between the check step and List.
  const TodayFirstLogs again{{"r", {0, 1, 1}}};
  EXPECT_EQ(StudyBatches::trackToday(review, kNew, kReview, {}), (std::vector<std::string>{"En2Ch", "List"}));
  const auto track = StudyBatches::trackToday(review, kNew, kReview, again);
  EXPECT_EQ(track, (std::vector<std::string>{"En2Ch", "Ch2En", "List"}));
  const struct {
    std::int64_t learned;
    std::optional<std::string> step;
  } cases[] = {{0, "En2Ch"}, {1, "Ch2En"}, {2, "List"}, {3, std::nullopt}, {-1, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.learned);
    review.todayLearnedTimes = c.learned;
    // todayLearnedTimes serves as the index into the track. With three steps, 3 means the word is
    // through, and a negative count has no step either, so both give no value.
    EXPECT_EQ(StudyBatches::stepOf(review, track), c.step);
  }
}

}  // namespace
}  // namespace vokra

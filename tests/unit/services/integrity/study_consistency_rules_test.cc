// The pure rules behind the study consistency reports and the learning-log repair: which pair of
// gradings counts as one answer handled twice, when today's progress overshoots the track, the walk
// that finds duplicate logs, and the report texts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/services/integrity/learning_log_repair.h"
#include "app/services/integrity/study_consistency_checker.h"

namespace vokra {
namespace {

const std::int64_t kT0Us = 1'717'200'000'000'000;  // 2024-06-01 08:00 in Shanghai

// Ids count from L1, ratings cycle through 1 to 4 and stabilities grow by 1 from 3.2. Neighbours
// therefore differ in rating and stability, so a pair found in these logs is found by time alone.
std::vector<GradeLogSummary> logsAtUs(const std::vector<std::int64_t>& offsetsUs) {
  std::vector<GradeLogSummary> out;
  for (std::size_t i = 0; i < offsetsUs.size(); ++i) {
    out.push_back({"L" + std::to_string(i + 1), static_cast<std::int64_t>(i % 4 + 1), 3.2 + static_cast<double>(i),
                   DateTime::fromMicrosecondsSinceEpoch(kT0Us + offsetsUs[i])});
  }
  return out;
}

TEST(DuplicateGradeRule, ThePairAndGapOfTheFirstCloseNeighbours) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> offsetsUs;
    std::optional<std::pair<std::string, std::string>> pair;  // earlier, later
    std::int64_t gapMs = 0;
  };
  // The gap must be under 2000 ms and is measured between neighbours in the given order. In the
  // far-pair case L1 and L2 are 3000 ms apart, so the search goes on to L2 and L3 with 500 ms.
  // Times that run backwards, here by 1000 ms, do not count as a close pair.
  const std::vector<Case> cases = {
      {"1999 ms apart", {0, 1'999'000}, std::pair{"L1", "L2"}, 1999},
      {"2000 ms apart", {0, 2'000'000}, std::nullopt},
      {"the same time", {0, 0}, std::pair{"L1", "L2"}, 0},
      {"1999.9 ms truncates", {0, 1'999'900}, std::pair{"L1", "L2"}, 1999},
      {"a far pair is passed over", {0, 3'000'000, 3'500'000}, std::pair{"L2", "L3"}, 500},
      {"one log", {0}, std::nullopt},
      {"no logs", {}, std::nullopt},
      {"out of order is no gap", {5'000'000, 4'000'000}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = StudyConsistencyChecker::judgeDuplicateGrade(logsAtUs(c.offsetsUs), "apple", "w1");
    // Stops on a mismatch, so c.pair is dereferenced below only when the case names a pair.
    ASSERT_EQ(v.has_value(), c.pair.has_value());
    if (!v) continue;
    EXPECT_EQ(v->earlierLogId, c.pair->first);
    EXPECT_EQ(v->laterLogId, c.pair->second);
    EXPECT_EQ(v->gapMs, c.gapMs);
    EXPECT_EQ(v->wordId, "w1");
    EXPECT_EQ(v->spelling, "apple");
  }
}

TEST(DuplicateGradeRule, SameStabilityAllowsOnlyRoundingNoise) {
  struct Case {
    double a, b;
    bool same;
  };
  // The first pair differs by about 1e-13 and passes as equal, while 0.1 does not. NaN is never
  // the same as anything, not even another NaN.
  for (const auto& c : std::vector<Case>{{3.2, 3.2000000000001, true},
                                         {3.2, 3.3, false},
                                         {3.2, 3.2, true},
                                         {std::nan(""), std::nan(""), false},
                                         {3.2, std::nan(""), false}}) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    DuplicateGradeViolation v;
    v.earlierStability = c.a;
    v.laterStability = c.b;
    EXPECT_EQ(v.sameStability(), c.same);
  }
}

TEST(ProgressRule, OnlyAProgressBeyondAKnownTrackIsAViolation) {
  struct Case {
    std::int64_t progress, max;
    bool violation;
  };
  // A violation needs a track length above zero and a progress greater than it. So 4 of 3 counts,
  // 1 of 0 does not, and neither does -2 of -5, although -2 is the larger number.
  for (const auto& c : std::vector<Case>{{0, 3, false}, {3, 3, false}, {4, 3, true}, {1, 0, false}, {-2, -5, false}}) {
    SCOPED_TRACE(std::to_string(c.progress) + " of " + std::to_string(c.max));
    const auto v = StudyConsistencyChecker::judgeTodayWord(c.progress, c.max, "w9");
    ASSERT_EQ(v.has_value(), c.violation);
    if (v) {
      // The fixed 4 and 3 are enough because only one case in the table is a violation. The label
      // repeats the word id, as the rule is given no spelling.
      EXPECT_EQ(*v, (StudyConsistencyViolation{.wordId = "w9", .label = "w9", .progress = 4, .trackLenMax = 3}));
    }
  }
  EXPECT_EQ(toString(StudyConsistencyRule::progressExceedsTrack), "StudyConsistencyRule.progressExceedsTrack");
}

TEST(ConsistencyMessages, DuplicateGradeHasEightLinesAndStabilitiesReadBack) {
  // 0.1 + 0.2 is not exactly 0.3 in a double, so the text needs all 17 digits to read back as the
  // same value. The two stabilities are far apart, which gives the false in the gap line.
  DuplicateGradeViolation v{.wordId = "w1", .spelling = "apple", .earlierLogId = "a", .laterLogId = "b",
                            .earlierRating = 3, .laterRating = 3, .earlierStability = 12.0,
                            .laterStability = 0.1 + 0.2, .gapMs = 7};
  EXPECT_EQ(v.toMessage("42"),
            "规则=duplicate_grade（同一词在 2000 毫秒内出现两条评分流水）\n"
            "单词=apple (w1)\n"
            "先写入: id=a, rating=3, stability=12.0\n"
            "后写入: id=b, rating=3, stability=0.30000000000000004\n"
            "间隔=7ms, 两条稳定度相同=false\n"
            "期望值: 同一个词在 2000 毫秒内只应有一条评分流水\n"
            "客户端版本=42\n"
            "说明: 人手不可能在这个间隔内完成两次作答，说明同一次作答被多条提交路径各处理了一次；它会让环节进度比学习记录多一格，进而使该词被夹在最后一个环节反复出题");
  // Whole numbers keep a ".0", but the exponent form such as 1e+21 gets none. The comparison with
  // std::stod is exact on purpose: the report must not lose digits of the stored value.
  for (const auto& [value, text] : std::vector<std::pair<double, std::string>>{
           {12.0, "12.0"}, {3.2, "3.2"}, {0.0, "0.0"}, {-1.0, "-1.0"}, {1e21, "1e+21"}, {2.5e-7, "2.5e-07"}}) {
    EXPECT_EQ(stabilityText(value), text);
    EXPECT_EQ(std::stod(text), value);
  }
}

TEST(ConsistencyMessages, ProgressHasSixLines) {
  // The label is printed first and the word id in brackets, so equal values give "w1 (w1)". The
  // version text is inserted as it is passed in.
  StudyConsistencyViolation v{.wordId = "w1", .label = "w1", .progress = 7, .trackLenMax = 4};
  EXPECT_EQ(v.toMessage("unknown"),
            "规则=progress_gt_track（今日环节进度 超过 轨道长度上限）\n"
            "单词=w1 (w1)\n"
            "实际值: progress=7, trackLenMax=4\n"
            "期望值: progress 不得超过 trackLenMax\n"
            "客户端版本=unknown\n"
            "说明: 环节被多推进越界，该词会被夹在最后一个环节反复出题，用户看到的画面是答案已揭晓但没有可前进的出口，只能强行切走");
}

// "<word>:<offset in µs>" per log, already in the order word id, create time, row order.
struct WalkCase {
  const char* name;
  std::vector<std::pair<const char*, std::int64_t>> logs;
  // The number of duplicates the walk may collect, not the number of logs it may read.
  std::size_t budget;
  // Positions in the log list, counted from 0.
  std::vector<std::size_t> duplicates;
  bool limitReached = false;
};

TEST(DuplicateLogWalk, FindsLogsWithin50MsOfTheOneBefore) {
  // A log is compared with the one directly before it, even if that one is itself a duplicate. So
  // 60 ms is measured against 30 ms, not against 0, and counts; 90 ms is 60 ms after its neighbour
  // and is kept. With a budget of 1, the duplicate at index 3 would be the second and stops the
  // walk, whereas using up the budget with no further duplicate is not a limit.
  const std::vector<WalkCase> cases = {
      {"0, 30, 60 ms: a chain of two", {{"a", 0}, {"a", 30'000}, {"a", 60'000}}, 10, {1, 2}},
      {"0, 30, 90 ms: only the second", {{"a", 0}, {"a", 30'000}, {"a", 90'000}}, 10, {1}},
      {"exactly 50 ms apart: kept", {{"a", 0}, {"a", 50'000}}, 10, {}},
      {"49.999 ms apart: duplicate", {{"a", 0}, {"a", 49'999}}, 10, {1}},
      {"same time: the later row", {{"a", 7}, {"a", 7}}, 10, {1}},
      {"other words never count", {{"a", 0}, {"b", 1}, {"c", 2}}, 10, {}},
      {"the budget stops the walk", {{"a", 0}, {"a", 10}, {"b", 0}, {"b", 10}, {"c", 0}}, 1, {1}, true},
      {"a budget used exactly completes", {{"a", 0}, {"a", 10}, {"b", 0}}, 1, {1}},
      {"empty", {}, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LogStamp> logs;
    // The offsets are microseconds, so the 50 ms limit of the rule is 50'000 here.
    for (const auto& [word, us] : c.logs) logs.push_back({word, kT0Us + us});
    const LogWalk walk = walkLearningLogs(logs, c.budget);
    EXPECT_EQ(walk.duplicates, c.duplicates);
    EXPECT_EQ(walk.limitReached, c.limitReached);
  }
}

TEST(DuplicateLogWalk, EachReachedWordKnowsItsLatestKeptLogAndItsDuplicates) {
  // a: kept at 0, duplicate at 30 ms, kept at 100 ms, duplicate at 120 ms; b: kept, duplicate; c: kept,
  // then its duplicate is one over the budget.
  const std::vector<LogStamp> logs = {{"a", 0},      {"a", 30'000}, {"a", 100'000}, {"a", 120'000},
                                      {"b", 5'000}, {"b", 5'001},  {"c", 0},       {"c", 1}};
  // The budget of 3 is spent on indexes 1, 3 and 5. The log at index 7 would be a fourth
  // duplicate, so it is left out and the limit is reported.
  const LogWalk walk = walkLearningLogs(logs, 3);
  EXPECT_EQ(walk.duplicates, (std::vector<std::size_t>{1, 3, 5}));
  EXPECT_TRUE(walk.limitReached);
  ASSERT_EQ(walk.words.size(), 3u);  // c is reached, and cut by the limit
  // latestKept is an index into the whole list: the log at 100 ms, 70 ms after its neighbour, and
  // not the duplicate at 120 ms that follows it.
  EXPECT_EQ(walk.words[0].latestKept, 2u);
  EXPECT_EQ(walk.words[0].duplicates, 2);
  EXPECT_EQ(walk.words[1].latestKept, 4u);
  EXPECT_EQ(walk.words[1].duplicates, 1);
  // The word's entry is opened at its first log, index 6. Its count stays 0 because the duplicate
  // beyond the budget is not added.
  EXPECT_EQ(walk.words[2].first, 6u);
  EXPECT_EQ(walk.words[2].duplicates, 0);
}

}  // namespace
}  // namespace vokra

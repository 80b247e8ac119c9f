// The job records of batch import: progress with its zero-total rule, the order of a batch's jobs,
// the buttons of a batch card, the delete dialog's list and the time format.
#include <gtest/gtest.h>

#include "app/state/admin/batch_import/batch_import_state.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using json = nlohmann::json;

// Reduces jobs to their display names so that a sorted list can be compared in one assertion.
std::vector<std::string> batchJobNames(const std::vector<json>& jobs) {
  std::vector<std::string> out;
  for (const auto& j : jobs) out.push_back(batchJobDisplayName(j));
  return out;
}

TEST(BatchImportRecords, ProgressTreatsANonPositiveTotalAsOne) {
  struct Case {
    json job;
    double progress;
  };
  // The ratio has no upper limit here: 5 words of 0 count as 5 / 1 = 5.0. Fields that are missing,
  // null or not numbers read as 0, so the last row is 0 / 1 and not an error.
  const Case cases[] = {
      {{{"processedWords", 5}, {"totalWords", 0}}, 5.0},
      {{{"processedWords", 3}, {"totalWords", -2}}, 3.0},
      {{{"processedWords", 25}, {"totalWords", 100}}, 0.25},
      {json::object(), 0.0},
      {{{"processedWords", nullptr}, {"totalWords", "x"}}, 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(batchJobProgress(c.job), c.progress) << c.job.dump();
}

TEST(BatchImportRecords, JobsSortByProgressThenByDisplayName) {
  // Progress runs from high to low: "zero" has 5 / 1 = 5.0, "Zeta" 0.9, and the other four tie at
  // 0.5 and go by name. The job named "a" also has the file name "z.txt"; the dictionary name
  // wins, or it would come after "b.txt". A job with neither name sorts as an empty string, ahead
  // of the rest of the tie.
  const json jobs = json::array({
      {{"fileName", "b.txt"}, {"processedWords", 1}, {"totalWords", 2}},
      {{"dictName", "Zeta"}, {"processedWords", 9}, {"totalWords", 10}},
      {{"dictName", "zero"}, {"processedWords", 5}, {"totalWords", 0}},
      {{"dictName", "a"}, {"fileName", "z.txt"}, {"processedWords", 1}, {"totalWords", 2}},
      {{"dictName", "Alpha"}, {"processedWords", 1}, {"totalWords", 2}},
      {{"processedWords", 1}, {"totalWords", 2}},
  });
  // Upper case before lower case: code units, not a locale's order.
  EXPECT_EQ(batchJobNames(sortedBatchJobs(jobs)), (std::vector<std::string>{"zero", "Zeta", "", "Alpha", "a", "b.txt"}));
  // The text after the bar is the file name alone, so a job with only a dictionary name ends in a
  // blank.
  EXPECT_EQ(batchJobLine(jobs[1]), "9 / 10 词 | ");
  EXPECT_EQ(batchJobLine({{"fileName", "f.txt"}}), "0 / 0 词 | f.txt");
}

TEST(BatchImportRecords, ButtonsAndCountsFollowTheJobsStatuses) {
  const json pending = json::array({{{"status", "COMPLETED"}}, {{"status", "PENDING"}}});
  const json noStatus = json::array({{{"status", "COMPLETED"}}, json::object()});
  const json finished = json::array({{{"status", "COMPLETED"}}, {{"status", "FAILED"}}, {{"status", "CANCELLED"}}});
  // One job that is still pending is enough to offer stop and to block deletion. The id
  // "UNBATCHED" overrides the statuses and gets no buttons at all.
  EXPECT_EQ(batchButtons("b1", pending), BatchButtons::stopAndBlockedDelete);
  EXPECT_EQ(batchButtons("b1", noStatus), BatchButtons::stopAndBlockedDelete) << "a missing status is PENDING";
  EXPECT_EQ(batchButtons("b1", finished), BatchButtons::deleteOnly);
  EXPECT_EQ(batchButtons("UNBATCHED", pending), BatchButtons::none);
  EXPECT_EQ(batchButtons("UNBATCHED", finished), BatchButtons::none);
  // A cancelled job counts in the total but in none of the three groups, so the groups need not
  // add up: 1 + 0 + 1 against 3. The same holds for a pending job below.
  EXPECT_EQ(batchSubtitle(finished), "总计 3 本 (成功: 1, 运行: 0, 失败: 1)");
  EXPECT_EQ(batchSubtitle(json::array({{{"status", "RUNNING"}}, json::object()})),
            "总计 2 本 (成功: 0, 运行: 1, 失败: 0)");
}

TEST(BatchImportRecords, TheDeleteListHoldsCreatedBooksWithTheirPercentages) {
  // Jobs without a usable dictId are left out, blank ids included, while the number 7 is accepted
  // as an id. The entries come in progress order, 5.0, 1.0, 0.5, so the first input job is last.
  const json jobs = json::array({
      {{"dictId", "d1"}, {"dictName", "half"}, {"processedWords", 1}, {"totalWords", 2}},
      {{"dictId", "  "}, {"dictName", "blank id"}},
      {{"dictName", "no id"}},
      {{"dictId", 7}, {"processedWords", 5}, {"totalWords", 0}},
      {{"dictId", "d3"}, {"fileName", "done.txt"}, {"processedWords", 4}, {"totalWords", 4}},
  });
  const auto entries = batchDeleteEntries(jobs);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].label, "• 未命名词书");
  // The ratio is 5 / 1, which would read as 500%; both the text and the bar stop at full.
  EXPECT_EQ(entries[0].percent, "100.0%") << "5 words of an unknown total";
  EXPECT_DOUBLE_EQ(entries[0].bar, 1.0);
  EXPECT_TRUE(entries[0].complete);
  EXPECT_EQ(entries[1].label, "• done.txt");
  EXPECT_EQ(entries[1].percent, "100.0%");
  EXPECT_TRUE(entries[1].complete);
  EXPECT_EQ(entries[2].percent, "50.0%");
  EXPECT_FALSE(entries[2].complete);
  // One decimal is kept, so 999 of 1000 does not round up to a finished-looking 100%.
  EXPECT_EQ(batchDeleteEntries({{{"dictId", "d"}, {"processedWords", 999}, {"totalWords", 1000}}})[0].percent, "99.9%");
}

TEST(BatchImportRecords, TimesReadInLocalTime) {
  // Has to be set before the first formatting call: the expected texts below assume UTC+8.
  test::ScopedTimeZone tz("Asia/Shanghai");
  struct Case {
    json value;
    std::string text;
  };
  // A number is read as milliseconds since the epoch, here 10:00 UTC, so 18:00 local. An offset is
  // applied first: 10:00+02:00 is 08:00 UTC and so 16:00. Text without an offset is taken as local
  // already and keeps its hour. Year 0999 loses its leading zero, and text that does not parse
  // comes back unchanged.
  const Case cases[] = {
      {1704103200000, "2024-01-01 18:00:00"},
      {"2024-01-01T10:00:00Z", "2024-01-01 18:00:00"},
      {"2024-01-01T10:00:00+02:00", "2024-01-01 16:00:00"},
      {"2024-01-01T10:00:00", "2024-01-01 10:00:00"},
      {"0999-03-04T05:06:07", "999-03-04 05:06:07"},
      {"abc", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatBatchTime(&c.value), c.text) << c.value.dump();
  // A null pointer and a JSON null give the same text.
  EXPECT_EQ(formatBatchTime(nullptr), "未知时间");
  const json null;
  EXPECT_EQ(formatBatchTime(&null), "未知时间");
}

}  // namespace
}  // namespace vokra

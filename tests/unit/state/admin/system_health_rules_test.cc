// The system health check's derived values: which categories a bulk repair names, and how the
// learning-progress rows are grouped, counted and worded in the details dialog and its repair.
#include <gtest/gtest.h>

#include "app/state/admin/system_health/learning_progress_rows.h"
#include "app/state/admin/system_health/system_health_result.h"

namespace vokra {
namespace {

using namespace system_health;

// The repair verdict has three states: true, false and absent. The figures, the spell and the
// client version are left unset for each test to fill in.
LearningProgressRepairItemVo systemProgressRow(std::string user, std::string word, std::optional<bool> canRepair,
                                         std::optional<std::string> nick = std::nullopt) {
  LearningProgressRepairItemVo r;
  r.userId = std::move(user);
  r.wordId = std::move(word);
  r.canRepair = canRepair;
  r.nickName = std::move(nick);
  return r;
}

TEST(SystemHealthRules, TheBulkRepairNamesEachRepairableCategoryOnceInFirstOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> categories;  // of the issues, in order
    std::vector<std::string> fixable;
  };
  // In the third case the four issues shrink to two names: the read-only
  // learning_progress_inconsistent is left out and the second word_image_integrity is dropped as a
  // repeat. The order is that of the issues, not of the check table.
  const Case cases[] = {
      {"none", {}, {}},
      {"only the read-only check", {"learning_progress_inconsistent", "learning_progress_inconsistent"}, {}},
      {"first appearance wins",
       {"word_image_integrity", "learning_progress_inconsistent", "network_connectivity", "word_image_integrity"},
       {"word_image_integrity", "network_connectivity"}},
      {"the device's own checks count", {"game_server", "backend_server"}, {"game_server", "backend_server"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemHealthResult r;
    for (const char* cat : c.categories) r.addIssue("t", "d", cat);
    EXPECT_EQ(autoFixableCategories(r), c.fixable);
    // Health depends on whether there are issues at all, not on whether they can be repaired: two
    // read-only issues give an empty repair list but an unhealthy result.
    EXPECT_EQ(r.isHealthy(), c.categories.empty());
  }
  // Adding up the bools counts the read-only entries of the check table, so a second read-only
  // category would fail here.
  int readonly = 0;
  for (const auto& e : systemCheckTable()) readonly += isReadonlyCategory(e.category);
  EXPECT_EQ(readonly, 1);
  EXPECT_TRUE(isReadonlyCategory("learning_progress_inconsistent"));
}

TEST(SystemHealthRules, ProgressRowsGroupByLearnerInFirstRowOrder) {
  // The rows of u2 are split by one of u1 on purpose: grouping must gather w1 and w3 under u2,
  // which stays first because its row came first.
  std::vector<LearningProgressRepairItemVo> rows = {
      systemProgressRow("u2", "w1", true, "小明"), systemProgressRow("u1", "w2", std::nullopt, ""),
      systemProgressRow("u2", "w3", false, "其他名字")};
  // Only the first row of u2 carries a version, and the group subtitle is expected to show it.
  rows[0].clientVersion = "1.2.0";
  // Just one of the three rows counts as repairable, since w2 has no verdict and w3 has false.
  EXPECT_EQ(learningProgressHeading(rows), "逐词明细（共 2 个用户 3 条，其中可修复 1 条）");
  const auto groups = learningProgressGroups(rows);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groupTitle(groups[0]), "用户「小明」") << "the first row names the learner";
  EXPECT_EQ(groupCounts(groups[0]), "2 条 · 可修复 1 条");
  EXPECT_EQ(groupSubtitle(groups[0]), "u2 · 最近上报客户端版本 1.2.0");
  ASSERT_EQ(groups[0].rows.size(), 2u);
  EXPECT_EQ(groups[0].rows[1].wordId, "w3");
  EXPECT_EQ(groupTitle(groups[1]), "用户「u1」") << "an empty nickname falls back to the id";
  EXPECT_EQ(groupCounts(groups[1]), "1 条 · 可修复 0 条") << "an absent verdict is not repairable";
  EXPECT_EQ(groupSubtitle(groups[1]), "u1 · 最近上报客户端版本 未上报");
}

TEST(SystemHealthRules, TheRowRepairIsWordedWithTheRowsFigures) {
  auto row = systemProgressRow("u1", "w-9", true);
  row.progress = 5;
  row.todayLogCount = 3;
  row.trackLenMax = 4;
  EXPECT_EQ(progressRowTitle(row), "w-9 (w-9)") << "without a spell the word id stands in";
  row.spell = "apple";
  EXPECT_EQ(progressRowTitle(row), "apple (w-9)");
  EXPECT_EQ(progressRowFigures(row), "今日进度 5 · 今日记录 3 条 · 轨道长度 4");
  const std::string q = progressRepairQuestion(row);
  // Finding the text at position 0 makes this a check of the opening words only, so the rest of
  // the question may change. The 5 is the row's progress and the 3 its todayLogCount.
  EXPECT_EQ(q.rfind("将把「apple」今天的环节进度从 5 改为 3（等于今天的评分流水条数）。\n\n· 只调整\"今天走到第几个环节\"", 0), 0u) << q;
  EXPECT_NE(q.find("\n· 若他本地还有未同步的旧值"), std::string::npos);

  // The answer starts as a copy of the row, so only its log count differs. The old value 5 comes
  // from the row and the new value 2 from the answer.
  auto answer = row;
  answer.todayLogCount = 2;
  EXPECT_EQ(progressRepairedText(row, answer), "已修复「apple」：5 → 2");
  // With the answer's count gone, the row's own count of 3 is the new value, the same as with no
  // answer at all.
  answer.todayLogCount.reset();
  EXPECT_EQ(progressRepairedText(row, answer), "已修复「apple」：5 → 3") << "the row's own count when the answer has none";
  EXPECT_EQ(progressRepairedText(row, std::nullopt), "已修复「apple」：5 → 3");
}

}  // namespace
}  // namespace vokra

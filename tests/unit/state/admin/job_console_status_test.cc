// What the batch-job consoles read from a job's status: the defaults before any answer, "isRunning"
// only as the boolean true, the position and ring, the word-root entries newest first with their
// labels and the detail line, the picture review's lines, the pronunciation lines, and the core-image
// progress, counters and entries.
#include "app/state/admin/job_console/job_console_status.h"

#include <gtest/gtest.h>

using namespace vokra::job_console;
using nlohmann::json;

namespace {

// A default-constructed Status and one holding an empty object must read alike, so a console can
// be drawn before its first answer without a special case.
TEST(JobConsoleStatus, NoStatusReadsTheDefaultsEverywhere) {
  for (const Status& status : {Status{}, Status{json::object()}}) {
    const auto p = JobProgress::read(status);
    EXPECT_FALSE(p.running);
    EXPECT_EQ(p.statusLine(), "状态: 任务未启动");
    // No ring at all, rather than a ring at 0.
    EXPECT_FALSE(p.ring());
    EXPECT_EQ(optimizedCountText(status), "本次已成功优化条目: 0");
    EXPECT_TRUE(cigenLogs(status).empty());
    EXPECT_EQ(deletedCountLine(status), "本次已删除: 0 张    判定为删的图当场就删，服务重启不会丢");
    // The two zeros have different sources: the first is the deleted count, the second the length
    // of the list. The picture review test below tells them apart with 7 and 2.
    EXPECT_EQ(deletedListHeader(status), "本次已删除 0 张（下面只列最近 0 条）");
    EXPECT_FALSE(savedProgressLine(status));
    EXPECT_EQ(pronunciationCountsLine(status), "美音: OK 0 / 失败 0   英音: OK 0 / 失败 0");
    const auto c = CoreImageProgress::read(status);
    EXPECT_EQ(c.percentText(), "处理进度: 0.0%");
    EXPECT_FALSE(c.currentText());
    EXPECT_EQ(c.lampText(), "系统就绪 (支持随时退出与重进)");
    // Four counters, because the one for failures is left out while it is zero.
    EXPECT_EQ(c.counters().size(), 4u);
  }
}

// The position is added to the status line only while the job runs, so the text "true" hides both
// the "(1 / 4)" and the ring although the indices are present. A running job with no total shows
// "(3 / 0)" but has no ring, since there is nothing to divide by.
TEST(JobConsoleStatus, OnlyTheBooleanTrueRunsAndThePositionFollowsTheStatus) {
  struct Case {
    const char* name;
    json status;
    bool running;
    std::string line;
    std::optional<double> ring;
  };
  const Case cases[] = {
      {"the text true", {{"isRunning", "true"}, {"statusMsg", "扫描中"}, {"currentIndex", 1}, {"totalIndices", 4}},
       false, "状态: 扫描中", std::nullopt},
      {"the number 1", {{"isRunning", 1}}, false, "状态: 任务未启动", std::nullopt},
      {"running", {{"isRunning", true}, {"statusMsg", "扫描中"}, {"currentIndex", 1}, {"totalIndices", 4}}, true,
       "状态: 扫描中 (1 / 4)", 0.25},
      {"running without a total: the position, no ring", {{"isRunning", true}, {"currentIndex", 3}}, true,
       "状态: 任务未启动 (3 / 0)", std::nullopt},
      {"a null message keeps the default", {{"isRunning", false}, {"statusMsg", nullptr}}, false, "状态: 任务未启动",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = JobProgress::read(c.status);
    EXPECT_EQ(p.running, c.running);
    EXPECT_EQ(p.statusLine(), c.line);
    EXPECT_EQ(p.ring(), c.ring);
  }
  // The picture review counts its position in pictures.
  const auto review = JobProgress::read(json{{"isRunning", true}, {"currentIndex", 5}, {"totalImages", 10},
                                             {"totalIndices", 99}},
                                        "totalImages");
  // The second argument of read() names the member that holds the total. totalIndices is set to 99
  // as a decoy: 5 / 10 shows that it was ignored.
  EXPECT_EQ(review.statusLine(), "状态: 任务未启动 (5 / 10)");
  EXPECT_EQ(review.ring(), 0.5);
}

// The status lists its entries oldest first and the reader reverses them, so A, sent first, ends
// at index 3.
TEST(JobConsoleStatus, WordRootEntriesComeNewestFirstWithTheirLabels) {
  const json status = {
      {"optimizedLogs",
       {{{"spell", "A"}, {"type", "STRUCTURED"}, {"before", "旧"}, {"after", "新"}},
        {{"spell", "B"}, {"type", "ETYMOLOGY"}, {"before", "b0"}, {"after", "b1"}},
        {{"spell", "C"}, {"before", "只有原文"}},
        {{"type", "STRUCTURED"}, {"desc", "跳过"}, {"status", "FAILED"}}}}};
  const auto logs = cigenLogs(status);
  // Stops the test here if the size is wrong, since the lines below index the vector.
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[0].spell, "未知");
  EXPECT_EQ(logs[1].spell, "C");
  EXPECT_EQ(logs[2].spell, "B");
  EXPECT_EQ(logs[3].spell, "A");
  // No count is given in the status: the 4 is the number of entries, and the one marked FAILED is
  // included.
  EXPECT_EQ(optimizedCountText(status), "本次已成功优化条目: 4");

  // The before and after labels depend on the entry's type: STRUCTURED and ETYMOLOGY each have
  // their own pair.
  EXPECT_TRUE(logs[3].hasBoth());
  EXPECT_EQ(logs[3].kindTag(), "词根结构化");
  EXPECT_EQ(logs[3].beforeLabel(), "原始描述");
  EXPECT_EQ(logs[3].afterLabel(), "结构化全字段");
  EXPECT_EQ(logs[2].kindTag(), "词源解析优化");
  EXPECT_EQ(logs[2].beforeLabel(), "修改前");
  EXPECT_EQ(logs[2].afterLabel(), "通过 AI 优化后");
  // Before without after: the detail line, "-" for what is missing.
  EXPECT_FALSE(logs[1].hasBoth());
  // The detail line is built from "desc" and "status", so C's lone "before" text does not appear
  // in it.
  EXPECT_EQ(logs[1].detailLine(), "处理详情: - -> -");
  EXPECT_EQ(logs[0].detailLine(), "处理详情: 跳过 -> FAILED");
}

TEST(JobConsoleStatus, PictureReviewLinesAndSavedProgressOnlyWhileIdle) {
  json status = {{"deletedCount", 7},
                 {"savedProgress", "上次停在第 120 张"},
                 {"deletedImages", {{{"spell", "cat"}, {"reason", "模糊"}}, json::object()}}};
  // The count comes from deletedCount, not from the list, which holds only two pictures here.
  EXPECT_EQ(deletedCountLine(status), "本次已删除: 7 张    判定为删的图当场就删，服务重启不会丢");
  EXPECT_EQ(deletedListHeader(status), "本次已删除 7 张（下面只列最近 2 条）");
  EXPECT_EQ(savedProgressLine(status), "上次停在第 120 张");
  const auto images = deletedImages(status);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].spell, "cat");
  EXPECT_EQ(images[0].reason, "模糊");
  EXPECT_EQ(images[1].spell, "未知单词") << "the order received, defaults for a bare entry";
  EXPECT_EQ(images[1].reason, "");
  // The same status, now running: the saved position is hidden although its text is still there.
  status["isRunning"] = true;
  EXPECT_FALSE(savedProgressLine(status));
}

TEST(JobConsoleStatus, PronunciationCountsAndFailureLines) {
  // 2.9 checks that a fractional count is cut to 2, not rounded to 3. The failure entries cover a
  // value that is no text, an error next to a result, and a null error.
  const json status = {{"usOk", 3}, {"usFail", 1}, {"ukOk", 2.9}, {"ukFail", 0},
                       {"failedLogs",
                        {{{"spell", "tomato"}, {"us", "OK"}, {"uk", false}},
                         {{"spell", "colour"}, {"error", "下载超时"}, {"us", "x"}},
                         {{"error", nullptr}}}}};
  EXPECT_EQ(pronunciationCountsLine(status), "美音: OK 3 / 失败 1   英音: OK 2 / 失败 0");
  const auto f = pronunciationFailures(status);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].line(), "美音: OK   英音: false") << "any value is shown as text";
  // An error text replaces the whole line, so the "x" given for "us" is not shown.
  EXPECT_EQ(f[1].line(), "下载超时");
  EXPECT_EQ(f[2].spell, "未知");
  EXPECT_EQ(f[2].line(), "美音: -   英音: -") << "a null error is no error";
}

// The percentage is processed / total, held between 0 and 1. 9 of 4 would be 225% and shows
// 100.0%, -1 of 4 shows 0.0%, and a total of 0 gives 0 instead of a division by zero.
TEST(JobConsoleStatus, CoreImageProgressIsClampedWithOneDecimal) {
  struct Case {
    json status;
    std::string percent;
    double fraction;
  };
  const Case cases[] = {
      {{{"totalWords", 0}, {"processedWords", 5}}, "处理进度: 0.0%", 0},
      {{{"totalWords", 3}, {"processedWords", 1}}, "处理进度: 33.3%", 1.0 / 3},
      {{{"totalWords", 3}, {"processedWords", 2}}, "处理进度: 66.7%", 2.0 / 3},
      {{{"totalWords", 4}, {"processedWords", 9}}, "处理进度: 100.0%", 1},
      {{{"totalWords", 4}, {"processedWords", -1}}, "处理进度: 0.0%", 0},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the status itself labels a failure.
    SCOPED_TRACE(c.status.dump());
    const auto p = CoreImageProgress::read(c.status);
    EXPECT_EQ(p.percentText(), c.percent);
    // Thirds are not exact in binary, so this comparison allows a few units in the last place.
    EXPECT_DOUBLE_EQ(p.fraction(), c.fraction);
  }
}

TEST(JobConsoleStatus, CoreImageCountersAndEntries) {
  json status = {{"isRunning", true}, {"totalWords", 10}, {"processedWords", 4}, {"applicableCount", 2},
                 {"skippedCount", 1}, {"failedCount", 0}, {"currentWord", "bank"}};
  auto p = CoreImageProgress::read(status);
  EXPECT_EQ(p.lampText(), "后台批量执行中");
  EXPECT_EQ(p.currentText(), "当前: bank");
  std::vector<std::string> labels;
  // Joining label and value into one text lets a single comparison check the order, the labels and
  // the numbers.
  for (const auto& c : p.counters()) labels.push_back(c.label + "=" + std::to_string(c.value));
  EXPECT_EQ(labels, (std::vector<std::string>{"总词库=10", "已扫描=4", "意象命中=2", "已跳过=1"}));
  // A failure count above zero adds the fifth counter, at the end.
  status["failedCount"] = 2;
  p = CoreImageProgress::read(status);
  ASSERT_EQ(p.counters().size(), 5u);
  EXPECT_EQ(p.counters().back().label, "失败");
  EXPECT_EQ(p.counters().back().value, 2);

  // These entries keep the order received, unlike the word-root entries, which are reversed.
  status["recentLogs"] = {
      {{"word", "spring"}, {"type", "APPLICABLE"}, {"coreImage", "弹起"}, {"imageStatus", "SUCCESS"}, {"imageUrl", ""}},
      {{"word", "bank"}, {"type", "APPLICABLE"}, {"coreImage", "边缘"}, {"imageUrl", "b.png"}},
      {{"word", "cat"}, {"type", "SKIPPED"}, {"reason", "单一释义"}, {"imageStatus", "SUCCESS"}}};
  const auto logs = coreImageLogs(status);
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0].tag(), "核心意象命中");
  EXPECT_EQ(logs[0].detail(), "意象: 弹起");
  EXPECT_EQ(logs[0].imageTag(), "已生图");
  EXPECT_FALSE(logs[0].hasImageUrl) << "an empty address shows no picture icon";
  // The tag follows imageStatus, not the address: without a status the picture counts as still
  // being made, even with a URL present.
  EXPECT_EQ(logs[1].imageTag(), "生成中...");
  EXPECT_TRUE(logs[1].hasImageUrl);
  EXPECT_EQ(logs[2].tag(), "已跳过 (单一释义)");
  EXPECT_EQ(logs[2].detail(), "原因: 单一释义");
  // The entry carries imageStatus SUCCESS on purpose: being SKIPPED outweighs it.
  EXPECT_FALSE(logs[2].imageTag()) << "no image tag for a skipped word";
}

}  // namespace

// The sync progress overlay: its number formats, stage labels and stall hint, and the state that
// counts the time since the start and since the last change (on the app clock).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/services/dialogs/sync_overlay_model.h"
#include "app/util/app_clock.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using namespace sync_overlay;

// Unit and decimals are chosen before rounding. 10239 / 1024 is 9.999, still below 10, so it keeps
// one decimal and reads "10.0 KB", while 10240 drops it. Likewise 1048575 is short of a megabyte
// and reads "1024 KB", not "1.0 MB".
TEST(SyncOverlayFormats, Bytes) {
  struct Case {
    std::int64_t n;
    const char* text;
  } cases[] = {{0, "0 B"},           {1023, "1023 B"},          {1024, "1.0 KB"},           {10239, "10.0 KB"},
               {10240, "10 KB"},     {1048575, "1024 KB"},      {1536000, "1.46 MB"},       {15728640, "15.0 MB"},
               {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(formatBytes(c.n), c.text);
  }
}

TEST(SyncOverlayFormats, CountsAndElapsed) {
  struct CountCase {
    std::int64_t n;
    const char* text;
  } counts[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(formatCount(c.n), c.text);
  }
  // Below an hour the form is minutes and seconds; from 60 minutes on it is hours and minutes with
  // the seconds dropped, so 65min 30s gives 5 minutes. Hours are not turned into days: 26h stays
  // 26.
  struct ElapsedCase {
    std::chrono::seconds d;
    const char* text;
  } elapsed[] = {{0s, "0:00"},    {7s, "0:07"},         {12min + 45s, "12:45"},
                 {59min + 59s, "59:59"}, {60min, "1 小时 0 分"}, {65min + 30s, "1 小时 5 分"}, {26h + 3min, "26 小时 3 分"}};
  for (const auto& c : elapsed) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatElapsed(c.d), c.text);
  }
}

// An empty stage reads as connecting, and an unknown one falls back to a general label, so a new
// stage name still shows something. Of these stages only the upload changes the caption.
TEST(SyncOverlayFormats, StagesAndStallHints) {
  struct StageCase {
    const char* stage;
    const char* label;
    const char* caption;
  } stages[] = {
      {"CHECKING SYSTEM DATA", "正在检查云端版本", "已处理记录"},
      {"WRITING LOCAL DATA", "正在把云端记录写入本机", "已处理记录"},
      {"UPLOADING CHANGES", "正在上传本机改动", "已上传记录"},
      {"", "正在连接云端", "已处理记录"},
      {"SOMETHING NEW", "正在同步云端数据", "已处理记录"},
  };
  for (const auto& c : stages) {
    SCOPED_TRACE(c.stage);
    EXPECT_EQ(phaseLabel(c.stage), c.label);
    EXPECT_EQ(recordsCaption(c.stage), c.caption);
  }
  // The hint starts at exactly 45 seconds. From minutes on the value is cut, not rounded: 130s
  // gives 2.
  struct HintCase {
    std::chrono::seconds s;
    std::optional<std::string> hint;
  } hints[] = {
      {44s, std::nullopt},
      {45s, "已 45 秒没有更新。如果超过 1 分钟仍没有变化，请检查网络后重试。"},
      {59s, "已 59 秒没有更新。如果超过 1 分钟仍没有变化，请检查网络后重试。"},
      {130s, "已 2 分钟没有更新。如果超过 1 分钟仍没有变化，请检查网络后重试。"},
  };
  for (const auto& c : hints) {
    SCOPED_TRACE(c.s.count());
    EXPECT_EQ(stallHint(c.s), c.hint);
  }
  // A total of 0 has no fraction, which also avoids a division by zero.
  EXPECT_EQ(recordsFraction(5, 0), std::nullopt);
  EXPECT_EQ(recordsFraction(12, 10), 1.0);  // more done than total: full
  EXPECT_DOUBLE_EQ(*recordsFraction(1, 4), 0.25);
}

// The clock offset is static and outlives a test, so TearDown sets it back to zero.
class SyncOverlayStateTest : public testing::Test {
 protected:
  void TearDown() override { AppClock::setOffsetForTesting({}); }
  // The setter takes the whole offset, not a step, so the steps are summed here: 44s and then 1s
  // put the clock 45s ahead.
  void advance(std::chrono::seconds s) {
    shift += s;
    AppClock::setOffsetForTesting(shift);
  }
  // A fixture member, so it outlives the SyncOverlayState that each test builds on it.
  SyncStatus status;
  std::chrono::microseconds shift{0};
};

TEST_F(SyncOverlayStateTest, ShowsTheCurrentValuesAndCountsSinceTheLastChange) {
  SyncOverlayState state(status, true);
  int redraws = 0;
  auto sub = state.listen([&] { ++redraws; });
  SyncOverlayContent c = state.content();
  EXPECT_EQ(c.bytesText, std::nullopt);  // "正在等待云端响应…"
  EXPECT_EQ(c.recordsText, std::nullopt);
  EXPECT_EQ(c.stageLabel, "正在连接云端");

  status.progress.set({"FETCHING USER DATA", 0, 0});
  status.receivedBytes.set(1536000);
  // One notice for each changed value: progress and bytes.
  EXPECT_EQ(redraws, 2);
  advance(44s);
  c = state.content();
  EXPECT_EQ(c.bytesText, "1.46 MB");
  EXPECT_EQ(c.recordsText, std::nullopt);  // total 0: a running bar, no row
  EXPECT_EQ(c.elapsedText, "0:44");
  EXPECT_EQ(c.stallHint, std::nullopt);
  // 45 seconds since the last change reaches the limit of the hint.
  advance(1s);
  EXPECT_NE(state.content().stallHint, std::nullopt);

  status.progress.set({"UPLOADING CHANGES", 1200, 3400});  // a change resets the stall count
  c = state.content();
  EXPECT_EQ(c.stallHint, std::nullopt);
  EXPECT_EQ(c.recordsCaption, "已上传记录");
  EXPECT_EQ(c.recordsText, "1,200 / 3,400");
  EXPECT_EQ(c.elapsedText, "0:45");  // the elapsed time keeps running

  status.progress.set({"UPLOADING CHANGES", 1200, 3400});  // equal: nobody told
  // Two notices from before plus one for the upload stage; setting an equal value adds none.
  EXPECT_EQ(redraws, 3);
}

TEST_F(SyncOverlayStateTest, SwitchingSyncOnRestartsTheClockAndOffKeepsIt) {
  SyncOverlayState state(status, false);
  // The time counts from construction even with sync off, hence 1:30.
  advance(90s);
  EXPECT_EQ(state.content().elapsedText, "1:30");
  state.setSyncing(true);
  EXPECT_EQ(state.content().elapsedText, "0:00");
  EXPECT_EQ(state.content().stallHint, std::nullopt);
  advance(50s);
  // Switching off neither restarts the elapsed time nor counts as a change: 50s without an update
  // is past 45, so the hint stays.
  state.setSyncing(false);
  EXPECT_EQ(state.content().elapsedText, "0:50");
  EXPECT_NE(state.content().stallHint, std::nullopt);
}

TEST_F(SyncOverlayStateTest, TheResetOfTheBytesCountsAsAChange) {
  status.receivedBytes.set(4096);
  SyncOverlayState state(status, true);
  advance(50s);
  // At 50s the hint would be due, so its absence shows that falling to 0 restarted the count. Zero
  // bytes also read as no bytes text.
  status.receivedBytes.set(0);
  EXPECT_EQ(state.content().stallHint, std::nullopt);
  EXPECT_EQ(state.content().bytesText, std::nullopt);
}

}  // namespace
}  // namespace vokra

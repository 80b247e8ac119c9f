// The Me page's texts and its menu table, by named cases.
#include "app/state/me/me_page_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vokra {
namespace {

// Checks the pure functions behind the Me page: the texts made from numbers and flags, the day
// counts, and the menu table for learners and administrators. The texts are compared whole, so a
// changed wording or rounding fails here. The menu tests build both tables from the same function
// and check them by order, by number and by the flags of their tiles.
TEST(MePageTexts, LearningDurationRoundsDownToHoursAndMinutes) {
  const struct {
    std::int64_t seconds;
    // Parts that are zero are left out, so 3600 reads "1h". Hours do not roll over into days:
    // 90061 is 25 * 3600 + 60 + 1, hence "25h 1m" with the last second dropped. A negative
    // duration reads as zero.
    const char* text;
  } cases[] = {{-5, "0m"}, {0, "0m"},    {59, "0m"},        {60, "1m"},         {3599, "59m"},
               {3600, "1h"}, {3660, "1h 1m"}, {7200, "2h"}, {90061, "25h 1m"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(MePageTexts::formatLearningDuration(c.seconds), c.text);
  }
}

TEST(MePageTexts, ReminderPadsHourAndMinuteOrReadsClosed) {
  EXPECT_EQ(MePageTexts::reminderStatusText(true, 7, 5), "每天 07:05");
  EXPECT_EQ(MePageTexts::reminderStatusText(true, 20, 0), "每天 20:00");
  EXPECT_EQ(MePageTexts::reminderStatusText(false, 7, 5), "已关闭");
}

TEST(MePageTexts, MeaningLimitRankAndTrailingTexts) {
  EXPECT_EQ(MePageTexts::meaningDisplayText(0), "全部显示");
  EXPECT_EQ(MePageTexts::meaningDisplayText(-3), "全部显示");
  EXPECT_EQ(MePageTexts::meaningDisplayText(1), "只看最常用");
  EXPECT_EQ(MePageTexts::meaningDisplayText(3), "最多 3 条");

  // A negative rank gives the fixed text "98.5%", while 0 is a real value and is shown as such.
  EXPECT_EQ(MePageTexts::rankText(-1), "98.5%");
  EXPECT_EQ(MePageTexts::rankText(0), "0.0%");
  EXPECT_EQ(MePageTexts::rankText(87.5), "87.5%");
  // One decimal, rounded and not cut, so 99.96 becomes 100.0.
  EXPECT_EQ(MePageTexts::rankText(99.96), "100.0%");

  EXPECT_EQ(MePageTexts::badgeWallSubtitle(0), "点亮成就图鉴");
  EXPECT_EQ(MePageTexts::badgeWallSubtitle(3), "已点亮 3 枚勋章");
  EXPECT_EQ(MePageTexts::hiddenNavText(0), "全部常驻");
  EXPECT_EQ(MePageTexts::hiddenNavText(2), "已收纳 2 项");
  EXPECT_EQ(MePageTexts::accentText("uk"), "英音");
  EXPECT_EQ(MePageTexts::accentText("us"), "美音");
  EXPECT_EQ(MePageTexts::accentText(""), "美音");
  EXPECT_EQ(MePageTexts::syncStatusText(SyncRunStatus::syncing, true), "同步中...");
  EXPECT_EQ(MePageTexts::syncStatusText(SyncRunStatus::failed, true), "同步失败");
  EXPECT_EQ(MePageTexts::syncStatusText(SyncRunStatus::idle, false), "已是最新");
  // One minute before midnight in local time must still give the same day.
  EXPECT_EQ(MePageTexts::advanceTimeTitle(MePageTexts::dateText(DateTime::local(2026, 3, 7, 23, 59))),
            "快进时间 (当前: 2026-03-07)");
}

TEST(MePageTexts, LoggedInDaysCountAsNotStudied) {
  std::vector<std::string> statuses(27, "NOT_LOGIN");
  statuses.insert(statuses.end(), {"LOGGEDIN", "STUDIED", "DAKAED"});
  // The 28 is the 27 "NOT_LOGIN" days plus the one "LOGGEDIN" day, since logging in alone is not
  // studying.
  EXPECT_EQ(MePageTexts::countDayStatuses(statuses), (MePageTexts::DayCounts{1, 1, 28}));
  EXPECT_EQ(MePageTexts::countDayStatuses({}), (MePageTexts::DayCounts{0, 0, 0}));
}

std::vector<std::string> titles(const std::vector<MeMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.emplace_back(e.title);
  return out;
}

// The tile must be in the list: the result of the search is dereferenced without a check for the
// end. The reference lives only as long as the vector passed in.
const MeMenuEntry& entryOf(const std::vector<MeMenuEntry>& entries, MeMenuTile tile) {
  return *std::find_if(entries.begin(), entries.end(), [tile](const MeMenuEntry& e) { return e.tile == tile; });
}

TEST(MeMenuEntries, LearnerSeesEighteenTilesAndTheAdministratorTwentyFourInOrder) {
  const std::vector<std::string> all = {
      "底栏导航管理", "外观主题",        "字体大小",       "全屏模式",       "发音口音",   "释义展示",
      "个人信息",     "学习提醒",        "玩转技巧与常见问题", "意见建议 / 客服", "云同步状态", "数据健康检查",
      "需求墙 / 功能投票", "我的小天地 (农场)", "本地 AI 模型配置", "快进时间",   "页面查看器", "数据库查看器",
      "重建本地数据", "切换账号",        "隐私政策",       "用户协议",       "注销账号",   "系统管理后台"};
  const auto admin = meMenuEntries(true);
  EXPECT_EQ(titles(admin), all);
  std::vector<std::string> learnerTitles;
  // Leaves out positions 13 to 17 and 23, the six administrator tiles, so 24 - 6 = 18 remain in
  // the same order. A tile inserted into the list above shifts these positions.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!(i >= 13 && i <= 17) && i != 23) learnerTitles.push_back(all[i]);
  const auto learner = meMenuEntries(false);
  EXPECT_EQ(learner.size(), 18u);
  EXPECT_EQ(titles(learner), learnerTitles);
}

TEST(MeMenuEntries, TheDeletionTileHasItsLineOnlyAboveTheAdministratorsLastTile) {
  const auto learner = meMenuEntries(false);
  const auto admin = meMenuEntries(true);
  // For a learner the deletion tile closes the menu, so it has no line; for an administrator one
  // more tile follows it.
  EXPECT_FALSE(entryOf(learner, MeMenuTile::unRegister).showDivider);
  EXPECT_TRUE(entryOf(admin, MeMenuTile::unRegister).showDivider);
  EXPECT_TRUE(entryOf(admin, MeMenuTile::unRegister).destructive);
  EXPECT_FALSE(admin.back().showDivider) << "系统管理后台 closes the menu";
  for (const auto& e : admin) {
    SCOPED_TRACE(e.title);
    // Holds in both directions: the deletion tile is marked destructive and no other administrator
    // tile is.
    EXPECT_EQ(e.destructive, e.tile == MeMenuTile::unRegister);
    if (e.tile != MeMenuTile::unRegister && e.tile != MeMenuTile::admin) EXPECT_TRUE(e.showDivider);
  }
}

}  // namespace
}  // namespace vokra

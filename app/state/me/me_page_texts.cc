/*
 * Turns the Me page's figures and settings into the short Chinese or numeric strings it shows, and
 * builds the settings menu. The text functions keep no state and depend on their arguments alone,
 * so call order is free. Out-of-range or absent figures get a fixed text instead of an error. The
 * menu is one ordered table from which the administrator's rows are dropped for other users.
 */
#include "app/state/me/me_page_texts.h"

#include <cstdio>

namespace vokra {

// The unit that is zero is left out: 3600 gives "1h", 3725 gives "1h 2m", and 45 gives "0m"
// because seconds are dropped.
std::string MePageTexts::formatLearningDuration(std::int64_t seconds) {
  if (seconds <= 0) return "0m";
  const std::int64_t h = seconds / 3600, m = (seconds % 3600) / 60;
  if (h == 0) return std::to_string(m) + "m";
  if (m == 0) return std::to_string(h) + "h";
  return std::to_string(h) + "h " + std::to_string(m) + "m";
}

// Both fields are padded to two digits, so 8 and 5 read "08:05". The values are not range-checked
// here.
std::string MePageTexts::reminderStatusText(bool enabled, int hour, int minute) {
  if (!enabled) return "已关闭";
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
  return std::string("每天 ") + text;
}

std::string MePageTexts::meaningDisplayText(std::int64_t limit) {
  if (limit < 1) return "全部显示";
  if (limit == 1) return "只看最常用";
  return "最多 " + std::to_string(limit) + " 条";
}

std::string MePageTexts::rankText(double rankPercent) {
  if (rankPercent < 0) return "98.5%";
  char text[32];
  // Rounds to one decimal, so 12.34 reads "12.3%".
  std::snprintf(text, sizeof text, "%.1f%%", rankPercent);
  return text;
}

std::string MePageTexts::badgeWallSubtitle(std::int64_t badgeCount) {
  if (badgeCount < 1) return "点亮成就图鉴";
  return "已点亮 " + std::to_string(badgeCount) + " 枚勋章";
}

std::string MePageTexts::hiddenNavText(std::size_t hiddenCount) {
  if (hiddenCount == 0) return "全部常驻";
  return "已收纳 " + std::to_string(hiddenCount) + " 项";
}

std::string MePageTexts::accentText(const std::string& accent) { return accent == "uk" ? "英音" : "美音"; }

// A running sync is tested first, so it hides a failure left from an earlier run. The flag and the
// status each suffice to show the failure text.
std::string MePageTexts::syncStatusText(SyncRunStatus status, bool failed) {
  if (status == SyncRunStatus::syncing) return "同步中...";
  if (failed || status == SyncRunStatus::failed) return "同步失败";
  return "已是最新";
}

std::string MePageTexts::advanceTimeTitle(const std::string& date) { return "快进时间 (当前: " + date + ")"; }

std::string MePageTexts::dateText(const DateTime& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
  return text;
}

// Matches are exact and case-sensitive. Each entry lands in one counter, so the three add up to
// the list's size.
MePageTexts::DayCounts MePageTexts::countDayStatuses(const std::vector<std::string>& statuses) {
  DayCounts counts;
  for (const auto& s : statuses) {
    if (s == "DAKAED") {
      ++counts.dakaed;
    } else if (s == "STUDIED") {
      ++counts.studied;
    } else {
      ++counts.other;
    }
  }
  return counts;
}

std::vector<MeMenuEntry> meMenuEntries(bool isAdmin) {
  struct Row {
    MeMenuEntry entry;
    bool adminOnly;
  };
  using T = MeMenuTile;
  // Row order is screen order. The table is rebuilt on each call because the deletion row's
  // divider depends on isAdmin; a static table would keep the first caller's value. The admin row
  // must stay right after that row for the divider to fit.
  const Row rows[] = {
      {{T::navBar, "nav_bar", "底栏导航管理"}, false},
      {{T::theme, "theme", "外观主题"}, false},
      {{T::fontScale, "font_scale", "字体大小"}, false},
      {{T::fullScreen, "full_screen", "全屏模式"}, false},
      {{T::accent, "accent", "发音口音"}, false},
      {{T::meaningDisplay, "meaning_display", "释义展示"}, false},
      {{T::profile, "profile", "个人信息"}, false},
      {{T::reminder, "reminder", "学习提醒"}, false},
      {{T::handbook, "handbook", "玩转技巧与常见问题"}, false},
      {{T::support, "support", "意见建议 / 客服"}, false},
      {{T::cloudSync, "cloud_sync", "云同步状态"}, false},
      {{T::healthCheck, "health_check", "数据健康检查"}, false},
      {{T::featureWall, "feature_wall", "需求墙 / 功能投票"}, false},
      {{T::farm, "farm", "我的小天地 (农场)"}, true},
      {{T::aiModel, "ai_model", "本地 AI 模型配置"}, true},
      {{T::advanceTime, "advance_time", "快进时间"}, true},
      {{T::pageViewer, "page_viewer", "页面查看器"}, true},
      {{T::dbViewer, "db_viewer", "数据库查看器"}, true},
      {{T::rebuildData, "rebuild_data", "重建本地数据"}, false},
      {{T::switchAccount, "switch_account", "切换账号"}, false},
      {{T::privacy, "privacy", "隐私政策"}, false},
      {{T::protocol, "protocol", "用户协议"}, false},
      {{T::unRegister, "unregister", "注销账号", isAdmin, true}, false},
      {{T::admin, "admin", "系统管理后台", false}, true},
  };
  std::vector<MeMenuEntry> out;
  // An administrator gets all 24 rows, another user 18. Entries are copied, and their key and
  // title point at string literals, so they outlive the table.
  for (const auto& r : rows)
    if (isAdmin || !r.adminOnly) out.push_back(r.entry);
  return out;
}

}  // namespace vokra

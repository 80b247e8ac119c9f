#pragma once
// What the Me page writes beside its figures and menu tiles, and which tiles its menu has: plain
// functions of the values the page reads, so they are tested without a display.

#include <cstdint>
#include <string>
#include <vector>

#include "app/services/sync/sync_log.h"
#include "app/util/date_time.h"

namespace vokra {

class MePageTexts {
 public:
  // "0m" for 0 or less; else "<h>h", "<m>m" or "<h>h <m>m", both rounded down.
  static std::string formatLearningDuration(std::int64_t seconds);
  // "已关闭", or "每天 HH:MM".
  static std::string reminderStatusText(bool enabled, int hour, int minute);
  // "全部显示" below 1, "只看最常用" for 1, else "最多 <n> 条".
  static std::string meaningDisplayText(std::int64_t limit);
  // One decimal and "%"; a negative value (no rank yet) reads "98.5%".
  static std::string rankText(double rankPercent);
  static std::string badgeWallSubtitle(std::int64_t badgeCount);
  static std::string hiddenNavText(std::size_t hiddenCount);
  // "英音" for "uk", else "美音".
  static std::string accentText(const std::string& accent);
  static std::string syncStatusText(SyncRunStatus status, bool failed);
  // "快进时间 (当前: yyyy-MM-dd)".
  static std::string advanceTimeTitle(const std::string& date);
  // "yyyy-MM-dd" in the value's own zone.
  static std::string dateText(const DateTime& date);

  // The legend's counts: "DAKAED", "STUDIED", and every other status.
  struct DayCounts {
    int dakaed = 0, studied = 0, other = 0;
    bool operator==(const DayCounts&) const = default;
  };
  static DayCounts countDayStatuses(const std::vector<std::string>& statuses);
};

// The settings card's menu, top to bottom.
enum class MeMenuTile {
  navBar, theme, fontScale, fullScreen, accent, meaningDisplay, profile, reminder, handbook, support,
  cloudSync, healthCheck, featureWall, farm, aiModel, advanceTime, pageViewer, dbViewer, rebuildData,
  switchAccount, privacy, protocol, unRegister, admin,
};

struct MeMenuEntry {
  MeMenuTile tile;
  const char* key;    // the tile's widget is named "e2e_me_tile_<key>"
  const char* title;  // "快进时间" is completed with the date
  bool showDivider = true;
  bool destructive = false;
};

// The tiles a user sees: the administrator's six among the others at their places; the deletion tile
// has its bottom line only when the administrator's last tile follows it.
std::vector<MeMenuEntry> meMenuEntries(bool isAdmin);

}  // namespace vokra

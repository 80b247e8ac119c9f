/*
 * Supplies the admin console's fixed card table and the pure functions for drawing it: icon
 * lookup, badge text and grid geometry. Nothing here opens a screen or keeps changing state; a
 * card carries just a kind and a target string, and whoever handles the tap has to act on them.
 * The card table and the icon table are tied by the Material icon name, so a card with a new icon
 * needs a row in both, or it gets the generic icon.
 */
#include "app/state/admin/admin_menu.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vokra {

const std::vector<AdminCard>& adminMenuCards() {
  using K = AdminCardKind;
  // Built on the first call and shared by later ones, so the returned reference stays valid while
  // the program runs. The string views point at literals, so text made at run time must not be put
  // in here. Rows that leave out the last value have no badge.
  static const std::vector<AdminCard> cards = {
      {"意见建议", "feedback", 0xFF2196F3, K::openPage, "FeedbackManagementWidget", true},
      {"需求管理", "rate_review", 0xFF673AB7, K::openPage, "FeatureRequestManagementWidget"},
      {"需求举报", "flag", 0xFFF44336, K::openPage, "FeatureRequestReportManagementWidget"},
      {"系统词典", "book", 0xFF4CAF50, K::openPage, "DictionaryManagementWidget"},
      {"词书分组", "account_tree", 0xFF009688, K::openPage, "DictGroupManagementPage"},
      {"AI 词书导入", "cloud_download", 0xFF3F51B5, K::openPage, "DictImportManagementWidget"},
      {"词书批量导入", "rocket_launch", 0xFFFF5722, K::openPage, "BatchImportManagementPage"},
      {"查词功能", "search", 0xFF00BCD4, K::openPage, "WordManagementWidget"},
      {"AI 配图审阅", "image_search", 0xFFE91E63, K::openPage, "AdminImageReviewPage"},
      {"AI 词根优化", "auto_awesome", 0xFF9C27B0, K::openPage, "AdminCigenOptimizePage"},
      {"一词多义意象", "hub", 0xFF795548, K::openPage, "AdminWordCoreImagePage"},
      {"发音补齐", "record_voice_over", 0xFF8BC34A, K::openPage, "AdminPronunciationFixPage"},
      {"系统健康检查", "health_and_safety", 0xFF4CAF50, K::openPage, "SystemHealthCheckPage"},
      {"数据清洗", "cleaning_services", 0xFFFF9800, K::openPage, "DataSanitizePage"},
      {"用户管理", "people", 0xFFFF9800, K::openPage, "UserManagementWidget"},
      {"系统设置", "settings", 0xFF9E9E9E, K::openPage, "SystemSettingsPage"},
      {"数据统计", "analytics", 0xFF03A9F4, K::placeholder, ""},
      {"日志管理", "description", 0xFF795548, K::placeholder, ""},
      {"服务端异常日志", "report_problem", 0xFFFF5252, K::openPage, "ServerExceptionLogPage"},
      {"CDN管理", "cloud_sync", 0xFF00ACC1, K::openPage, "CdnManagementPage"},
      {"阿里云资源", "cloud", 0xFFFF6F00, K::openPage, "AliyunResourceManagementPage"},
      {"制作黄金母版", "auto_fix_high", 0xFFFFB300, K::openRoute, "/golden_master"},
      {"PDF 词书转换", "picture_as_pdf", 0xFFD32F2F, K::openPage, "PdfConvertPage"},
      {"同步日志生成", "sync", 0xFF26A69A, K::inPlace, ""},
      {"3D 词星空", "blur_on", 0xFF5C6BC0, K::openPage, "WordStarfieldPage"},
  };
  return cards;
}

std::string_view gtkIconForMaterial(std::string_view material) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"feedback", "mail-unread-symbolic"},
      {"rate_review", "document-edit-symbolic"},
      {"flag", "emblem-important-symbolic"},
      {"book", "accessories-dictionary-symbolic"},
      {"account_tree", "view-list-symbolic"},
      {"cloud_download", "folder-download-symbolic"},
      {"rocket_launch", "send-to-symbolic"},
      {"search", "system-search-symbolic"},
      {"image_search", "image-x-generic-symbolic"},
      {"auto_awesome", "starred-symbolic"},
      {"hub", "network-workgroup-symbolic"},
      {"record_voice_over", "audio-input-microphone-symbolic"},
      {"health_and_safety", "security-high-symbolic"},
      {"cleaning_services", "edit-clear-all-symbolic"},
      {"people", "system-users-symbolic"},
      {"settings", "emblem-system-symbolic"},
      {"analytics", "x-office-spreadsheet-symbolic"},
      {"description", "text-x-generic-symbolic"},
      {"report_problem", "dialog-warning-symbolic"},
      {"cloud_sync", "emblem-synchronizing-symbolic"},
      {"cloud", "network-server-symbolic"},
      {"auto_fix_high", "applications-science-symbolic"},
      {"picture_as_pdf", "x-office-document-symbolic"},
      {"sync", "view-refresh-symbolic"},
      {"blur_on", "weather-clear-night-symbolic"},
      {"lock", "system-lock-screen-symbolic"},
  };
  // The match is exact and case-sensitive, and the first row wins.
  for (const auto& [m, gtk] : table) {
    if (m == material) return gtk;
  }
  return "applications-system-symbolic";
}

std::optional<std::string> adminBadgeText(std::int64_t count) {
  if (count <= 0) return std::nullopt;
  // 99 still shows as "99", while 100 is the first count to show as "99+".
  if (count >= 100) return "99+";
  return std::to_string(count);
}

// Works from the outside in: grid width, inner width, columns, then tile size and height. For 1000
// wide and 25 tiles the grid is 780 wide at left 110, inner is 756, and (756 + 12) / (180 + 12)
// gives exactly 4 columns of 180. The tiny amount taken off before rounding up stops a
// floating-point excess over such a whole result from adding a fifth column.
AdminGridLayout adminGridLayout(double availableWidth, int tileCount) {
  AdminGridLayout g;
  const bool wide = availableWidth >= kAdminWideWidth;
  const double maxTile = wide ? 180 : 160;
  g.gridWidth = wide ? std::min(availableWidth, 780.0) : std::max(availableWidth, 0.0);
  g.left = (availableWidth - g.gridWidth) / 2;
  // At least 1, so a width smaller than the two margins still yields one column and a positive
  // tile width.
  const double inner = std::max(g.gridWidth - 2 * kAdminGridMargin, 1.0);
  // n tiles and n − 1 gaps fill `inner`: a tile is within the cap from n = (inner + gap) / (cap + gap).
  g.columns = std::max(1, static_cast<int>(std::ceil((inner + kAdminGridGap) / (maxTile + kAdminGridGap) - 1e-9)));
  g.tileWidth = (inner - kAdminGridGap * (g.columns - 1)) / g.columns;
  g.tileHeight = g.tileWidth / kAdminTileAspect;
  // Integer division rounded up: 25 tiles in 4 columns give 28 / 4 = 7 rows. No tiles give no
  // rows.
  g.rows = tileCount <= 0 ? 0 : (tileCount + g.columns - 1) / g.columns;
  // Gaps lie only between rows, so 7 rows add 6 gaps: 24 + 7 × 171.43 + 72 is about 1296. Without
  // rows the two margins remain.
  g.height = 2 * kAdminGridMargin + g.rows * g.tileHeight + std::max(0, g.rows - 1) * kAdminGridGap;
  return g;
}

}  // namespace vokra

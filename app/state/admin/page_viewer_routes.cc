/*
 * Holds the page viewer's table of screens and searches it by path or title. The search takes its
 * rows as an argument and returns copies, so the shared table stays unchanged and a result stays
 * valid on its own.
 */
#include "app/state/admin/page_viewer_routes.h"

#include "app/util/text.h"

namespace vokra {

// Built on the first call and kept for the life of the program, so the returned reference can be
// held. Row order here is the order shown, since the filter never sorts.
const std::vector<PageRouteInfo>& pageViewerRoutes() {
  static const std::vector<PageRouteInfo> routes = {
      {"/test", "测试页面", "applications-engineering-symbolic"},
      {"/first", "首次启动页", "go-first-symbolic"},
      {"/login", "登录页", "system-log-out-symbolic"},
      {"/email_login", "邮箱登录页", "mail-unread-symbolic"},
      {"/index", "主页（词表）", "go-home-symbolic"},
      {"/protocol", "用户协议", "text-x-generic-symbolic"},
      {"/privacy", "隐私政策", "security-high-symbolic"},
      {"/pic_search", "图片搜索", "image-x-generic-symbolic"},
      {"/select_book", "选择词书", "accessories-dictionary-symbolic"},
      {"/word_list", "单词列表", "view-list-symbolic"},
      {"/walkman", "随身听", "audio-headphones-symbolic"},
      {"/game", "游戏", "input-gaming-symbolic"},
      {"/russia", "俄罗斯方块", "view-grid-symbolic"},
      {"/word_detail", "单词详情", "dialog-information-symbolic"},
      {"/kivo", "背单词页", "x-office-document-symbolic"},
      {"/finish", "完成页", "emblem-ok-symbolic"},
      {"/farm", "我的小天地", "emblem-favorite-symbolic"},
      {"/word_lists", "单词列表集合", "view-paged-symbolic"},
      {"/msg", "消息页", "mail-message-new-symbolic"},
      {"/search", "搜索页", "system-search-symbolic"},
      {"/ai_activation", "AI 助教", "preferences-system-symbolic"},
      {"/ai_diagnostic", "AI 诊断", "applications-science-symbolic"},
      {"/study_stats", "学习统计", "x-office-spreadsheet-symbolic"},
      {"/reminder_settings", "学习提醒设置", "alarm-symbolic"},
      {"/golden_master", "黄金母版工具", "starred-symbolic"},
      {"/admin", "系统管理", "security-medium-symbolic"},
  };
  return routes;
}

std::vector<PageRouteInfo> filterPageRoutes(const std::vector<PageRouteInfo>& routes, std::string_view query) {
  if (query.empty()) return routes;
  // The query is lowered once, before the loop, and each row's texts are lowered to match. "WORD_"
  // therefore finds "/word_list", "/word_detail" and "/word_lists"; a row matching in both path
  // and title is still added once.
  const std::string needle = text::toLower(query);
  std::vector<PageRouteInfo> out;
  for (const auto& r : routes)
    if (text::contains(text::toLower(r.path), needle) || text::contains(text::toLower(r.title), needle))
      out.push_back(r);
  return out;
}

}  // namespace vokra

/*
 * Collects the issues of one run and answers which of their categories a repair may name. Issues
 * enter through addIssue; autoFixableCategories walks them and asks isReadonlyCategory, which
 * looks the category up in the fixed check table. The table is thus the one place that decides
 * what is read-only.
 */
#include "app/state/admin/system_health/system_health_result.h"

#include <algorithm>

namespace vokra::system_health {

void SystemHealthResult::addIssue(std::string title, std::string description, std::string category,
                                  std::optional<std::string> stackTrace, std::optional<std::string> logMessage) {
  // Filled by position, so the arguments must follow the field order of SystemHealthIssue; two
  // swapped strings would still compile.
  _issues.push_back({std::move(title), std::move(description), std::move(category), std::move(stackTrace),
                     std::move(logMessage)});
}

const std::array<SystemCheckEntry, 13>& systemCheckTable() {
  // Built once, on the first call, and the reference stays valid afterwards. A fourteenth row does
  // not compile, but a missing one leaves a last entry with null texts, so the size must change
  // with the rows.
  static const std::array<SystemCheckEntry, 13> table{{
      {1, "系统词典完整性", "system_dict_integrity"},
      {2, "用户词典完整性", "user_dict_integrity"},
      {4, "数据库版本一致性", "db_version"},
      {6, "通用词典完整性", "common_dict_integrity"},
      {7, "用户词书完整性", "missing_user_dict"},
      {11, "底层通用0库缺漏托底", "sys_dict_missing_fallback"},
      {12, "单词配图完整性", category::wordImageIntegrity},
      {13, "例句发音完整性", "sentence_audio_integrity"},
      {14, "学习进度越界检查", category::learningProgressInconsistent, true},
      {15, "学习数据认知难度", "learning_word_difficulty"},
      {8, "网络连接", category::networkConnectivity},
      {9, "后端服务器连通性", category::backendServer},
      {10, "游戏服务器连通性", category::gameServer},
  }};
  return table;
}

// A category that the table does not hold counts as repairable, since only a matching row marked
// readonly gives true.
bool isReadonlyCategory(const std::string& category) {
  const auto& table = systemCheckTable();
  return std::any_of(table.begin(), table.end(),
                     [&](const SystemCheckEntry& e) { return e.readonly && category == e.category; });
}

std::vector<std::string> autoFixableCategories(const SystemHealthResult& result) {
  std::vector<std::string> out;
  for (const auto& issue : result.issues()) {
    if (isReadonlyCategory(issue.category)) continue;
    if (std::find(out.begin(), out.end(), issue.category) == out.end()) out.push_back(issue.category);
  }
  return out;
}

std::string issueCountText(const SystemHealthResult& result) {
  return "发现 " + std::to_string(result.issues().size()) + " 个问题";
}

}  // namespace vokra::system_health

#pragma once
// The per-word rows of the learning-progress check as the details dialog lists them: grouped by
// learner in the order of each learner's first row, with the texts of the heading, the groups, the
// rows and the repair's question and outcome.

#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/health_check_endpoints.h"

namespace vokra::system_health {

struct LearningProgressGroup {
  std::string userId;
  std::string name;     // the first row's nickname, else the user id
  std::string version;  // the first row's client version, else "未上报"
  std::vector<LearningProgressRepairItemVo> rows;  // in list order
  int repairable = 0;
};
std::vector<LearningProgressGroup> learningProgressGroups(const std::vector<LearningProgressRepairItemVo>& rows);

// Only the server's explicit true lets a row be repaired.
bool isRepairable(const LearningProgressRepairItemVo& row);
// `spell`, else `wordId`.
std::string progressWordText(const LearningProgressRepairItemVo& row);

// "逐词明细（共 U 个用户 T 条，其中可修复 R 条）"
std::string learningProgressHeading(const std::vector<LearningProgressRepairItemVo>& rows);
extern const char* const kLearningProgressNote;
// "用户「name」" and "<rows> 条 · 可修复 <r> 条", then "<userId> · 最近上报客户端版本 <version>".
std::string groupTitle(const LearningProgressGroup& group);
std::string groupCounts(const LearningProgressGroup& group);
std::string groupSubtitle(const LearningProgressGroup& group);
// "word (wordId)" and "今日进度 p · 今日记录 n 条 · 轨道长度 m".
std::string progressRowTitle(const LearningProgressRepairItemVo& row);
std::string progressRowFigures(const LearningProgressRepairItemVo& row);

// The question "确认修复学习进度" asks before a row is repaired.
std::string progressRepairQuestion(const LearningProgressRepairItemVo& row);
// The success toast: the progress goes to the answer's count, or the row's own when the answer has none.
std::string progressRepairedText(const LearningProgressRepairItemVo& row,
                                 const std::optional<LearningProgressRepairItemVo>& answer);

}  // namespace vokra::system_health

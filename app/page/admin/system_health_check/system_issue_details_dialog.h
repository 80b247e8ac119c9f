#pragma once
// The dialogs of the system health check: the details of one failed check (its issue cards, or the
// learning-progress rows with their repairs), and the modal progress, result and failure dialogs of
// the server's repairs.

#include <functional>
#include <memory>
#include <string>

#include "app/state/admin/system_health/system_health_check_state.h"
#include "engine/async/task.h"

namespace vokra {

class GeneralDialog;

struct SystemIssueDetailsActions {
  // "修复" of the footer: the dialog has closed already.
  std::function<void(std::vector<SystemHealthCheckState::Issue>)> fixIssues;
  // "修复" of one learning-progress row; the dialog stays open.
  std::function<void(LearningProgressRepairItemVo)> repairRow;
};

// Opens the details of `category` under the check's label; null when the state offers none.
std::shared_ptr<GeneralDialog> openSystemIssueDetails(const SystemHealthCheckState& state, const std::string& category,
                                                      const std::string& label, SystemIssueDetailsActions actions);

// "正在修复系统问题...": no tap outside closes it.
std::shared_ptr<GeneralDialog> openSystemFixProgress();
// "修复完成" with its text: true for "重新检查", false for "确定", a tap outside and Escape.
Task<bool> showSystemFixDone(std::string text);
// "修复失败" with its text, until "确定" (or a tap outside).
Task<void> showSystemFixFailed(std::string text);

}  // namespace vokra

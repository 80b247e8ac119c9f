#pragma once
// A health checker that plays a script: every listed step reported before and after, optionally
// waiting on `gate` after one step's first report, then the given result; repairs are recorded and
// answer `fix` or throw `fixThrows`.

#include <exception>
#include <string>
#include <vector>

#include "app/state/health_check/health_check_state.h"
#include "app/util/completion.h"

namespace vokra::test {

class ScriptedHealthChecker final : public HealthChecker {
 public:
  IntegrityCheckResult result;
  std::vector<int> steps = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  int pauseAfterFirstReportOf = 0;
  Completion<bool> gate;
  DataIntegrityChecker::Progress progress;
  IntegrityFixResult fix;
  std::exception_ptr fixThrows;
  std::vector<IntegrityCheckResult> fixCalls;
  std::vector<std::string> checkedUsers;

  Task<IntegrityCheckResult> performUserCheck(std::string userId, DataIntegrityChecker::Progress onProgress) override {
    checkedUsers.push_back(userId);
    progress = onProgress;
    onProgress(0, "开始健康检查...", nullptr);
    for (int step : steps) {
      onProgress(step, "step", nullptr);
      if (step == pauseAfterFirstReportOf) co_await gate.wait();
      onProgress(step, "step", &result);
    }
    onProgress(15, "检查完成！", &result);
    co_return result;
  }
  Task<IntegrityFixResult> autoFix(IntegrityCheckResult r, std::string) override {
    fixCalls.push_back(std::move(r));
    if (fixThrows) std::rethrow_exception(fixThrows);
    co_return fix;
  }
};

inline IntegrityIssue healthIssue(const char* category, std::string title = "t") {
  return {std::move(title), "d", category, std::nullopt};
}

}  // namespace vokra::test

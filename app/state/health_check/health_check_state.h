#pragma once
// "健康检查": the learner's check of this device's data and connections. Fifteen fixed items follow the
// checker's step reports live; the summary counts what was found; a failed item's issues can be
// repaired alone, or everything found at once. The checker comes in through `HealthChecker`, so the
// screen reads and writes no data itself.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/integrity/data_integrity_checker.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// What the screen uses of the data checker.
class HealthChecker {
 public:
  virtual ~HealthChecker() = default;
  virtual Task<IntegrityCheckResult> performUserCheck(std::string userId, DataIntegrityChecker::Progress onProgress) = 0;
  virtual Task<IntegrityFixResult> autoFix(IntegrityCheckResult result, std::string userId) = 0;
};

// The process's `DataIntegrityChecker`.
std::shared_ptr<HealthChecker> appHealthChecker();

struct HealthCheckItem {
  int id;  // also the checker's step number
  const char* title;
  const char* category;  // the issue code that fails the item
};
const std::array<HealthCheckItem, 15>& healthCheckItems();

enum class HealthItemStatus { pending, running, passed, failed };

class HealthCheckState : public std::enable_shared_from_this<HealthCheckState> {
 public:
  struct Deps {
    std::shared_ptr<HealthChecker> checker;
    // The logged-in user's id, none when nobody is logged in.
    std::function<std::optional<std::string>()> userId;
    // "确认修复" for n issues: true only for "确定修复".
    std::function<Task<bool>(int n)> confirmItemFix;
    // "确认修复学习进度": true only for "确认修复".
    std::function<Task<bool>()> confirmProgressFix;
    // The modal "正在修复问题..." dialog.
    std::function<void()> showFixProgress, hideFixProgress;
    // "修复完成" with its text: true for "重新检查".
    std::function<Task<bool>(std::string text)> showFixDone;
  };
  static std::shared_ptr<HealthCheckState> create(Deps deps);

  // The page fills the dialogs.
  Deps& deps() { return _d; }

  bool running() const { return _running; }
  const std::optional<IntegrityCheckResult>& lastResult() const { return _last; }
  HealthItemStatus status(int itemId) const;
  // The issues of one code in the last result.
  std::vector<IntegrityIssue> issuesOf(const std::string& category) const;
  // Issues of the fifteen codes, failures before checking ("general_error") and error messages.
  int problemCount() const;
  // Only with a last result: no item failed and nothing counted.
  bool healthy() const;
  // The app bar's "一键自动修复": a last result with any issue.
  bool offersFullRepair() const { return _last && _last->hasIssues(); }

  Task<void> runDiagnostic();
  // The full repair over the last result.
  Task<void> runAutoFix();
  // The repair of one item's issues, after the sheet has closed.
  Task<void> fixIssues(std::vector<IntegrityIssue> issues);

  void onProgress(int step, const IntegrityCheckResult* result);
  // The page has gone: later reports and answers change nothing and show nothing.
  void pageGone();
  bool shown() const { return _shown; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  explicit HealthCheckState(Deps deps);
  void changed() { _changed.emit(); }
  void failBeforeCheck(std::exception_ptr error);
  void setFinalStatuses(const IntegrityCheckResult& result);

  Deps _d;
  bool _running = false;
  bool _shown = true;
  std::optional<IntegrityCheckResult> _last;
  std::map<int, HealthItemStatus> _statuses;
  engine::Signal<> _changed;
};

// "已修复 <n> 个问题", or "没有需要修复的问题" for 0.
std::string healthFixedText(int n);
// The fixed messages that were repairs: the speech hint is advice and is shown on its own.
int healthRepairCount(const IntegrityFixResult& fix);

}  // namespace vokra

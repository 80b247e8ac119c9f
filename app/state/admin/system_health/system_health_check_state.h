#pragma once
// "系统健康检查": the staff's check of the whole system. Ten checks the app server makes over the shared
// dictionaries, media and every learner's data, then the device's network, the app server's
// reachability and the socket server, strictly one after another; each turns its own failures into
// issues. From a finished run staff repair whole categories on the server, or, for the read-only
// learning-progress check, one learner's word at a time. The page fills the dialogs.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/health_check_endpoints.h"
#include "app/api/result.h"
#include "app/services/integrity/service_probes.h"
#include "app/state/admin/system_health/system_health_result.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class NetworkUtil;
namespace detail {
struct SystemServerCheck;
}  // namespace detail

enum class SystemCheckStatus { running, passed, failed };

class SystemHealthCheckState : public std::enable_shared_from_this<SystemHealthCheckState> {
 public:
  using Issue = system_health::SystemHealthIssue;
  using RepairRow = LearningProgressRepairItemVo;

  struct Deps {
    // The ten server checks, the category repair and the row repair (the REST client).
    std::function<Task<Result<SystemHealthCheckResult>>(HealthCheck)> check;
    std::function<Task<Result<SystemHealthFixResult>>(std::vector<std::string> issueTypes)> autoFixSystemIssues;
    std::function<Task<Result<RepairRow>>(std::string userId, std::string wordId,
                                          std::optional<std::string> operatorUserId)>
        repairLearningProgress;
    NetworkUtil* network = nullptr;
    std::function<Task<BackendProbeOutcome>()> probeBackend;
    std::function<Task<GameServerProbeOutcome>()> probeGameServer;
    // The logged-in user's id, none when nobody is logged in.
    std::function<std::optional<std::string>()> operatorUserId;

    // "确认修复" for n issues: true only for "确定修复".
    std::function<Task<bool>(int n)> confirmIssueFix;
    // "确认修复学习进度" with the question: true only for "确认修复".
    std::function<Task<bool>(std::string question)> confirmProgressRepair;
    // The modal "正在修复系统问题..." dialog.
    std::function<void()> showFixProgress, hideFixProgress;
    // "修复完成" with its text: true for "重新检查".
    std::function<Task<bool>(std::string text)> showFixDone;
    // "修复失败" with its text, until "确定".
    std::function<Task<void>(std::string text)> showFixFailed;
    // Closes the details dialog after a row was repaired.
    std::function<void()> closeDetails;
  };
  static std::shared_ptr<SystemHealthCheckState> create(Deps deps);

  Deps& deps() { return _d; }

  bool isChecking() const { return _isChecking; }
  const std::optional<system_health::SystemHealthResult>& systemResult() const { return _systemResult; }
  const std::vector<RepairRow>& learningProgressRepairs() const { return _learningProgressRepairs; }
  // None: not run in this run.
  std::optional<SystemCheckStatus> status(int checkId) const;
  // Empty without a result.
  std::vector<std::string> autoFixableCategories() const;
  std::vector<Issue> issuesOf(const std::string& category) const;

  // What the details dialog of a category shows; none when it opens nothing.
  struct Details {
    std::vector<Issue> issues;     // the category's issues, for the repair
    std::vector<Issue> cards;      // the issue cards
    bool progressSection = false;  // the learning-progress rows instead of the cards
    bool readonly = false;         // the note instead of "修复"
  };
  std::optional<Details> details(const std::string& category) const;

  // The thirteen checks over a fresh result; a second start during a run does nothing.
  Task<void> runSystemDiagnostic();
  // Every repairable category at once, without asking.
  Task<void> runAutoFix();
  // The category of one check, after the details dialog has closed; asks first.
  Task<void> fixSystemIssues(std::vector<Issue> issues);
  // One learning-progress row; asks first, reruns every check after a success.
  Task<void> repairLearningProgress(RepairRow row);

  // The page has gone: later answers change nothing and show nothing.
  void pageGone() { _shown = false; }
  bool shown() const { return _shown; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  explicit SystemHealthCheckState(Deps deps);
  void changed() { _changed.emit(); }
  void setStatus(int checkId, SystemCheckStatus status);
  Task<void> runChecks(system_health::SystemHealthResult& result);
  Task<void> checkOnServer(const detail::SystemServerCheck& check, system_health::SystemHealthResult& result);
  Task<void> checkNetworkConnectivity(system_health::SystemHealthResult& result);
  Task<void> checkBackendServer(system_health::SystemHealthResult& result);
  Task<void> checkGameServer(system_health::SystemHealthResult& result);
  Task<void> runFix(std::vector<std::string> categories);

  Deps _d;
  bool _shown = true;
  bool _isChecking = false;
  std::optional<system_health::SystemHealthResult> _systemResult;
  std::vector<RepairRow> _learningProgressRepairs;
  std::map<int, SystemCheckStatus> _checkStatus;
  engine::Signal<> _changed;
};

}  // namespace vokra

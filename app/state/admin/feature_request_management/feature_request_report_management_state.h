#pragma once
// Feature request reports ("需求墙举报管理"): what learners reported against requests of the wall, in
// the server's order, one card per report. A report is not dismissed here; an admin deletes the
// reported request instead, which takes its votes and reports with it on the server, so the list is
// fetched again after every deletion. The role is checked after the confirmation.
//
// Calls are not serialised: of two fetches the answer that arrives last wins. Answers that arrive
// after the page went change nothing and show nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/api/endpoints/feedback_endpoints.h"
#include "app/api/result.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct User;

class FeatureRequestReportManagementState
    : public std::enable_shared_from_this<FeatureRequestReportManagementState> {
 public:
  struct Deps {
    std::function<std::shared_ptr<User>()> user;
    std::function<Task<std::vector<FeatureRequestReportVo>>()> getAllFeatureRequestReports;
    std::function<Task<Result<nlohmann::json>>(const std::string& requestId, const std::string& adminUserId)> remove;
    // The delete dialog: true only for "删除".
    std::function<Task<bool>()> confirmDelete;
  };
  static std::shared_ptr<FeatureRequestReportManagementState> create(Deps deps);

  bool loading() const { return _loading; }
  const std::vector<FeatureRequestReportVo>& reports() const { return _reports; }
  // Counts the lists applied (the view redraws its cards when it moves).
  std::uint64_t revision() const { return _revision; }

  // The whole list; the spinner shows only until the first answer. A failure is logged and keeps
  // the old list.
  Task<void> loadReports();
  // "删除需求" of a card: the dialog, the role check, the call, then the list again.
  Task<void> deleteRequest(std::string requestId);

  void pageGone() { _shown = false; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  explicit FeatureRequestReportManagementState(Deps deps);

  Deps _d;
  bool _loading = true;
  bool _shown = true;
  std::vector<FeatureRequestReportVo> _reports;
  std::uint64_t _revision = 0;
  engine::Signal<> _changed;
};

}  // namespace vokra

#pragma once
// Feature request management ("需求管理"): the staff view of the wall. Every request in the server's
// order, the status changed through the status dialog and a request deleted (with its votes and
// reports) after a confirmation. Both actions check the admin role themselves, after the dialog; the
// server checks it again. Changes apply to the loaded list in place; only the refresh fetches again.
//
// Calls are not serialised: of two list fetches the answer that arrives last wins. Answers that arrive
// after the page went change nothing and show nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/feedback_endpoints.h"
#include "app/api/result.h"
#include "app/model/enums.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct User;

class FeatureRequestManagementState : public std::enable_shared_from_this<FeatureRequestManagementState> {
 public:
  struct Deps {
    std::function<std::shared_ptr<User>()> user;
    std::function<Task<std::vector<FeatureRequestVo>>()> getAllFeatureRequests;
    std::function<Task<Result<nlohmann::json>>(const std::string& requestId, const std::string& status,
                                               const std::string& adminUserId)>
        updateStatus;
    std::function<Task<Result<nlohmann::json>>(const std::string& requestId, const std::string& adminUserId)> remove;
    // The status dialog: the chosen status, none for "取消" or a tap outside.
    std::function<Task<std::optional<FeatureRequestStatus>>(const FeatureRequestVo&)> chooseStatus;
    // The delete dialog: true only for "删除".
    std::function<Task<bool>(const FeatureRequestVo&)> confirmDelete;
  };
  static std::shared_ptr<FeatureRequestManagementState> create(Deps deps);

  bool loading() const { return _loading; }
  const std::vector<FeatureRequestVo>& requests() const { return _requests; }
  // Counts the changes of the list (the view redraws its cards when it moves).
  std::uint64_t revision() const { return _revision; }

  // The whole list; the spinner shows only until the first answer. A failure keeps the old list.
  Task<void> loadRequests();
  // The chip's tap: the dialog, then updateStatus with the choice (the current status included).
  Task<void> changeStatus(std::string id);
  // The role check and the call; success sets the status on the loaded list.
  Task<void> updateStatus(std::string id, FeatureRequestStatus status);
  // The bin's tap: the dialog, the role check, the call; success removes every request with that id.
  Task<void> deleteRequest(std::string id);

  void pageGone() { _shown = false; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  explicit FeatureRequestManagementState(Deps deps);
  const FeatureRequestVo* find(const std::string& id) const;
  // The logged-in admin; none (and "权限不足") otherwise.
  std::shared_ptr<User> admin() const;
  void changed();

  Deps _d;
  bool _loading = true;
  bool _shown = true;
  std::vector<FeatureRequestVo> _requests;
  std::uint64_t _revision = 0;
  engine::Signal<> _changed;
};

}  // namespace vokra

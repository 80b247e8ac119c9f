/*
 * Loads the reports against feature requests and lets an admin delete the request behind one.
 * deleteRequest goes through confirmation, role check and server call, and ends in loadReports,
 * the one place that replaces the list. Both hold the state alive while waiting and stop once the
 * page is gone.
 */
#include "app/state/admin/feature_request_management/feature_request_report_management_state.h"

#include "app/api/api.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/services/toast_util.h"

namespace vokra {

std::shared_ptr<FeatureRequestReportManagementState> FeatureRequestReportManagementState::create(Deps deps) {
  return std::shared_ptr<FeatureRequestReportManagementState>(new FeatureRequestReportManagementState(std::move(deps)));
}

FeatureRequestReportManagementState::FeatureRequestReportManagementState(Deps deps) : _d(std::move(deps)) {}

Task<void> FeatureRequestReportManagementState::loadReports() {
  auto self = shared_from_this();
  // Stays unset when the fetch throws, so a failure keeps the old reports while an empty answer
  // clears them. Either way the spinner ends and the revision moves.
  std::optional<std::vector<FeatureRequestReportVo>> loaded;
  try {
    loaded = co_await LoadingUtils::withoutApiLoading(_d.getAllFeatureRequestReports());
  } catch (...) {
    if (_shown) Global::logger().e("加载举报列表失败", std::current_exception());
  }
  if (!_shown) co_return;
  if (loaded) _reports = std::move(*loaded);
  _loading = false;
  ++_revision;
  _changed.emit();
}

Task<void> FeatureRequestReportManagementState::deleteRequest(std::string requestId) {
  auto self = shared_from_this();
  const bool confirmed = _d.confirmDelete ? co_await _d.confirmDelete() : false;
  if (!confirmed || !_shown) co_return;
  // Read after the dialog, so the role and the id sent are those of the user logged in at that
  // moment.
  const auto user = _d.user ? _d.user() : nullptr;
  if (!user || !user->isAdmin.value_or(false)) {
    ToastUtil::error("权限不足");
    co_return;
  }
  std::optional<Result<nlohmann::json>> result;
  try {
    result = co_await _d.remove(requestId, user->id);
  } catch (...) {
    Global::logger().e("删除需求失败", std::current_exception());
  }
  if (!_shown) co_return;
  if (!result || !result->success) {
    ToastUtil::error(result && result->msg && !result->msg->empty() ? *result->msg : std::string("删除失败"));
    co_return;
  }
  ToastUtil::success("删除成功");
  // Nothing is removed locally: one request may have several reports, and they leave the list
  // through this reload.
  co_await loadReports();
}

}  // namespace vokra

/*
 * Keeps the list of feature requests in memory and carries out the staff actions on it. An action
 * runs in a fixed order: find the request, ask through a dialog, check the admin role, call the
 * server, then patch the loaded list and signal the change. The coroutines hold a shared pointer
 * to the state while they wait and test _shown afterwards, so an answer for a closed page is
 * dropped.
 */
#include "app/state/admin/feature_request_management/feature_request_management_state.h"

#include <algorithm>

#include "app/api/api.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/services/toast_util.h"
#include "app/util/errors.h"

namespace vokra {

namespace {

std::string requestMsgOr(const std::optional<std::string>& msg, const char* fallback) {
  return msg && !msg->empty() ? *msg : fallback;
}

}  // namespace

// The constructor is private, so make_shared cannot reach it. Shared ownership is required,
// because the coroutines call shared_from_this.
std::shared_ptr<FeatureRequestManagementState> FeatureRequestManagementState::create(Deps deps) {
  return std::shared_ptr<FeatureRequestManagementState>(new FeatureRequestManagementState(std::move(deps)));
}

FeatureRequestManagementState::FeatureRequestManagementState(Deps deps) : _d(std::move(deps)) {}

// The pointer leads into _requests and is valid only until the list is replaced or shortened;
// callers copy the request before they wait for anything.
const FeatureRequestVo* FeatureRequestManagementState::find(const std::string& id) const {
  auto it = std::find_if(_requests.begin(), _requests.end(), [&](const FeatureRequestVo& r) { return r.id == id; });
  return it == _requests.end() ? nullptr : &*it;
}

// A missing isAdmin counts as not an admin. The refusal toast is shown here, so callers just stop
// on null.
std::shared_ptr<User> FeatureRequestManagementState::admin() const {
  auto user = _d.user ? _d.user() : nullptr;
  if (!user || !user->isAdmin.value_or(false)) {
    ToastUtil::error("权限不足");
    return nullptr;
  }
  return user;
}

void FeatureRequestManagementState::changed() {
  ++_revision;
  _changed.emit();
}

Task<void> FeatureRequestManagementState::loadRequests() {
  auto self = shared_from_this();
  // Stays unset when the fetch throws, which tells a failure from an empty list: the first keeps
  // the old cards, the second clears them.
  std::optional<std::vector<FeatureRequestVo>> loaded;
  try {
    loaded = co_await LoadingUtils::withoutApiLoading(_d.getAllFeatureRequests());
  } catch (...) {
    logDropped("the old list stays, without a word");
  }
  if (!_shown) co_return;
  if (loaded) _requests = std::move(*loaded);
  _loading = false;
  changed();
}

Task<void> FeatureRequestManagementState::changeStatus(std::string id) {
  auto self = shared_from_this();
  const FeatureRequestVo* request = find(id);
  if (!request || !_d.chooseStatus) co_return;
  // A copy, since a refresh during the dialog may replace the list and leave the pointer dangling.
  const FeatureRequestVo shown = *request;
  const auto chosen = co_await _d.chooseStatus(shown);
  if (!chosen || !_shown) co_return;
  co_await updateStatus(std::move(id), *chosen);
}

Task<void> FeatureRequestManagementState::updateStatus(std::string id, FeatureRequestStatus status) {
  auto self = shared_from_this();
  const auto user = admin();
  if (!user) co_return;
  const std::string text = FeatureRequestStatusExt::code(status);
  // Unset after an exception, and set with success false after a refusal. Both end in an error
  // toast, but only a refusal can supply the server's own message.
  std::optional<Result<nlohmann::json>> result;
  try {
    result = co_await _d.updateStatus(id, text, user->id);
  } catch (...) {
    Global::logger().e("更新需求状态失败", std::current_exception());
  }
  if (!_shown) co_return;
  if (!result || !result->success) {
    ToastUtil::error(result ? requestMsgOr(result->msg, "更新失败") : std::string("更新失败"));
    co_return;
  }
  // Searched again by id, because the list may have been reloaded during the call; if the request
  // is gone by then, nothing is patched.
  for (auto& r : _requests) {
    if (r.id == id) r.status = text;
  }
  changed();
  ToastUtil::success("状态已更新");
}

Task<void> FeatureRequestManagementState::deleteRequest(std::string id) {
  auto self = shared_from_this();
  const FeatureRequestVo* request = find(id);
  if (!request) co_return;
  const FeatureRequestVo shown = *request;
  // Without a dialog callback the answer is no, so nothing can be deleted unconfirmed.
  const bool confirmed = _d.confirmDelete ? co_await _d.confirmDelete(shown) : false;
  if (!confirmed || !_shown) co_return;
  const auto user = admin();
  if (!user) co_return;
  std::optional<Result<nlohmann::json>> result;
  try {
    result = co_await _d.remove(id, user->id);
  } catch (...) {
    Global::logger().e("删除需求失败", std::current_exception());
  }
  if (!_shown) co_return;
  if (!result || !result->success) {
    ToastUtil::error(result ? requestMsgOr(result->msg, "删除失败") : std::string("删除失败"));
    co_return;
  }
  std::erase_if(_requests, [&](const FeatureRequestVo& r) { return r.id == id; });
  changed();
  ToastUtil::success("删除成功");
}

}  // namespace vokra

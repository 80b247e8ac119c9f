/*
 * Keeps the wall's loaded requests, its tab, category and sort choices and the user's votes, and
 * carries out voting, reporting, creating and deleting through the injected dependencies. Changes
 * to the list or the choices go through `refilter`, which rebuilds the visible list and notifies
 * listeners. After each server call the coroutines check `_shown_page` before touching state or
 * showing a toast, and they hold a shared pointer to the state while they wait. Outcomes reach the
 * user as toasts.
 */
#include "app/state/feature_request_wall/feature_request_wall_state.h"

#include <algorithm>

#include "app/api/api.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/util/text.h"

namespace vokra {

namespace {

constexpr const char* kAlreadyVoted = "您已经为此需求投过票了";

// An empty message counts as missing, so a toast is never blank.
std::string msgOr(const std::optional<std::string>& msg, const char* fallback) {
  return msg && !msg->empty() ? *msg : fallback;
}

}  // namespace

// The state must be owned by a shared_ptr, because its coroutines call shared_from_this.
std::shared_ptr<FeatureRequestWallState> FeatureRequestWallState::create(Deps deps) {
  return std::shared_ptr<FeatureRequestWallState>(new FeatureRequestWallState(std::move(deps)));
}

FeatureRequestWallState::FeatureRequestWallState(Deps deps) : _d(std::move(deps)) {}

// One key per user: id "42" gives "voted_feature_requests_42". Without a user or id there is no
// key, and votes are not stored.
std::optional<std::string> FeatureRequestWallState::votedPrefsKey(const User* user) {
  if (!user || user->id.empty()) return std::nullopt;
  return "voted_feature_requests_" + user->id;
}

bool FeatureRequestWallState::isAdmin() const {
  const auto user = _d.user();
  return user && user->isAdmin.value_or(false);
}

// Call this after changing the requests, tab, category or sort; otherwise `_shown` stays stale and
// nobody is notified.
void FeatureRequestWallState::refilter() {
  _shown = filterFeatureRequests(_requests, _tab, _category, _sort);
  _changed.emit();
}

void FeatureRequestWallState::setTab(int tab) {
  _tab = tab;
  refilter();
}

void FeatureRequestWallState::setCategory(std::string key) {
  _category = std::move(key);
  refilter();
}

void FeatureRequestWallState::setSort(FeatureRequestSortMode sort) {
  _sort = sort;
  refilter();
}

// Stored votes are merged in before loading, so the first list already appears with its voted
// marks.
Task<void> FeatureRequestWallState::open() {
  auto self = shared_from_this();
  const auto user = _d.user();
  if (const auto key = votedPrefsKey(user.get())) {
    if (const auto ids = _d.readVotes(*key)) {
      for (const auto& id : *ids) _voted[id] = true;
    }
  }
  co_await loadRequests();
}

// A failed load is logged and keeps the previous requests, yet still ends the loading state and
// refilters.
Task<void> FeatureRequestWallState::loadRequests() {
  auto self = shared_from_this();
  std::optional<std::vector<FeatureRequestVo>> loaded;
  try {
    loaded = co_await LoadingUtils::withoutApiLoading(_d.getAllFeatureRequests());
  } catch (...) {
    Global::logger().e("加载需求列表失败", std::current_exception());
  }
  if (!_shown_page) co_return;
  if (loaded) _requests = std::move(*loaded);
  _loading = false;
  refilter();
}

// Marks the vote in memory first, then adds it to the stored list unless it is already there. `id`
// is a reference and no shared pointer is taken here, so the caller must keep both the id and the
// state alive until this finishes, as `vote` does.
Task<void> FeatureRequestWallState::rememberVote(const std::string& id) {
  _voted[id] = true;
  const auto user = _d.user();
  const auto key = votedPrefsKey(user.get());
  if (!key) co_return;
  auto ids = _d.readVotes(*key).value_or(std::vector<std::string>{});
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) co_return;
  ids.push_back(id);
  co_await _d.writeVotes(*key, ids);
}

// `id` is taken by value because the coroutine still needs it after suspending, when a caller's
// string may be gone.
Task<void> FeatureRequestWallState::vote(std::string id) {
  auto self = shared_from_this();
  const auto user = _d.user();
  if (!user) {
    ToastUtil::info("请先登录");
    co_return;
  }
  if (hasVoted(id)) {
    ToastUtil::info(kAlreadyVoted);
    co_return;
  }
  // Stays empty if the call throws; the failure is handled after the try block, once the page
  // check has passed.
  std::optional<Result<nlohmann::json>> result;
  try {
    result = co_await _d.vote(id, user->id);
  } catch (...) {
    Global::logger().e("投票失败", std::current_exception());
  }
  if (!_shown_page) co_return;
  if (!result) {
    ToastUtil::error("投票失败");
    co_return;
  }
  if (result->success) {
    // Raises the count locally instead of reloading: 3 becomes 4, and a missing count becomes 1.
    // The refilter below then moves the request to its new place in the hot order.
    for (auto& r : _requests) {
      if (r.id == id) r.voteCount = r.voteCount.value_or(0) + 1;
    }
    co_await rememberVote(id);
    // Storing the vote suspends again, so the page may have closed in the meantime.
    if (!_shown_page) co_return;
    refilter();
    ToastUtil::success("投票成功");
    co_return;
  }
  const std::string msg = result->msg.value_or("");
  // A refusal for a repeated vote is recognised by its wording. The vote is then remembered here
  // too, but the count stays as loaded.
  if (msg.find("已经") != std::string::npos || msg.find("投过票") != std::string::npos) {
    co_await rememberVote(id);
    if (!_shown_page) co_return;
    refilter();
    ToastUtil::info(kAlreadyVoted);
    co_return;
  }
  ToastUtil::error(msgOr(result->msg, "投票失败"));
}

// Returns true only for a report the server accepted while the page was still open. The trimmed
// reason is what gets sent.
Task<bool> FeatureRequestWallState::report(std::string id, std::string reason) {
  auto self = shared_from_this();
  const std::string text = text::trim(reason);
  if (text.empty()) {
    ToastUtil::info("请填写举报原因");
    co_return false;
  }
  const auto user = _d.user();
  if (!user) {
    ToastUtil::info("请先登录");
    co_return false;
  }
  std::optional<Result<std::string>> result;
  try {
    result = co_await _d.report(id, text, user->id);
  } catch (...) {
    Global::logger().e("举报失败", std::current_exception());
  }
  if (!_shown_page) co_return false;
  if (result && result->success) {
    ToastUtil::success("举报成功");
    co_return true;
  }
  ToastUtil::error(result ? msgOr(result->msg, "举报失败") : std::string("举报失败"));
  co_return false;
}

Task<bool> FeatureRequestWallState::createRequest(std::string title, std::string description, std::string category) {
  auto self = shared_from_this();
  const std::string t = text::trim(title);
  const std::string d = text::trim(description);
  if (t.empty()) {
    ToastUtil::info("请填写需求标题");
    co_return false;
  }
  if (d.empty()) {
    ToastUtil::info("请填写需求描述");
    co_return false;
  }
  const auto user = _d.user();
  if (!user) {
    ToastUtil::info("请先登录");
    co_return false;
  }
  std::optional<Result<FeatureRequestVo>> result;
  try {
    result = co_await _d.create(t, d, category, user->id);
  } catch (...) {
    Global::logger().e("提交需求失败", std::current_exception());
  }
  if (!_shown_page) co_return false;
  if (!result || !result->success) {
    ToastUtil::error(result ? msgOr(result->msg, "提交失败") : std::string("提交失败"));
    co_return false;
  }
  ToastUtil::success("提交成功，感谢你的建议！");
  // Newest first and all categories, so the new request is not hidden by the earlier choices; the
  // tab stays as it was. The refilter applies this at once, before the reload brings in the new
  // entry.
  _sort = FeatureRequestSortMode::newest;
  _category = "ALL";
  refilter();
  co_await loadRequests();
  // The request has been created by now, so a failed reload does not change the result.
  co_return true;
}

Task<void> FeatureRequestWallState::deleteRequest(std::string id) {
  auto self = shared_from_this();
  const auto user = _d.user();
  if (!user || !user->isAdmin.value_or(false)) {
    ToastUtil::error("权限不足");
    co_return;
  }
  const auto it = std::find_if(_requests.begin(), _requests.end(), [&](const FeatureRequestVo& r) { return r.id == id; });
  if (it == _requests.end()) co_return;
  // Copied because the list may be replaced or reordered while the confirmation is open, which
  // would leave `it` dangling.
  const FeatureRequestVo request = *it;
  // Without a confirmation callback the answer counts as no, and nothing is deleted.
  const bool confirmed = _d.confirmDelete ? co_await _d.confirmDelete(request) : false;
  if (!confirmed || !_shown_page) co_return;
  std::optional<Result<nlohmann::json>> result;
  try {
    result = co_await _d.remove(id, user->id);
  } catch (...) {
    Global::logger().e("删除需求失败", std::current_exception());
  }
  if (!_shown_page) co_return;
  if (result && result->success) {
    // Searches by id again, as positions found before the waits may no longer hold.
    std::erase_if(_requests, [&](const FeatureRequestVo& r) { return r.id == id; });
    refilter();
    ToastUtil::success("需求已删除");
    co_return;
  }
  ToastUtil::error(result ? msgOr(result->msg, "删除失败") : std::string("删除失败"));
}

}  // namespace vokra

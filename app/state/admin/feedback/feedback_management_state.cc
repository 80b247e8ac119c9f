/*
 * Holds the desk page's view, filter, keyword and sessions, and signals the view after changing
 * them. Synchronous actions return early once the page is no longer shown; coroutines check again
 * after waiting, since the page may go meanwhile. Background work goes through one starter that
 * keeps the page alive and reports uncaught errors. A successful cleanup leads into a session
 * reload, so the list follows what the server deleted.
 */
#include "app/state/admin/feedback/feedback_management_state.h"

#include <exception>

#include "app/api/api.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/services/toast_util.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

FeedbackManagementState::FeedbackManagementState(Deps deps) : _d(std::move(deps)) {
  // Hooks the caller left empty go to the page's own requirement list. They capture a bare this,
  // which holds because the page itself stores them.
  if (!_d.loadRequirements) _d.loadRequirements = [this] { return _requirements.load(); };
  if (!_d.requirementsEmpty) _d.requirementsEmpty = [this] { return _requirements.items().empty(); };
}

std::string FeedbackManagementState::adminUserId() const {
  // A missing hook and a missing user both give an empty id.
  const auto user = _d.loggedInUser ? _d.loggedInUser() : nullptr;
  return user ? user->id : std::string();
}

bool FeedbackManagementState::isAdmin() const {
  const auto user = _d.loggedInUser ? _d.loggedInUser() : nullptr;
  return user && user->isAdmin.value_or(false);
}

std::vector<AdviceSessionVo> FeedbackManagementState::filteredSessions() const {
  return filterAdviceSessions(_sessions, _filter, _keyword);
}

std::string FeedbackManagementState::formatTime(const DateTime& time) const {
  return adviceTimeLabel(time, _d.now ? _d.now() : DateTime::now());
}

void FeedbackManagementState::start(Task<void> task) {
  // The completion handler owns a reference to the page, so the page outlives the task. This needs
  // the page to be held by a shared_ptr already, which rules out calls from the constructor.
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

void FeedbackManagementState::selectView(AdviceView view) {
  if (!_shown) return;
  _view = view;
  _changed.emit();
  // A filled list is not fetched again on switching back; an empty one is, even if an earlier load
  // succeeded with no rows.
  if (view == AdviceView::requirements && _d.loadRequirements && _d.requirementsEmpty && _d.requirementsEmpty())
    start(_d.loadRequirements());
}

void FeedbackManagementState::selectFilter(AdviceSessionFilter filter) {
  if (!_shown || _filter == filter) return;
  _filter = filter;
  _changed.emit();
}

void FeedbackManagementState::setKeyword(const std::string& text) {
  // Lower-cased before the comparison, so going from "abc" to "ABC" changes nothing and emits no
  // signal.
  auto lowered = text::toLower(text);
  if (!_shown || lowered == _keyword) return;
  _keyword = std::move(lowered);
  _changed.emit();
}

void FeedbackManagementState::toggleSearch() {
  if (!_shown) return;
  _searchShown = !_searchShown;
  // Otherwise the list would stay filtered by a keyword the user can no longer see.
  if (!_searchShown) _keyword.clear();
  _changed.emit();
}

void FeedbackManagementState::reloadRequirements() {
  if (_shown && _d.loadRequirements) start(_d.loadRequirements());
}

Task<void> FeedbackManagementState::loadSessions() {
  auto self = shared_from_this();
  if (_shown) {
    _sessionsLoading = true;
    _changed.emit();
  }
  try {
    auto sessions = co_await LoadingUtils::withoutApiLoading(_d.getAdviceSessions(kSessionLimit));
    if (!_shown) co_return;
    _sessions = std::move(sessions);
    // Rises only when a list was received, so a failed load keeps both the old sessions and the
    // old count.
    ++_sessionLists;
  } catch (...) {
    Global::logger().e("加载意见会话失败", std::current_exception());
  }
  if (!_shown) co_return;
  _sessionsLoading = false;
  _changed.emit();
}

Task<void> FeedbackManagementState::cleanupOldAdvice() {
  if (!_shown || !_d.askCleanupDays) co_return;
  auto self = shared_from_this();
  const auto typed = co_await _d.askCleanupDays();
  // Covers a dismissed question as well as a page that went while it was open.
  if (!typed || !_shown) co_return;
  const auto days = parseCleanupDays(*typed);
  if (!days) {
    ToastUtil::error("请输入有效的正整数");
    co_return;
  }
  std::optional<std::string> error;
  try {
    const auto result = co_await LoadingUtils::withoutApiLoading(_d.cleanupOldAdvice(*days, adminUserId()));
    // The server has already answered by now; leaving the page only skips the toast and the
    // reload.
    if (!_shown) co_return;
    if (result.success) {
      ToastUtil::success("成功清理了 " + std::to_string(result.data.value_or(0)) + " 条旧反馈");
      // The reload logs its own fetch failures, so they do not surface here as a cleanup error.
      co_await loadSessions();
    } else {
      ToastUtil::error(result.msg.value_or("清理失败"));
    }
  } catch (...) {
    Global::logger().e("清理旧反馈失败", std::current_exception());
    error = engine::describeError(std::current_exception());
  }
  if (error && _shown) ToastUtil::error("清理过程中出现错误: " + *error);
}

}  // namespace vokra

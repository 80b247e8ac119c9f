/*
 * Drives the account list: paging, role filter, delayed search, deletion and the role dialog all
 * end in loadUsers, which reads the shared page, filter and text and asks the server. Each load
 * takes a token from _generation, and an answer is applied only while its token is the current
 * one. A change of page, filter or text must therefore be stored before loadUsers is called. Once
 * pageGone has run, pending searches and late answers are dropped.
 */
#include "app/state/admin/user_management/user_management_state.h"

#include <exception>

#include "app/api/api.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/state/admin/snack_bars.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr std::uint32_t kAdminBlue = 0xFF2196F3;
constexpr std::uint32_t kSuperAdminPurple = 0xFF9C27B0;
constexpr std::uint32_t kInputorGreen = 0xFF4CAF50;

}  // namespace

UserCardText userCardText(const UserVo& user) {
  UserCardText card;
  // Chosen by presence, not by content: an empty nickname still wins over the user name. Both
  // branches are members of user, so this is a reference and not a copy.
  const auto& initialSource = user.nickName ? user.nickName : user.userName;
  card.initial = text::initialOf(initialSource ? std::optional<std::string_view>(*initialSource) : std::nullopt);
  card.title = user.nickName ? *user.nickName : user.userName ? *user.userName : "未知用户";
  card.userNameLine = "用户名: " + user.userName.value_or("N/A");
  if (user.email && !user.email->empty()) card.emailLine = "邮箱: " + *user.email;
  // A role flag that is absent counts as not held. The three tests are independent, so one account
  // can carry several badges.
  if (user.isAdmin.value_or(false)) card.badges.push_back({"管理员", kAdminBlue});
  if (user.isSuperAdmin.value_or(false)) card.badges.push_back({"超级管理员", kSuperAdminPurple});
  if (user.isInputor.value_or(false)) card.badges.push_back({"录入员", kInputorGreen});
  return card;
}

std::string userDialogName(const UserVo& user) {
  return user.nickName ? *user.nickName : user.userName ? *user.userName : "未知";
}

std::string deleteUserPrompt(const UserVo& user) {
  return "确定要删除用户 \"" + userDialogName(user) + "\" 吗？\n\n此操作将永久删除该用户及其所有相关数据，且无法恢复！";
}

std::int64_t userPageCount(std::int64_t total) {
  // Adding 19 before dividing rounds up: 40 gives 59 / 20 = 2 and 41 gives 60 / 20 = 3. Zero or a
  // negative total gives no page.
  return total <= 0 ? 0 : (total + kUserPageSize - 1) / kUserPageSize;
}

std::string userPagerText(std::int64_t page, std::int64_t pageCount) {
  return "第 " + std::to_string(page) + " 页 / 共 " + std::to_string(pageCount) + " 页";
}

// _d is declared before _scheduler and so is initialised first, which lets the second read the
// first. The scheduler is held by reference and must outlive this state.
UserManagementState::UserManagementState(Deps deps)
    : _d(std::move(deps)), _scheduler(_d.scheduler ? *_d.scheduler : Scheduler::mainLoop()) {}

// A failed load sets the total to 0 and so shows noUsers. noMatch needs a non-zero total with no
// rows, as when page 3 is asked of 40 accounts.
UserManagementState::Body UserManagementState::body() const {
  if (_loading) return Body::spinner;
  if (!_users.empty()) return Body::list;
  return _total == 0 ? Body::noUsers : Body::noMatch;
}

// Lets plain functions and callbacks run a coroutine. The completion handler holds a strong
// reference, so the state lives until the task has ended.
void UserManagementState::start(Task<void> task) {
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

Task<void> UserManagementState::loadUsers(bool resetPage) {
  if (!_shown) co_return;
  auto self = shared_from_this();
  if (resetPage) {
    _page = 1;
    // Emitted before the request, so the pager already shows page 1 while the old cards wait for
    // the answer.
    _changed.emit();
  }
  // Taken before the wait: if page 2 is loading and page 3 is asked for, the newer token makes the
  // answer for page 2 fail the check below, whichever arrives first.
  const auto token = _generation.next();
  std::optional<PagedResults<UserVo>> answer;
  try {
    auto result = co_await LoadingUtils::withoutApiLoading(
        _d.searchUsers(text::trim(_searchText), _page, kUserPageSize, _filter));
    // A refusal leaves answer empty just as an exception does, so both take the clearing branch
    // below.
    if (result.success && result.data) answer = std::move(*result.data);
  } catch (...) {
    Global::logger().w("搜索用户失败: " + engine::describeError(std::current_exception()));
  }
  if (!_shown || !_generation.isCurrent(token)) co_return;
  if (answer) {
    _users = std::move(answer->rows);
    _total = answer->total;
  } else {
    _users.clear();
    _total = 0;
  }
  ++_answers;
  _loading = false;
  _changed.emit();
}

// Takes the page as given, without a range check; the view has hasPrevious and hasNext to bound
// it.
Task<void> UserManagementState::loadPage(std::int64_t page) {
  if (!_shown) co_return;
  auto self = shared_from_this();
  _page = page;
  _changed.emit();
  co_await loadUsers(false);
}

Task<void> UserManagementState::selectFilter(UserFilter filter) {
  if (!_shown) co_return;
  auto self = shared_from_this();
  _filter = filter;
  _changed.emit();
  co_await loadUsers(true);
}

void UserManagementState::searchChanged(std::string text) {
  if (!_shown) return;
  _searchText = std::move(text);
  // A newer change replaces the pending check; the text comparison still guards the one that fires.
  _searchCheck = _scheduler.callAfter(kSearchDelay, [weak = weak_from_this(), noted = _searchText] {
    // Only a weak pointer is held while waiting, so a pending search does not keep the state
    // alive.
    auto self = weak.lock();
    if (!self || !self->_shown || self->_searchText != noted) return;
    self->start(self->loadUsers(true));
  });
}

Task<void> UserManagementState::deleteUser(UserVo user) {
  if (!_shown) co_return;
  auto self = shared_from_this();
  const bool confirmed = co_await _d.confirm("确认删除用户", deleteUserPrompt(user), "确认删除", true);
  if (!confirmed || !_shown) co_return;
  co_await confirmDeleteUser(std::move(user));
}

// Asks nothing, so deleteUser must have had the confirmation first. The exception is stored
// instead of leaving the function, so the overlay is taken down on every outcome of the request.
Task<void> UserManagementState::confirmDeleteUser(UserVo user) {
  auto self = shared_from_this();
  const std::string id = user.id.value_or("");
  co_await _d.showLoading("正在删除用户...");
  std::optional<Result<std::string>> result;
  std::exception_ptr error;
  try {
    result = co_await LoadingUtils::withoutApiLoading(_d.deleteUser(id));
  } catch (...) {
    error = std::current_exception();
    Global::logger().e("删除用户失败", error);
  }
  // Comes before the _shown check, because the overlay has to end even when the page went during
  // the request.
  co_await _d.dismissLoading();
  if (!_shown) co_return;
  if (error) {
    _d.snack("删除失败: " + engine::describeError(error), SnackBars::kFailureColour);
  } else if (!result->success) {
    _d.snack("删除失败: " + result->msg.value_or("未知错误"), SnackBars::kFailureColour);
  } else {
    _d.snack("用户删除成功", SnackBars::kSuccessColour);
    // The page number is kept, so deleting the last account of a final page asks for that page
    // again.
    co_await loadUsers(false);
  }
}

// The editor may outlive this state: its callback holds a weak pointer and reloads only if the
// page is still there.
std::shared_ptr<UserPermissionEditor> UserManagementState::editPermission(const UserVo& user) {
  if (!_shown) return nullptr;
  return std::make_shared<UserPermissionEditor>(user, _d.permission, [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->_shown) self->start(self->loadUsers(false));
  });
}

void UserManagementState::pageGone() {
  _shown = false;
  _searchCheck.cancel();
  // Makes the tokens of loads in flight stale, so their answers are dropped.
  _generation.invalidate();
}

}  // namespace vokra

#pragma once
// User management ("用户管理"): the app server's accounts, 20 a page, filtered by role and searched by
// user name, nickname or e-mail, with deletion after a confirmation and the role dialog. The server
// filters, searches and decides who may act; its refusals are shown as they come.
//
// Loads may overlap (a tab, a page button, the refresh and a delayed search each start one), and only
// the answer of the latest load reaches the screen: a late answer of an earlier page or tab is dropped.
// Answers and delayed searches that come after the page went change nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/admin_endpoints.h"
#include "app/api/result.h"
#include "app/api/vo/user_vo.h"
#include "app/state/admin/load_generation.h"
#include "app/state/admin/user_management/user_permission_editor.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

inline constexpr std::int64_t kUserPageSize = 20;

struct UserRoleBadge {
  std::string label;
  std::uint32_t colour;  // 0xAARRGGBB
  bool operator==(const UserRoleBadge&) const = default;
};

// What the card of one account reads.
struct UserCardText {
  std::string initial;                   // of the nickname, else the user name; "U"
  std::string title;                     // nickname (also when empty), else user name, else "未知用户"
  std::string userNameLine;              // "用户名: <user name or N/A>"
  std::optional<std::string> emailLine;  // "邮箱: <e-mail>", when there is a non-empty one
  std::vector<UserRoleBadge> badges;     // 管理员, 超级管理员, 录入员: those held, in this order
};
UserCardText userCardText(const UserVo& user);
// How the dialogs name an account: nickname, else user name, else "未知".
std::string userDialogName(const UserVo& user);
// The delete confirmation's text.
std::string deleteUserPrompt(const UserVo& user);
// Pages of `total` accounts, 20 each, rounded up.
std::int64_t userPageCount(std::int64_t total);
// "第 <page> 页 / 共 <count> 页".
std::string userPagerText(std::int64_t page, std::int64_t pageCount);

class UserManagementState : public std::enable_shared_from_this<UserManagementState> {
 public:
  struct Deps {
    std::function<Task<Result<PagedResults<UserVo>>>(const std::string& keyword, std::int64_t pageNo,
                                                     std::int64_t pageSize, UserFilter filter)>
        searchUsers;
    std::function<Task<Result<std::string>>(const std::string& userId)> deleteUser;
    UserPermissionEditor::Deps permission;
    // The blocking loading overlay with a text, and its end.
    std::function<Task<void>(std::string text)> showLoading;
    std::function<Task<void>()> dismissLoading;
    // Title, text, confirm label, destructive; true only for the confirm button.
    std::function<Task<bool>(std::string, std::string, std::string, bool)> confirm;
    // A snack bar of 4 s, in an outcome's colour when given.
    std::function<void(const std::string& text, std::optional<std::uint32_t> colour)> snack;
    Scheduler* scheduler = nullptr;  // the search's wait; the main loop's when absent
  };

  static constexpr std::chrono::milliseconds kSearchDelay{500};

  enum class Body { spinner, list, noUsers, noMatch };

  explicit UserManagementState(Deps deps);

  bool loading() const { return _loading; }
  const std::vector<UserVo>& users() const { return _users; }
  // Counts the answers applied to the list (the view redraws its cards when it moves).
  std::uint64_t answers() const { return _answers; }
  std::int64_t page() const { return _page; }
  std::int64_t total() const { return _total; }
  std::int64_t pageCount() const { return userPageCount(_total); }
  bool hasPrevious() const { return _page > 1; }
  bool hasNext() const { return _page < pageCount(); }
  UserFilter filter() const { return _filter; }
  const std::string& searchText() const { return _searchText; }
  // The spinner until the first answer; then the cards with the pager, or the empty text: "暂无用户数据"
  // when the server counts no account, "未找到匹配的用户" when this page came back empty.
  Body body() const;

  // The current page with the current filter and text (trimmed; no keyword when blank), without the
  // overlay. A refusal or failure empties the list and sets the total to 0, silently. `resetPage`
  // goes back to page 1 first.
  Task<void> loadUsers(bool resetPage = false);
  Task<void> loadPage(std::int64_t page);
  // A tab: also the selected one reloads page 1.
  Task<void> selectFilter(UserFilter filter);
  // The search field's text changed: page 1 is loaded 500 ms later if the text is still the same.
  void searchChanged(std::string text);

  // Asks first, then deletes under the overlay "正在删除用户..." and reloads the same page.
  Task<void> deleteUser(UserVo user);
  Task<void> confirmDeleteUser(UserVo user);
  // The role dialog's state; a successful save reloads the current page. None once the page went.
  std::shared_ptr<UserPermissionEditor> editPermission(const UserVo& user);

  void pageGone();
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void start(Task<void> task);

  Deps _d;
  Scheduler& _scheduler;
  bool _loading = true;
  bool _shown = true;
  std::vector<UserVo> _users;
  std::int64_t _page = 1;
  std::int64_t _total = 0;
  std::uint64_t _answers = 0;
  UserFilter _filter = UserFilter::all;
  std::string _searchText;
  ScheduledCall _searchCheck;
  LoadGeneration _generation;
  engine::Signal<> _changed;
};

}  // namespace vokra

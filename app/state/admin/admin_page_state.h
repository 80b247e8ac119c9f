#pragma once
// The admin console ("/admin"): the role gate, the support desk's unread badge and the console's own
// actions. The gate reads only the local user row; nothing reaches the server until it has passed.
// Answers that arrive after the page went change nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/api/result.h"
#include "app/api/vo/user_vo.h"
#include "app/model/system_user.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct User;

class AdminPageState : public std::enable_shared_from_this<AdminPageState> {
 public:
  struct Deps {
    std::function<std::shared_ptr<User>()> loggedInUser;
    std::function<Task<Result<Pair<std::int64_t, std::int64_t>>>(const std::string& userId)> getMsgCounts;
    std::function<Task<Result<void>>()> reGenerateSystemSyncLogs;
    // Runs the call under the blocking loading overlay.
    std::function<Task<Result<void>>(Task<Result<void>>)> withApiLoading;
    // Title, text, confirm label, destructive; true only for the confirm button.
    std::function<Task<bool>(std::string, std::string, std::string, bool)> confirm;
    std::function<void(const std::string&, std::chrono::milliseconds)> snack;
  };

  // The support desk's system account.
  static constexpr std::chrono::milliseconds kComingSoonDuration{2000};

  enum class Phase { loading, noPermission, console };

  explicit AdminPageState(Deps deps);

  Phase phase() const { return _phase; }
  const std::optional<UserVo>& currentAdmin() const { return _admin; }
  std::int64_t unreadCount() const { return _unread; }

  // The gate, once: the console and the first badge fetch, or the no-permission page.
  void checkAdminPermission();
  // Fetches the unread count without an overlay; a failure keeps the old count.
  Task<void> loadAdviceMsgCounts();
  // The page pushed by "意见建议" has closed.
  void supportDeskClosed();
  void showComingSoon(const std::string& title);
  // "同步日志生成": asks first, then regenerates under the loading overlay.
  Task<void> reGenerateSystemSyncLogs();

  void pageGone() { _shown = false; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void start(Task<void> task);

  Deps _d;
  Phase _phase = Phase::loading;
  std::optional<UserVo> _admin;
  std::int64_t _unread = 0;
  bool _checked = false;
  bool _shown = true;
  engine::Signal<> _changed;
};

}  // namespace vokra

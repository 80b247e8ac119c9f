#pragma once
// The e-mail code login: the address and the one-time code as typed, the agreement, the code request
// with its 60-second wait, and the login that stores the account, makes it current, waits for one
// full sync and then replaces the route stack with "/index". Its view is
// app/page/login/email_login_page.
//
// The code and the account's credential field never reach a log line, a toast or an error report.

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/api/result.h"
#include "app/api/vo/user_vo.h"
#include "app/db/tables/users.h"
#include "app/services/sync/sync_status.h"
#include "app/state/login/login_page_state.h"
#include "app/util/date_time.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class AppRouter;

class EmailLoginPageState : public std::enable_shared_from_this<EmailLoginPageState> {
 public:
  static constexpr int kCountdownSeconds = 60;
  static constexpr int kCodeLength = 6;

  struct Collaborators {
    std::function<Task<std::optional<User>>()> lastLoggedInUser;
    std::function<Task<std::vector<User>>()> allUsers;
    std::function<std::optional<std::int64_t>()> storedPrivacyVersion;
    std::function<Task<bool>(std::int64_t version)> writePrivacyVersion;
    std::function<Task<Result<nlohmann::json>>(std::string email, std::string type)> sendEmailCode;
    std::function<Task<Result<UserVo>>(std::string email, std::string code, std::string clientType,
                                       std::string clientVersion)>
        loginByEmailCode;
    std::function<std::string()> clientType;     // "linux"
    std::function<std::string()> clientVersion;  // the version name the splash recorded
    std::function<DateTime()> now;
    std::function<Task<void>(User row, bool log)> saveUser;
    std::function<Task<void>(std::string userId)> setLoggedInUser;
    std::function<Task<SyncResult>()> requestSyncAndWait;  // an immediate sync, until it has ended
    std::function<void(const std::string&)> toastError;
    std::function<void(const std::string&)> toastSuccess;
    NetworkErrorReport reportNetworkError;
  };
  // UsersDao, Prefs, the account endpoints on the shared REST client, the platform's client type,
  // Global's version name, AppClock, the session, the sync requester, ToastUtil and ErrorHandler.
  static Collaborators appCollaborators();

  // `routeExtra`: the route's extra value ({"approved": true} from the login page).
  static std::shared_ptr<EmailLoginPageState> create(std::any routeExtra, AppRouter& router,
                                                     Collaborators collaborators = appCollaborators(),
                                                     Scheduler& scheduler = Scheduler::mainLoop());
  ~EmailLoginPageState();

  // Whether the route extra is a map whose "approved" is true.
  static bool isApproved(const std::any& routeExtra);

  // The route's approval, then the former account's address, the stored version and the local
  // addresses.
  Task<void> loadData();

  // The fields. The view reports every edit; the state changes them for a prefill, a pick or a clear.
  const std::string& email() const { return _email; }
  const std::string& code() const { return _code; }
  // The address as sent: the field's text without the characters a field refuses.
  std::string trimmedEmail() const;
  // An edit that leaves no valid address clears the code.
  void emailEdited(std::string text);
  void codeEdited(std::string text) { _code = std::move(text); }
  // The picker's choice.
  void pickEmail(std::string email);
  // The addresses of the accounts stored here, the guest's left out, each once.
  const std::vector<std::string>& localEmails() const { return _localEmails; }

  bool agreed() const { return _agreed; }
  void toggleAgreement();

  bool sendingCode() const { return _sendingCode; }
  bool loggingIn() const { return _loggingIn; }
  int countdown() const { return _countdown; }
  std::string codeButtonText() const;
  // Only once the wait is over and no request runs.
  bool codeButtonEnabled() const { return _countdown == 0 && !_sendingCode; }
  std::string loginButtonText() const { return _loggingIn ? "登录中..." : "登录"; }

  // The buttons; each starts its work and returns.
  void pressSendCode();
  void pressLogin();
  // "获取": the agreement is not needed.
  Task<void> sendVerificationCode();
  // "登录": the agreement is.
  Task<void> loginBtnPressed();
  Task<void> doLogin();
  void showProtocolPage();
  void showPrivacyPage();
  void goBack();

  // The page went away: the countdown stops and nothing is shown or opened from then on.
  void close();
  bool shown() const { return !_closed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }
  // Asks the view to move the keyboard focus to the code field.
  engine::Subscription listenCodeFocus(std::function<void()> fn) { return _focusCode.listen(std::move(fn)); }

 private:
  EmailLoginPageState(std::any routeExtra, AppRouter& router, Collaborators collaborators, Scheduler& scheduler);
  // The checks of an address; false (after its toast) when one fails.
  bool validateEmail();
  Task<void> loadLocalEmails();
  Task<void> doCodeLogin(std::string email);
  void startCountdown();
  void tick();
  void start(Task<void> task);

  std::any _routeExtra;
  AppRouter& _router;
  Collaborators _c;
  Scheduler& _scheduler;

  std::string _email;
  std::string _code;
  std::vector<std::string> _localEmails;
  bool _agreed = false;
  bool _sendingCode = false;
  bool _loggingIn = false;
  int _countdown = 0;
  ScheduledCall _countdownTimer;
  bool _closed = false;
  engine::Signal<> _changed;
  engine::Signal<> _focusCode;
};

}  // namespace vokra

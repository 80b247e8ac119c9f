/*
 * Runs a login by e-mailed code: it prefills the address and agreement from local data, requests a
 * code and counts down until the next request is allowed, then exchanges address and code for an
 * account. Outside services are reached through the Collaborators functions, and the view is told
 * to redraw through _changed. Work that outlasts a call runs as coroutines that hold a shared
 * pointer to the state, so it survives the page; after each wait they check shown() before
 * touching the page. The flags _sendingCode and _loggingIn keep a second request of the same kind
 * from starting.
 */
#include "app/state/login/email_login_page_state.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/api/api.h"
#include "app/api/endpoints/account_endpoints.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/model/guest_user.h"
#include "app/router/app_router.h"
#include "app/services/analytics_util.h"
#include "app/services/error_handler.h"
#include "app/services/platform_utils.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/services/vo_rows.h"
#include "app/state/login/email_address.h"
#include "app/model/privacy_consent.h"
#include "app/util/app_clock.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// An absent message and an empty one are treated alike, so a toast never comes up blank.
std::string loginMessageOr(const std::optional<std::string>& msg, const char* fallback) {
  return msg && !msg->empty() ? *msg : fallback;
}

// Callers may dereference the e-mail of a user that passes, since a missing or empty one is
// refused here.
bool isRealAccountWithEmail(const User& u) { return u.id != kGuestUserId && u.email && !u.email->empty(); }

}  // namespace

EmailLoginPageState::Collaborators EmailLoginPageState::appCollaborators() {
  // The lambdas look up the database, client and globals when called, not when this table is
  // built.
  return {
      .lastLoggedInUser = [] { return MyDatabase::instance()->dao<UsersDao>().getLastLoggedInUser(); },
      .allUsers = [] { return MyDatabase::instance()->dao<UsersDao>().allUsers(); },
      .storedPrivacyVersion = [] { return Prefs::read<std::int64_t>(kAcceptedPrivacyVersionKey); },
      .writePrivacyVersion = [](std::int64_t v) { return Prefs::write(kAcceptedPrivacyVersionKey, v); },
      .sendEmailCode = [](std::string email, std::string type) -> Task<Result<nlohmann::json>> {
        const auto client = Api::client();  // kept for the length of the request
        co_return co_await AccountEndpoints(*client).sendEmailCode(email, type);
      },
      .loginByEmailCode = [](std::string email, std::string code, std::string clientType,
                             std::string clientVersion) -> Task<Result<UserVo>> {
        const auto client = Api::client();
        co_return co_await AccountEndpoints(*client).loginByEmailCode(email, code, clientType, clientVersion);
      },
      .clientType = [] { return clientTypeName(getClientType()); },
      .clientVersion = [] { return Global::appVersion; },
      .now = [] { return AppClock::now(); },
      .saveUser = [](User row, bool log) { return MyDatabase::instance()->dao<UsersDao>().saveUser(std::move(row), log); },
      .setLoggedInUser = [](std::string id) { return Global::setLoggedInUser(std::move(id)); },
      .requestSyncAndWait = [] { return SyncRequester::requestAndWait(true); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .reportNetworkError =
          [](std::exception_ptr e, const std::string& scene, bool toast) {
            ErrorHandler::handleNetworkError(e, engine::currentStackTrace(), scene, toast);
          },
  };
}

std::shared_ptr<EmailLoginPageState> EmailLoginPageState::create(std::any routeExtra, AppRouter& router,
                                                                 Collaborators collaborators, Scheduler& scheduler) {
  // The constructor is private, so std::make_shared cannot reach it. The object must be owned by a
  // shared_ptr, because start() and the coroutines call shared_from_this().
  return std::shared_ptr<EmailLoginPageState>(
      new EmailLoginPageState(std::move(routeExtra), router, std::move(collaborators), scheduler));
}

EmailLoginPageState::EmailLoginPageState(std::any routeExtra, AppRouter& router, Collaborators collaborators,
                                         Scheduler& scheduler)
    : _routeExtra(std::move(routeExtra)), _router(router), _c(std::move(collaborators)), _scheduler(scheduler) {}

EmailLoginPageState::~EmailLoginPageState() { close(); }

void EmailLoginPageState::close() {
  // The timer's callback holds a bare this. Cancelling here, and so from the destructor too, keeps
  // tick() from running on a destroyed state.
  _countdownTimer.cancel();
  _closed = true;
}

bool EmailLoginPageState::isApproved(const std::any& routeExtra) {
  // The pointer form of any_cast gives null for an empty or differently typed extra instead of
  // throwing. A value such as "approved": 1 is no boolean and counts as not approved.
  const auto* map = std::any_cast<nlohmann::json>(&routeExtra);
  if (!map || !map->is_object()) return false;
  const auto it = map->find("approved");
  return it != map->end() && it->is_boolean() && it->get<bool>();
}

void EmailLoginPageState::start(Task<void> task) {
  // The callback's self keeps the state alive until the task has ended, even when the page has
  // dropped it.
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr e) {
    if (e) engine::reportUncaughtError(e);
  });
}

// ---- start

Task<void> EmailLoginPageState::loadData() {
  auto self = shared_from_this();
  // Three things can tick the box: the route's approval, a former account with an address, and a
  // stored consent that is still current. None of them unticks it, so their order does not matter.
  if (isApproved(_routeExtra)) _agreed = true;
  std::optional<User> last;
  try {
    last = co_await _c.lastLoggedInUser();
  } catch (...) {
    // A failed read is only logged; the page then opens without a prefilled address.
    Global::logger().w("读取上次登录用户失败: " + engine::describeError(std::current_exception()));
  }
  if (!shown()) co_return;
  if (last && isRealAccountWithEmail(*last)) {
    _email = *last->email;
    _agreed = true;
  }
  if (acceptsCurrentPrivacy(_c.storedPrivacyVersion())) _agreed = true;
  // Emitted before the second query, so the prefill shows without waiting for the address list.
  _changed.emit();
  co_await loadLocalEmails();
}

Task<void> EmailLoginPageState::loadLocalEmails() {
  std::vector<std::string> emails;
  try {
    for (const User& u : co_await _c.allUsers()) {
      // Addresses keep the order of the query and are compared byte for byte, so two spellings
      // that differ in case are both listed.
      if (isRealAccountWithEmail(u) && std::find(emails.begin(), emails.end(), *u.email) == emails.end())
        emails.push_back(*u.email);
    }
  } catch (...) {
    Global::logger().w("读取本地邮箱失败: " + engine::describeError(std::current_exception()));
    emails.clear();
  }
  if (!shown()) co_return;
  _localEmails = std::move(emails);
  _changed.emit();
}

// ---- the fields

std::string EmailLoginPageState::trimmedEmail() const { return stripRefusedEmailChars(_email); }

void EmailLoginPageState::emailEdited(std::string text) {
  // Setting the same text again changes nothing, so it cannot clear the code.
  if (text == _email) return;
  _email = std::move(text);
  const std::string trimmed = trimmedEmail();
  if ((trimmed.empty() || !isValidEmailAddress(trimmed)) && !_code.empty()) {
    _code.clear();
    _changed.emit();
  }
}

void EmailLoginPageState::pickEmail(std::string email) {
  emailEdited(std::move(email));
  // emailEdited is silent about the new address, so the pick has to signal it for the field to
  // show it.
  _changed.emit();
}

void EmailLoginPageState::toggleAgreement() {
  _agreed = !_agreed;
  _changed.emit();
}

bool EmailLoginPageState::validateEmail() {
  if (const auto error = emailValidationError(trimmedEmail())) {
    _c.toastError(*error);
    return false;
  }
  return true;
}

// ---- the code

std::string EmailLoginPageState::codeButtonText() const {
  // A running request takes precedence over the countdown, so the text goes from "..." to "60s",
  // down to "1s", and back to "获取".
  if (_sendingCode) return "...";
  if (_countdown > 0) return std::to_string(_countdown) + "s";
  return "获取";
}

void EmailLoginPageState::pressSendCode() {
  // The wait is enforced here. sendVerificationCode itself refuses only a running request or a
  // failing address.
  if (codeButtonEnabled()) start(sendVerificationCode());
}

Task<void> EmailLoginPageState::sendVerificationCode() {
  if (_sendingCode || !validateEmail()) co_return;
  auto self = shared_from_this();
  // Set before the request is awaited, so a press during it finds the button disabled.
  _sendingCode = true;
  _changed.emit();
  try {
    const auto result = co_await _c.sendEmailCode(trimmedEmail(), kEmailCodeLogin);
    if (shown()) {
      if (result.success) {
        _c.toastSuccess("验证码已发送到您的邮箱");
        // The countdown starts only on success; after a failure the learner can ask again at once.
        startCountdown();
        _focusCode.emit();
      } else {
        _c.toastError(loginMessageOr(result.msg, "发送验证码失败"));
      }
    }
  } catch (...) {
    // The failure is reported even when the page is gone; only the toast depends on it being
    // shown.
    _c.reportNetworkError(std::current_exception(), "sendEmailCode", shown());
  }
  // Reached on success and failure alike, since the catch above lets nothing through.
  _sendingCode = false;
  if (shown()) _changed.emit();
}

void EmailLoginPageState::startCountdown() {
  _countdown = kCountdownSeconds;
  // Drops a pending tick first, so two chains of ticks cannot count down the same number.
  _countdownTimer.cancel();
  _countdownTimer = _scheduler.callAfter(std::chrono::seconds(1), [this] { tick(); });
}

void EmailLoginPageState::tick() {
  if (_countdown < 1) return;
  --_countdown;
  // Each call schedules the next one, and none is scheduled at 0. From 60 that makes sixty ticks,
  // the last taking 1 to 0 and enabling the button.
  if (_countdown > 0) _countdownTimer = _scheduler.callAfter(std::chrono::seconds(1), [this] { tick(); });
  _changed.emit();
}

// ---- the login

void EmailLoginPageState::pressLogin() {
  if (!_loggingIn) start(loginBtnPressed());
}

Task<void> EmailLoginPageState::loginBtnPressed() {
  // The agreement is checked here and not in doLogin, so a caller that goes straight to doLogin
  // must have checked it.
  if (!_agreed) {
    _c.toastError(kAgreementRefusal);
    co_return;
  }
  co_await doLogin();
}

Task<void> EmailLoginPageState::doLogin() {
  if (_loggingIn || !validateEmail()) co_return;
  auto self = shared_from_this();
  _loggingIn = true;
  _changed.emit();
  // An empty code sends no request but still passes through the reset below, so the button becomes
  // usable again.
  if (_code.empty()) {
    _c.toastError("请输入验证码");
  } else {
    try {
      co_await doCodeLogin(trimmedEmail());
    } catch (...) {
      // No toast is asked for here; answers that came back as refused get theirs in doCodeLogin.
      _c.reportNetworkError(std::current_exception(), "doLogin", false);
    }
  }
  _loggingIn = false;
  if (shown()) _changed.emit();
}

Task<void> EmailLoginPageState::doCodeLogin(std::string email) {
  auto result = co_await _c.loginByEmailCode(email, _code, _c.clientType(), _c.clientVersion());
  // An answer without the account is a failed login too: there is nobody to make current.
  if (!result.success || !result.data) {
    if (shown()) _c.toastError(result.success ? "登录失败" : loginMessageOr(result.msg, "登录失败"));
    co_return;
  }
  UserVo account = std::move(*result.data);
  // Stamped before the conversion, so the stored row carries this login's time from the app clock.
  account.lastLoginTime = _c.now();
  User row = userVo2User(account);
  // Copied out first, because the row is moved into saveUser.
  const std::string userId = row.id;
  // The login itself is no change of the account: nothing for the sync to send.
  co_await _c.saveUser(std::move(row), false);
  // The row is stored before its id becomes current, so the current user can be found in the
  // database. From here the login is completed even if the page has closed; only the navigation is
  // dropped.
  co_await _c.setLoggedInUser(userId);
  AnalyticsUtil::trackLogin("email", false);
  // The account's data is in the local database before the home shell opens, whenever the network
  // allows; a failed or skipped run ends the wait all the same.
  co_await _c.requestSyncAndWait();
  // The consent is recorded only after a successful login, for loadData to compare next time. It
  // is detached, so opening the home shell does not wait for the write.
  engine::detach(_c.writePrivacyVersion(kCurrentPrivacyVersion));
  if (shown()) _router.go("/index");
}

void EmailLoginPageState::showProtocolPage() { _router.push(kProtocolLocation); }
void EmailLoginPageState::showPrivacyPage() { _router.push(kPrivacyLocation); }
void EmailLoginPageState::goBack() {
  // Opened as the first page (a start route), it has no login page beneath to return to.
  if (!_router.pop()) _router.go("/login");
}

}  // namespace vokra

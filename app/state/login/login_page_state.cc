/*
 * Holds the entry page's state: an agreement tick that both the guest login and the way to the
 * e-mail login test before going on. Services are called through the Collaborators functions, and
 * changes reach the view through _changed. Coroutines keep the state alive while they wait and
 * check shown() before they navigate or toast.
 */
#include "app/state/login/login_page_state.h"

#include <nlohmann/json.hpp>

#include "app/api/config.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/app_manifest.h"
#include "app/services/error_handler.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/model/privacy_consent.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

LoginPageState::Collaborators LoginPageState::appCollaborators() {
  return {
      .lastLoggedInUser = [] { return MyDatabase::instance()->dao<UsersDao>().getLastLoggedInUser(); },
      .storedPrivacyVersion = [] { return Prefs::read<std::int64_t>(kAcceptedPrivacyVersionKey); },
      .writePrivacyVersion = [](std::int64_t v) { return Prefs::write(kAcceptedPrivacyVersionKey, v); },
      .loginAsGuest = [] { return Global::loginAsGuest(); },
      .requestImmediateSync = [] { UserDataSyncHook::requestImmediateSync(); },
      .gatherAppInfo = []() -> Task<AppInfo> {
        // The version fields come from values at hand; only the change notes are awaited, and a
        // failure there fails the whole gathering.
        co_return AppInfo{.versionName = Global::appVersion,
                          .buildNumber = Global::buildNumber,
                          .schemaVersion = MyDatabase::kSchemaVersion,
                          .changes = co_await AppManifest::getAppChanges()};
      },
      .activeProfile = [] { return Config::activeProfile(); },
      .switchProfile = [] { return Config::switchProfile(); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .reportNetworkError =
          [](std::exception_ptr e, const std::string& scene, bool toast) {
            ErrorHandler::handleNetworkError(e, engine::currentStackTrace(), scene, toast);
          },
  };
}

std::shared_ptr<LoginPageState> LoginPageState::create(AppRouter& router, Collaborators collaborators) {
  // Uses new because the constructor is private; the shared_ptr is what makes shared_from_this()
  // valid in the coroutines.
  return std::shared_ptr<LoginPageState>(new LoginPageState(router, std::move(collaborators)));
}

LoginPageState::LoginPageState(AppRouter& router, Collaborators collaborators)
    : _router(router), _c(std::move(collaborators)) {}

LoginPageState::~LoginPageState() { close(); }

Task<void> LoginPageState::loadData() {
  auto self = shared_from_this();
  std::optional<User> last;
  try {
    last = co_await _c.lastLoggedInUser();
  } catch (...) {
    Global::logger().w("读取上次登录用户失败: " + engine::describeError(std::current_exception()));
  }
  if (!shown()) co_return;
  // A first-time learner always ticks the box; a returning one finds it ticked.
  if (last && acceptsCurrentPrivacy(_c.storedPrivacyVersion())) {
    _agreed = true;
    _changed.emit();
  }
}

void LoginPageState::toggleAgreement() {
  _agreed = !_agreed;
  _changed.emit();
}

void LoginPageState::onEmailLoginPressed() {
  if (!_agreed) {
    _c.toastError(kAgreementRefusal);
    return;
  }
  // The extra must be an nlohmann::json object, since EmailLoginPageState::isApproved casts to
  // exactly that type. It spares the learner a second tick on the next page.
  _router.push("/email_login", nlohmann::json{{"approved", true}});
}

void LoginPageState::pressGuestLogin() {
  // The callback's self holds the state until the login has ended, even if the page goes away
  // first.
  engine::startTask(guestLogin(), [self = shared_from_this()](std::exception_ptr e) {
    if (e) engine::reportUncaughtError(e);
  });
}

Task<void> LoginPageState::guestLogin() {
  // Tested before the agreement, so a repeated press is ignored silently instead of bringing up a
  // toast.
  if (_guestLoginRunning) co_return;
  if (!_agreed) {
    _c.toastError(kAgreementRefusal);
    co_return;
  }
  auto self = shared_from_this();
  _guestLoginRunning = true;
  _changed.emit();
  std::exception_ptr failure;
  try {
    co_await _c.loginAsGuest();
    // Neither is waited for: the home shell may open before the sync or the write has finished.
    _c.requestImmediateSync();
    // Reached only when the guest login did not throw, so a failed attempt records no consent.
    engine::detach(_c.writePrivacyVersion(kCurrentPrivacyVersion));
    if (shown()) _router.go("/index");
  } catch (...) {
    // Kept for after the try block, where success and failure part: only a failure is reported and
    // frees the button.
    failure = std::current_exception();
  }
  if (!failure) co_return;  // the page is replaced; the button keeps its text until then
  _c.reportNetworkError(failure, "loginAsGuest", false);
  // After a success the flag stays set, so further presses do nothing while the page is being
  // replaced.
  _guestLoginRunning = false;
  if (shown()) _changed.emit();
}

void LoginPageState::showProtocolPage() { _router.push(kProtocolLocation); }
void LoginPageState::showPrivacyPage() { _router.push(kPrivacyLocation); }

Task<std::optional<AppInfo>> LoginPageState::loadAppInfo() {
  auto self = shared_from_this();
  std::optional<AppInfo> info;
  try {
    info = co_await _c.gatherAppInfo();
  } catch (...) {
    Global::logger().w("获取应用信息失败: " + engine::describeError(std::current_exception()));
  }
  // A closed page gets none even if the information arrived, and no toast either.
  if (!shown()) co_return std::nullopt;
  if (!info) _c.toastError("获取信息失败");
  co_return info;
}

std::string LoginPageState::switchProfile() {
  // The switch comes first because its answer, the new profile's name, goes into the toast.
  const std::string next = _c.switchProfile();
  _c.toastSuccess("已切换到 " + next);
  return next;
}

}  // namespace vokra

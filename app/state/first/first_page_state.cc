/*
 * Takes the splash from the privacy consent to the login page or the home page.
 * checkPrivacyAndProceed either starts runChain or opens the dialog, whose acceptance starts it.
 * The chain awaits its steps one after another, and the update check decides whether the login
 * step is reached. The steps share _shown, which the helpers test before they change the status
 * text or navigate, and the flags that keep a second chain from starting.
 */
#include "app/state/first/first_page_state.h"

#include "app/api/config.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/model/guest_user.h"
#include "app/model/index_page_args.h"
#include "app/model/privacy_consent.h"
#include "app/router/app_router.h"
#include "app/services/content_config.h"
#include "app/services/error_handler.h"
#include "app/services/platform/process_exit.h"
#include "app/services/prefs.h"
#include "app/services/user/user_bo.h"
#include "app/util/completion.h"
#include "app/util/errors.h"
#include "engine/async/runtime.h"
#include "engine/debug_print.h"

namespace vokra {

// _d is declared before _startedAt, so the scheduler is read from the member already initialised;
// the parameter has been moved from by then.
FirstPageState::FirstPageState(Deps deps) : _d(std::move(deps)), _startedAt(_d.scheduler->now()) {}

FirstPageState::Status FirstPageState::status() const {
  if (auto error = _d.startupError ? _d.startupError() : std::nullopt) return {*error, true};
  if (_autoLoginError) return {*_autoLoginError, true};
  if (_updateError) return {*_updateError, true};
  return {_preparing, false};
}

// With name "2.1.0" and no build this gives "版本 2.1.0()".
std::string FirstPageState::versionLineOf(const Version& version) {
  return "版本 " + version.name.value_or("") + "(" + version.build.value_or("") + ")";
}

std::int64_t FirstPageState::elapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(_d.scheduler->now() - _startedAt).count();
}

void FirstPageState::mark(std::string_view label) {
  _d.debugPrint("[启动-FirstPage] " + std::string(label) + ": " + std::to_string(elapsedMs()) + "ms");
}

void FirstPageState::setPreparingMessage(std::string text) {
  if (!_shown) return;
  _preparing = std::move(text);
  _changed.emit();
}

void FirstPageState::setAutoLoginError(std::string text) {
  if (!_shown) return;
  _autoLoginError = std::move(text);
  _changed.emit();
}

void FirstPageState::go(std::string_view location, std::any extra) {
  if (_shown) _d.go(location, std::move(extra));
}

void FirstPageState::start(Task<void> task) {
  // The callback holds the object until the task ends, so a chain still waiting when the page lets
  // go of the state does not run on a destroyed one.
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

void FirstPageState::checkPrivacyAndProceed() {
  if (!_shown || _chainRunning || _dialogOpen) return;
  mark("开始启动检查");
  if (acceptsCurrentPrivacy(_d.readAcceptedVersion())) {
    start(runChain(false));
    return;
  }
  mark("显示隐私协议弹窗");
  // No chain runs yet: it waits for acceptPrivacy, and until then repeated calls return at the
  // guard above.
  _dialogOpen = true;
  _changed.emit();
}

void FirstPageState::acceptPrivacy() {
  // _accepting covers the time in which the consent is being written and the dialog is still open;
  // a second tap would otherwise start a second chain.
  if (!_dialogOpen || _accepting) return;
  _accepting = true;
  start(runChain(true));
}

void FirstPageState::declinePrivacy() {
  if (_dialogOpen && !_accepting) _d.exitProcess(0);
}

void FirstPageState::openProtocol() {
  if (_shown && _dialogOpen) _d.push(kProtocolLocation);
}

void FirstPageState::openPrivacyPolicy() {
  if (_shown && _dialogOpen) _d.push(kPrivacyLocation);
}

Task<void> FirstPageState::runChain(bool fromDialog) {
  _chainRunning = true;
  // Clears both flags however the chain ends. If writing the consent throws, the dialog is still
  // open and its button works again.
  struct Done {
    FirstPageState& s;
    ~Done() {
      s._chainRunning = false;
      s._accepting = false;
    }
  } done{*this};
  if (fromDialog) {
    co_await _d.writeAcceptedVersion(kCurrentPrivacyVersion);
    _dialogOpen = false;
    if (_shown) _changed.emit();
    co_await initVersion();
  } else {
    co_await initVersion();
    mark("版本信息完成");
  }
  co_await loadContentConfig();
  co_await checkNewVersion();
}

Task<void> FirstPageState::initVersion() {
  const Version v = _d.version();
  if (!_shown) co_return;
  _version = v;
  _versionRead = true;
  _changed.emit();
}

Task<void> FirstPageState::loadContentConfig() {
  // The refresh goes on in the background when it takes longer; its outcome is not the gate's business.
  Completion<bool> over;
  // A failed refresh completes the wait too, so the chain does not sit out the limit.
  engine::startTask(_d.refreshContentFlags(), [over](std::exception_ptr error) mutable {
    if (error) logDropped("the content flags keep their values until the next refresh", error);
    over.complete(true);
  });
  // Whichever comes first releases the wait: a refresh of 5 s lets the chain go on after 3 s.
  ScheduledCall limit = _d.scheduler->callAfter(kContentConfigWait, [over]() mutable { over.complete(false); });
  co_await over.wait();
}

Task<void> FirstPageState::checkNewVersion() {
  setPreparingMessage(kCheckingUpdate);
  bool forced = false;
  bool offered = false;
  try {
    const std::int64_t current = UpdateNotifier::buildNumberOf(_d.version().build.value_or(""));
    const auto update = co_await _d.checkForUpdate(current);
    mark("检查更新完成");
    if (update) {
      // Both flags are set before the download is awaited, so a forced update whose download
      // throws still stops at the test below. If the check itself throws, both stay false and the
      // login goes ahead, as it does after an optional update that failed.
      offered = true;
      forced = update->belowMinVersion;
      co_await _d.downloadUpdate(UpdateInfo::forLinux(*update, _d.linuxUrl()));
    }
  } catch (...) {
    _d.logError("检查更新失败", std::current_exception(), engine::currentStackTrace());
  }
  if (offered && forced) {
    // The install did not happen, and this build is below what the server accepts: no login.
    if (_shown) {
      _updateError = kUpdateUnfinished;
      _changed.emit();
    }
    co_return;
  }
  co_await tryAutoLogin();
}

Task<void> FirstPageState::tryAutoLogin() {
  setPreparingMessage(kAutoLogin);
  try {
    const auto last = co_await _d.lastLoggedInUser();
    // A missing user and a guest both lead to the login page.
    if (!last || last->id == kGuestUserId) {
      if (last) co_await _d.logout();  // a guest session never survives a restart
      mark("无可自动登录的用户，跳转登录页");
      go("/login");
      co_return;
    }
    const auto result = co_await _d.loggedInUser();
    mark("加载用户完成");
    if (!result.success || !result.data || !result.data->id) {
      mark("用户加载失败，跳转登录页");
      go("/login");
      co_return;
    }
    // Awaited before navigating, so the home page opens with the session's user set.
    co_await _d.setLoggedInUser(*result.data->id);
    mark("自动登录成功，跳转首页");
    go("/index", IndexPageArgs{NavTabKey::study});
  } catch (...) {
    // No navigation follows: the splash stays and shows the error through status().
    setAutoLoginError("登录失败: " + ErrorHandler::userMessageOf(std::current_exception()));
  }
}

}  // namespace vokra

#pragma once
// The splash's start-up gate: privacy consent, version line, content flags, update check and the
// automatic login, in that order, ending on "/login" or "/index". One chain runs at a time; "重试"
// while one runs does nothing, so a second chain can never walk past a forced update that the first
// is still installing. Once the page has gone (`pageGone`) no step changes state or navigates.

#include <any>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/api/result.h"
#include "app/api/vo/user_vo.h"
#include "app/services/update/update_service.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct User;

class FirstPageState : public std::enable_shared_from_this<FirstPageState> {
 public:
  static constexpr std::chrono::milliseconds kContentConfigWait{3000};
  static constexpr const char* kPreparing = "正在准备学习环境…";
  static constexpr const char* kCheckingUpdate = "正在检查更新…";
  static constexpr const char* kAutoLogin = "正在自动登录…";
  static constexpr const char* kUpdateUnfinished = "更新未完成，请重试";

  struct Version {
    std::optional<std::string> name;
    std::optional<std::string> build;
  };

  struct Deps {
    std::function<std::optional<std::int64_t>()> readAcceptedVersion;
    std::function<Task<bool>(std::int64_t)> writeAcceptedVersion;
    std::function<Version()> version;  // the package information, as read at start-up
    std::function<Task<void>()> refreshContentFlags;
    std::function<Task<std::optional<UpdateCheckResult>>(std::int64_t currentBuild)> checkForUpdate;
    std::function<Task<void>(UpdateInfo)> downloadUpdate;  // returns only when it failed
    std::function<std::string()> linuxUrl;
    std::function<Task<std::optional<User>>()> lastLoggedInUser;
    std::function<Task<Result<UserVo>>()> loggedInUser;  // local only
    std::function<Task<void>(std::string userId)> setLoggedInUser;
    std::function<Task<void>()> logout;
    std::function<void(std::string_view location, std::any extra)> go;    // replaces the stack
    std::function<void(std::string_view location)> push;                 // on top of the splash
    std::function<std::optional<std::string>()> startupError;
    std::function<void(int status)> exitProcess;
    std::function<void(const std::string&)> debugPrint;
    std::function<void(const std::string&, std::exception_ptr, const std::string& stack)> logError;
    Scheduler* scheduler = &Scheduler::mainLoop();  // the 3 s limit and the timing marks
  };

  explicit FirstPageState(Deps deps);

  // The line under the title: the start-up error, else the automatic login's, else the update's,
  // else the step now running.
  struct Status {
    std::string text;
    bool isError = false;
  };
  Status status() const;
  // "版本 <name>(<build>)", an unknown part empty; none until the version has been read, which at a
  // first start waits for the consent.
  std::optional<std::string> versionLine() const {
    return _versionRead ? std::optional(versionLineOf(_version)) : std::nullopt;
  }
  static std::string versionLineOf(const Version& version);
  bool privacyDialogOpen() const { return _dialogOpen; }
  bool chainRunning() const { return _chainRunning; }

  // The gate's entry, and the action of "重试".
  void checkPrivacyAndProceed();
  // The consent dialog's buttons and links.
  void acceptPrivacy();
  void declinePrivacy();
  void openProtocol();
  void openPrivacyPolicy();

  // The steps, each awaited by the chain; public for tests that drive one step.
  Task<void> initVersion();
  Task<void> loadContentConfig();
  Task<void> checkNewVersion();
  Task<void> tryAutoLogin();

  // Milliseconds since the state was made, on the scheduler's clock.
  std::int64_t elapsedMs() const;

  void pageGone() { _shown = false; }
  bool shown() const { return _shown; }

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  Task<void> runChain(bool fromDialog);
  void start(Task<void> task);
  void setPreparingMessage(std::string text);
  void setAutoLoginError(std::string text);
  void mark(std::string_view label);
  void go(std::string_view location, std::any extra = {});

  Deps _d;
  std::chrono::steady_clock::time_point _startedAt;
  std::string _preparing = kPreparing;
  std::optional<std::string> _autoLoginError;
  std::optional<std::string> _updateError;
  Version _version;
  bool _versionRead = false;
  bool _dialogOpen = false;
  bool _accepting = false;
  bool _chainRunning = false;
  bool _shown = true;
  engine::Signal<> _changed;
};

}  // namespace vokra

#pragma once
// The login page's state: the agreement tick that gates both ways in, the guest login, the way to the
// e-mail code login, and the information dialog's data with the server-profile switch. Its view is
// app/page/login/login_page.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/tables/users.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class AppRouter;

// What the information dialog shows.
struct AppInfo {
  std::string versionName;
  std::string buildNumber;
  int schemaVersion = 0;
  std::vector<std::string> changes;  // this build's change notes; empty when there are none
};

// The failure report of the logins: logged, recorded, reported, and shown when `showToast`.
using NetworkErrorReport = std::function<void(std::exception_ptr error, const std::string& scene, bool showToast)>;

class LoginPageState : public std::enable_shared_from_this<LoginPageState> {
 public:
  struct Collaborators {
    std::function<Task<std::optional<User>>()> lastLoggedInUser;
    std::function<std::optional<std::int64_t>()> storedPrivacyVersion;
    std::function<Task<bool>(std::int64_t version)> writePrivacyVersion;
    std::function<Task<void>()> loginAsGuest;  // the local guest becomes the current user
    std::function<void()> requestImmediateSync;
    std::function<Task<AppInfo>()> gatherAppInfo;
    std::function<std::string()> activeProfile;
    std::function<std::string()> switchProfile;  // answers the new profile
    std::function<void(const std::string&)> toastError;
    std::function<void(const std::string&)> toastSuccess;
    NetworkErrorReport reportNetworkError;
  };
  // UsersDao, Prefs, the session, the throttled sync, the package information and the build manifest,
  // Config, ToastUtil and ErrorHandler.
  static Collaborators appCollaborators();

  static std::shared_ptr<LoginPageState> create(AppRouter& router, Collaborators collaborators = appCollaborators());
  ~LoginPageState();

  // Ticks the box for a returning learner who accepted the current documents.
  Task<void> loadData();

  bool agreed() const { return _agreed; }
  void toggleAgreement();
  bool guestLoginRunning() const { return _guestLoginRunning; }
  std::string guestButtonText() const { return _guestLoginRunning ? "正在登录..." : "先去逛逛"; }

  // Opens the e-mail code login on top, or refuses without the tick.
  void onEmailLoginPressed();
  // The guest button: a press while one runs is ignored.
  void pressGuestLogin();
  Task<void> guestLogin();
  void showProtocolPage();
  void showPrivacyPage();

  // The information dialog's data; none (with a toast while the page is shown) when it cannot be had.
  Task<std::optional<AppInfo>> loadAppInfo();
  std::string activeProfile() const { return _c.activeProfile(); }
  // Switches the server profile (for this run only) and tells the learner; answers the new profile.
  std::string switchProfile();

  // The page went away: nothing is shown or opened from then on.
  void close() { _closed = true; }
  bool shown() const { return !_closed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  LoginPageState(AppRouter& router, Collaborators collaborators);

  AppRouter& _router;
  Collaborators _c;
  bool _agreed = false;
  bool _guestLoginRunning = false;
  bool _closed = false;
  engine::Signal<> _changed;
};

}  // namespace vokra

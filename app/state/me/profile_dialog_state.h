#pragma once
// One opening of the profile dialog ("个人信息"): the e-mail and nick name fields (the Me page's, so
// what the learner typed stays after a cancel), the code that proves a new address, the 60-second
// wait before another code, and the save that closes the dialog only once a changed address is
// verified. Toolkit-free; the dialog redraws on `listen` and closes on `listenClosed`.
//
// The code never reaches a log line, a toast or an error report.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/api/result.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class MePageState;

class ProfileDialogState : public std::enable_shared_from_this<ProfileDialogState> {
 public:
  static constexpr int kCountdownSeconds = 60;
  static constexpr const char* kCodeButtonLabel = "获取验证码";
  static constexpr const char* kCodeSent = "验证码已发送";
  static constexpr const char* kCodeNeeded = "需要输入验证码验证新邮箱";
  static constexpr const char* kWrongCode = "验证码错误";

  struct Collaborators {
    std::function<Task<Result<nlohmann::json>>(std::string email, std::string type)> sendEmailCode;
    std::function<Task<Result<nlohmann::json>>(std::string email, std::string code)> verifyEmailCode;
    std::function<void(const std::string&)> toastInfo;
    std::function<void(const std::string&)> toastError;
    std::function<void(std::exception_ptr, const std::string& scene, bool showToast)> reportNetworkError;

    // The account endpoints on Api's client, ToastUtil and ErrorHandler.
    static Collaborators app();
  };

  // Starts from the page user's e-mail of this moment and an empty code.
  static std::shared_ptr<ProfileDialogState> create(std::shared_ptr<MePageState> page, Collaborators c = Collaborators::app(),
                                                    Scheduler& scheduler = Scheduler::mainLoop());
  ~ProfileDialogState();

  const std::string& startingEmail() const { return _startingEmail; }
  const std::string& emailText() const;
  const std::string& nickNameText() const;
  const std::string& code() const { return _code; }
  // The field's text without the characters an address never carries.
  std::string filteredEmail() const;
  // Not empty and not the starting address: the code button and the code field are shown.
  bool emailChanged() const;

  // The view reports every edit; the e-mail is stored without the refused characters.
  void emailEdited(const std::string& text);
  void nickNameEdited(std::string text);
  void codeEdited(std::string text) { _code = std::move(text); }

  int countdown() const { return _countdown; }
  bool requestingCode() const { return _requestingCode; }
  bool codeButtonEnabled() const { return _countdown == 0 && !_requestingCode; }
  // "获取验证码", or the seconds left and "s".
  std::string codeButtonText() const;

  // The code button: the address checks, then the code request.
  Task<void> requestCode();
  // "保存": closes with true at once when the address is unchanged, else once the code is verified.
  Task<void> save();
  // The close cross and "取消".
  void cancel() { close(false); }
  // Stops the countdown and tells the view, once.
  void close(bool saved);
  bool isClosed() const { return _closed; }

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }
  engine::Subscription listenClosed(std::function<void(bool saved)> fn) { return _closedSignal.listen(std::move(fn)); }

 private:
  ProfileDialogState(std::shared_ptr<MePageState> page, Collaborators c, Scheduler& scheduler);
  void startCountdown();
  void tick();
  void changed() { _changed.emit(); }

  std::shared_ptr<MePageState> _page;
  Collaborators _c;
  Scheduler& _scheduler;
  std::string _startingEmail;
  std::string _code;
  int _countdown = 0;
  ScheduledCall _timer;
  bool _requestingCode = false;
  bool _closed = false;
  engine::Signal<> _changed;
  engine::Signal<bool> _closedSignal;
};

}  // namespace vokra

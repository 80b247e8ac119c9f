/*
 * Runs one opening of the profile dialog, from editing the fields to closing with a saved or
 * cancelled result. Edits go straight into the Me page's state, while the code, the countdown and
 * the closed flag live here. A changed address must pass requestCode and then save, which closes
 * only after the server accepts the code. Coroutines hold a shared reference to the object while
 * they wait, and the countdown is a chain of one-second timer calls cancelled on close.
 */
#include "app/state/me/profile_dialog_state.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/api/api.h"
#include "app/api/endpoints/account_endpoints.h"
#include "app/services/error_handler.h"
#include "app/services/toast_util.h"
#include "app/state/login/email_address.h"
#include "app/state/me/me_page_state.h"

namespace vokra {

ProfileDialogState::Collaborators ProfileDialogState::Collaborators::app() {
  Collaborators c;
  c.sendEmailCode = [](std::string email, std::string type) -> Task<Result<nlohmann::json>> {
    const auto client = Api::client();  // kept for the length of the request
    co_return co_await AccountEndpoints(*client).sendEmailCode(email, type);
  };
  // The verification type is fixed here and has to match the one requestCode passes when it asks
  // for the code.
  c.verifyEmailCode = [](std::string email, std::string code) -> Task<Result<nlohmann::json>> {
    const auto client = Api::client();
    co_return co_await AccountEndpoints(*client).verifyEmailCode(email, code, kEmailCodeBindEmail);
  };
  c.toastInfo = [](const std::string& t) { ToastUtil::info(t); };
  c.toastError = [](const std::string& t) { ToastUtil::error(t); };
  c.reportNetworkError = [](std::exception_ptr e, const std::string& scene, bool toast) {
    ErrorHandler::handleNetworkError(e, engine::currentStackTrace(), scene, toast);
  };
  return c;
}

std::shared_ptr<ProfileDialogState> ProfileDialogState::create(std::shared_ptr<MePageState> page, Collaborators c,
                                                               Scheduler& scheduler) {
  // The constructor is private, so std::make_shared cannot reach it. Shared ownership is required
  // because requestCode and save call shared_from_this.
  return std::shared_ptr<ProfileDialogState>(new ProfileDialogState(std::move(page), std::move(c), scheduler));
}

ProfileDialogState::ProfileDialogState(std::shared_ptr<MePageState> page, Collaborators c, Scheduler& scheduler)
    : _page(std::move(page)), _c(std::move(c)), _scheduler(scheduler) {
  const auto& user = _page->user();
  // Copied once, so later changes to the page's user do not move the baseline. Without a user or
  // an address it is empty, and then any non-empty input counts as changed.
  _startingEmail = user && user->email ? *user->email : "";
}

// The timer's callback holds a plain this pointer and must not outlive the object.
ProfileDialogState::~ProfileDialogState() { _timer.cancel(); }

const std::string& ProfileDialogState::emailText() const { return _page->emailText(); }
const std::string& ProfileDialogState::nickNameText() const { return _page->nickNameText(); }

std::string ProfileDialogState::filteredEmail() const { return stripRefusedEmailChars(emailText()); }

// An emptied field does not count as a change, so save then closes without asking for a code.
bool ProfileDialogState::emailChanged() const {
  const std::string email = filteredEmail();
  return !email.empty() && email != _startingEmail;
}

// Listeners are told only when the answer of emailChanged flips, not on each keystroke. The old
// answer has to be read before the text is stored.
void ProfileDialogState::emailEdited(const std::string& text) {
  const bool wasChanged = emailChanged();
  _page->setEmailText(stripRefusedEmailChars(text));
  if (wasChanged != emailChanged()) changed();
}

void ProfileDialogState::nickNameEdited(std::string text) { _page->setNickNameText(std::move(text)); }

std::string ProfileDialogState::codeButtonText() const {
  return _countdown > 0 ? std::to_string(_countdown) + "s" : kCodeButtonLabel;
}

Task<void> ProfileDialogState::requestCode() {
  if (!codeButtonEnabled() || _closed) co_return;
  const std::string email = filteredEmail();
  // The shared checks of the logins; the field is never empty while the button is shown.
  if (const auto error = emailValidationError(email)) {
    _c.toastError(*error);
    co_return;
  }
  // Keeps the object alive across the wait, even if the dialog drops its reference meanwhile.
  auto self = shared_from_this();
  _requestingCode = true;
  changed();
  try {
    const auto result = co_await _c.sendEmailCode(email, kEmailCodeBindEmail);
    if (result.success) {
      _c.toastInfo(kCodeSent);
      // The flag is cleared and the countdown started before the signal, so in an open dialog a
      // redraw goes from requesting to "60s" without the button being enabled in between.
      _requestingCode = false;
      startCountdown();
      changed();
      co_return;
    }
    // A refusal without a text tells the learner no more than a failed request would.
    if (!result.msg || result.msg->empty()) throw std::runtime_error("验证码请求被拒绝，服务器未给出原因");
    _c.toastError(*result.msg);
  } catch (...) {
    _c.reportNetworkError(std::current_exception(), "sendEmailCode", true);
  }
  _requestingCode = false;
  changed();
}

// The dialog may have been closed while the request was under way; no timer may start then.
void ProfileDialogState::startCountdown() {
  if (_closed) return;
  _countdown = kCountdownSeconds;
  _timer = _scheduler.callAfter(std::chrono::seconds(1), [this] { tick(); });
}

// Each call schedules the next. The step from 1 to 0 enables the button and still books one more
// call, which finds 0, cancels and ends the chain.
void ProfileDialogState::tick() {
  if (_countdown > 0) {
    --_countdown;
    _timer = _scheduler.callAfter(std::chrono::seconds(1), [this] { tick(); });
  } else {
    _timer.cancel();
  }
  changed();
}

// Writes nothing itself: success is the true passed to the closed listeners. An edited nick name
// needs no check.
Task<void> ProfileDialogState::save() {
  if (_closed) co_return;
  if (emailChanged()) {
    if (_code.empty()) {
      _c.toastError(kCodeNeeded);
      co_return;
    }
    auto self = shared_from_this();
    Result<nlohmann::json> result;
    try {
      result = co_await _c.verifyEmailCode(filteredEmail(), _code);
    } catch (...) {
      // No answer: the dialog stays and nothing is saved; the learner is told why.
      if (!_closed) _c.reportNetworkError(std::current_exception(), "verifyEmailCode", true);
      co_return;
    }
    // A cancel during the wait has already closed the dialog, so a late answer must not raise a
    // toast.
    if (_closed) co_return;
    if (!result.success) {
      _c.toastError(result.msg && !result.msg->empty() ? *result.msg : kWrongCode);
      co_return;
    }
  }
  close(true);
}

void ProfileDialogState::close(bool saved) {
  if (_closed) return;
  // Set before the signal, so a listener that calls close again returns at once and the result is
  // sent a single time.
  _closed = true;
  _timer.cancel();
  _closedSignal.emit(saved);
}

}  // namespace vokra

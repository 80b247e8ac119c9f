#pragma once
// The e-mail code login ("/email_login"): a badge and the heading over a light gradient, and at the
// bottom the card with the address (and the picker of the addresses stored here), the code with its
// button, the login button, the way back and the agreement line. The state is EmailLoginPageState.

#include <gtkmm.h>

#include <memory>

#include "app/state/login/email_login_page_state.h"
#include "app/theme/dark_mode.h"
#include "engine/lifetime.h"

namespace vokra {

class AgreementLine;
class GeneralDialog;
class LookFollower;

class EmailLoginPage : public Gtk::Box {
 public:
  explicit EmailLoginPage(std::shared_ptr<EmailLoginPageState> state, DarkMode& holder = DarkMode::instance());
  ~EmailLoginPage() override;

  EmailLoginPageState& state() { return *_state; }

 private:
  void build();
  void update();
  void showEmailPicker();
  void loginPressed();

  std::shared_ptr<EmailLoginPageState> _state;
  DarkMode& _holder;
  Gtk::Entry* _email = nullptr;
  Gtk::Entry* _code = nullptr;
  Gtk::Button* _pickerButton = nullptr;
  Gtk::Button* _codeButton = nullptr;
  Gtk::Button* _loginButton = nullptr;
  AgreementLine* _agreement = nullptr;
  bool _updating = false;
  std::shared_ptr<GeneralDialog> _picker;
  std::unique_ptr<LookFollower> _look;
  engine::Subscription _stateSub, _focusSub;
  engine::Lifetime _lifetime;
};

}  // namespace vokra

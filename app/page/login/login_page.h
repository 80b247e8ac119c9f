#pragma once
// The login page ("/login"): the brand block, "邮箱登录" and "先去逛逛", and the agreement line. A
// double tap on the brand block opens the information dialog with the versions and the server-profile
// switch. The state is LoginPageState.

#include <gtkmm.h>

#include <memory>

#include "app/state/login/login_page_state.h"
#include "app/theme/dark_mode.h"
#include "engine/lifetime.h"

namespace vokra {

class AgreementLine;
class AppRouter;
class GeneralDialog;

class LoginPage : public Gtk::Box {
 public:
  // Two releases this close together are a double tap.
  static constexpr gint64 kDoubleTapUs = 400'000;

  explicit LoginPage(std::shared_ptr<LoginPageState> state, DarkMode& holder = DarkMode::instance());
  ~LoginPage() override;

  LoginPageState& state() { return *_state; }

 private:
  void update();
  void brandReleased();
  void openInfoDialog();
  void showInfoDialog(const AppInfo& info);

  std::shared_ptr<LoginPageState> _state;
  DarkMode& _holder;
  AgreementLine* _agreement = nullptr;
  Gtk::Button* _guestButton = nullptr;
  gint64 _lastBrandRelease = 0;
  bool _gatheringInfo = false;
  std::shared_ptr<GeneralDialog> _infoDialog;
  engine::Subscription _stateSub;
  engine::Lifetime _lifetime;
};

// The logo of the brand block, drawn in a circle; without the asset only the white disc shows.
Gtk::Widget& brandLogo(int size);

// Puts the builders of "/login" and "/email_login" into the screen registry.
void registerLoginPages(AppRouter& router);

}  // namespace vokra

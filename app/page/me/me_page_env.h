#pragma once
// What the Me page's views reach beyond their state: the router, the theme holder, the account
// actions, the guest check and the logout. The page fills the gaps with the app's own.

#include <functional>
#include <memory>

#include "engine/async/task.h"

namespace Gtk {
class Overlay;
}

namespace vokra {

class AppRouter;
class DarkMode;
class MeAccountActions;
class MePageState;

struct MePageEnv {
  AppRouter* router = nullptr;  // null: the app's router
  DarkMode* holder = nullptr;   // null: the app's theme holder
  std::shared_ptr<MeAccountActions> actions;  // null: the account dialogs over the page's state
  std::function<bool()> isGuest;              // null: the page state's
  std::function<Task<void>()> logout;         // null: the page state's logout
  Gtk::Overlay* dialogHost = nullptr;         // null: the installed dialog host
};

// The state's guest check, for views that may outlive the state (false once it is gone).
std::function<bool()> guestCheck(MePageState& state);

}  // namespace vokra

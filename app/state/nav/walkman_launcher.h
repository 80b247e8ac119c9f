#pragma once
// Opens the walkman from the bottom bar or the stash menu. Only a logged-in learner may; the walkman
// itself (which source to resume, its page) installs the opener that does the rest.

#include <functional>

namespace vokra {

class WalkmanLauncher {
 public:
  // Without a loaded user: the info toast "登录后才能使用随身听". Otherwise runs the installed opener;
  // without one nothing more happens. Reports no failure.
  static void open();
  static void installOpener(std::function<void()> opener);
};

}  // namespace vokra

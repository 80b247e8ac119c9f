#include "app/widget/game/after_click.h"

#include <glibmm/main.h>

namespace vokra {

std::function<void()> afterClick(std::weak_ptr<int> alive, std::function<void()> fn) {
  return [alive = std::move(alive), fn = std::move(fn)] {
    Glib::signal_idle().connect_once(
        [alive, fn] {
          if (!alive.expired()) fn();
        },
        Glib::PRIORITY_HIGH_IDLE);
  };
}

}  // namespace vokra

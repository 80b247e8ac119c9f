/*
 * Wraps a handler so that a click only queues it; the token is tested when the queued call runs.
 */
#include "app/widget/game/after_click.h"

#include "app/widget/before_next_frame.h"

namespace vokra {

std::function<void()> afterClick(engine::Lifetime::Token alive, std::function<void()> fn) {
  return [alive = std::move(alive), fn = std::move(fn)] {
    runBeforeNextFrame([alive, fn] {
      if (alive) fn();
    });
  };
}

}  // namespace vokra

/*
 * Wraps the work in a high-idle source whose callback returns false, so it runs once;
 * disconnecting the returned connection cancels it.
 */
#include "app/widget/before_next_frame.h"

#include <glibmm/main.h>

namespace vokra {

sigc::connection runBeforeNextFrame(sigc::slot<void()> work) {
  return Glib::signal_idle().connect(
      [work = std::move(work)]() mutable {
        work();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

}  // namespace vokra

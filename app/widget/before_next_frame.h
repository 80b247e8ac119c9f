#pragma once
// Work that must wait until the event being handled is over (it may rebuild or destroy the widget that is
// delivering it) and should then run ahead of the next layout and paint. A default-priority idle can wait
// indefinitely while a spinner or another animation keeps the frame clock busy on a slow machine.

#include <sigc++/connection.h>
#include <sigc++/functors/slot.h>

namespace vokra {

sigc::connection runBeforeNextFrame(sigc::slot<void()> work);

}  // namespace vokra

#pragma once
// Long work in slices with frames between: completes once the window of `widget` has drawn a frame (a
// spinner turned, a count moved on), or within 100 ms when none comes; on the next turn of the loop
// when the widget has no window yet.

#include <gtkmm/widget.h>

#include "engine/async/task.h"

namespace vokra {

Task<void> frameDrawn(Gtk::Widget& widget);

}  // namespace vokra

/*
 * Replaces the scrolled window's natural height with the child's at the width being measured.
 */
#include "app/widget/fit_scroller.h"

#include <algorithm>

namespace vokra {

FitScroller::FitScroller() {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  set_propagate_natural_height(true);
}

void FitScroller::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  Gtk::ScrolledWindow::get_preferred_height_for_width_vfunc(width, minimum, natural);
  const Gtk::Widget* child = get_child();
  if (!child || !child->get_visible()) return;
  int childMin = 0, childNat = 0;
  child->get_preferred_height_for_width(width, childMin, childNat);
  const int cap = get_max_content_height();
  // A negative cap means no limit, and the minimum wins over the cap: a child of 400 with a cap of
  // 300 and a minimum of 50 gives 300.
  natural = std::max(minimum, cap >= 0 ? std::min(childNat, cap) : childNat);
}

}  // namespace vokra

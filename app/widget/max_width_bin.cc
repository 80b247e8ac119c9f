/*
 * Keeps a single child in a horizontally centred column. Width requests are capped at `_max`, and
 * the child is measured and allocated at the same capped width.
 */
#include "app/widget/max_width_bin.h"

#include <algorithm>

namespace vokra {

MaxWidthBin::MaxWidthBin(int max) : _max(max) { set_has_window(false); }

void MaxWidthBin::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  if (auto* child = get_child()) child->get_preferred_width(minimum, natural);
  natural = std::min(natural, _max);
  // The cap can fall below the child's own minimum, and GTK expects minimum <= natural.
  minimum = std::min(minimum, natural);
}

void MaxWidthBin::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = 0;
  if (auto* child = get_child(); child && child->get_visible())
    child->get_preferred_height_for_width(std::min(width, _max), minimum, natural);
}

void MaxWidthBin::on_size_allocate(Gtk::Allocation& a) {
  set_allocation(a);
  auto* child = get_child();
  if (!child || !child->get_visible()) return;
  Gtk::Allocation c = a;
  c.set_width(std::min(a.get_width(), _max));
  // With 800 offered and a maximum of 480, x moves by 160.
  c.set_x(a.get_x() + (a.get_width() - c.get_width()) / 2);
  child->size_allocate(c);
}

}  // namespace vokra

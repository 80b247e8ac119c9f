/*
 * Lays tiles out in equal cells, row by row, as a container without a window of its own. The
 * height request and the allocation both ask adminGridLayout with the current tile count, so at
 * the same width the height asked for fits the rows placed. Adding a tile or removing a visible
 * one queues a new layout.
 */
#include "app/page/admin/admin_grid.h"

#include <algorithm>
#include <cmath>

namespace vokra {

AdminGrid::AdminGrid() : Glib::ObjectBase("VokraAdminGrid") {
  set_has_window(false);
  set_redraw_on_allocate(false);
}

void AdminGrid::append(Gtk::Widget& tile) { add(tile); }

Gtk::SizeRequestMode AdminGrid::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void AdminGrid::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 120;
  natural = 780;
}

void AdminGrid::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  // Rounded up, so a fractional height never cuts the last row.
  minimum = natural = static_cast<int>(std::ceil(adminGridLayout(width, static_cast<int>(_tiles.size())).height));
}

void AdminGrid::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // With no width given, the answer is the height at the natural width; keep this 780 equal to the
  // one above.
  get_preferred_height_for_width_vfunc(780, minimum, natural);
}

void AdminGrid::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void AdminGrid::on_size_allocate(Gtk::Allocation& a) {
  set_allocation(a);
  _layout = adminGridLayout(a.get_width(), static_cast<int>(_tiles.size()));
  // Sizes are rounded down and positions to the nearest pixel, so fractions don't make a tile eat
  // into the gap.
  const int w = static_cast<int>(std::floor(_layout.tileWidth));
  const int h = static_cast<int>(std::floor(_layout.tileHeight));
  for (size_t i = 0; i < _tiles.size(); ++i) {
    // With 4 columns, tile 6 lands in column 2 of row 1, both counted from 0.
    const int col = static_cast<int>(i) % _layout.columns;
    const int row = static_cast<int>(i) / _layout.columns;
    Gtk::Allocation c;
    // Without its own window, the grid places children in its parent window's coordinates, so its
    // own origin is added.
    c.set_x(a.get_x() + static_cast<int>(std::lround(_layout.left + kAdminGridMargin + col * (_layout.tileWidth + kAdminGridGap))));
    c.set_y(a.get_y() + static_cast<int>(std::lround(kAdminGridMargin + row * (_layout.tileHeight + kAdminGridGap))));
    c.set_width(w);
    c.set_height(h);
    int minH = 0, natH = 0;
    _tiles[i]->get_preferred_height_for_width(w, minH, natH);  // GTK asks for a measure before an allocation
    int minW = 0, natW = 0;
    _tiles[i]->get_preferred_width(minW, natW);
    _tiles[i]->size_allocate(c);
  }
}

void AdminGrid::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  const auto tiles = _tiles;  // a callback may remove the tile
  for (auto* t : tiles) callback(t->gobj(), data);
}

void AdminGrid::on_add(Gtk::Widget* child) {
  _tiles.push_back(child);
  child->set_parent(*this);
  queue_resize();
}

void AdminGrid::on_remove(Gtk::Widget* child) {
  auto it = std::find(_tiles.begin(), _tiles.end(), child);
  if (it == _tiles.end()) return;
  // Read before unparent, which drops the container's reference and may free the child.
  const bool visible = child->get_visible();
  child->unparent();
  _tiles.erase(it);
  if (visible) queue_resize();
}

GType AdminGrid::child_type_vfunc() const { return Gtk::Widget::get_type(); }

}  // namespace vokra

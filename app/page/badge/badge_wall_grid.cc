/*
 * Lays tiles out in equal columns whose number follows from the width. BadgeGridLayout::of() does
 * the arithmetic for both halves of GTK's layout pass, so the height asked for and the places
 * given agree. Tiles come in through on_add() hidden, and showOnly() decides which of them appear
 * and in what order. Measuring and allocating go by that order, while forall_vfunc() goes over the
 * whole set of children.
 */
#include "app/page/badge/badge_wall_grid.h"

#include <algorithm>
#include <cmath>

namespace vokra {

BadgeGridLayout BadgeGridLayout::of(int width, int count) {
  BadgeGridLayout l;
  // Rounding up keeps a tile at 200 or less: 400 wide gives 412 / 212, so 2 columns of 194; 900
  // gives 912 / 212, so 5 columns of 170.4. The minimum of two matters below 201.
  l.columns = std::max(kMinColumns, static_cast<int>(std::ceil((width + kGap) / (kMaxTileWidth + kGap))));
  // Narrower than the gaps, the share would be negative; it stops at 0.
  l.tileWidth = std::max(0.0, (width - kGap * (l.columns - 1)) / l.columns);
  l.tileHeight = l.tileWidth / kAspect;
  // Rounds up, so 5 tiles in 2 columns take 3 rows.
  const int rows = (count + l.columns - 1) / l.columns;
  l.height = rows > 0 ? rows * l.tileHeight + (rows - 1) * kGap : 0;
  return l;
}

BadgeWallGrid::BadgeWallGrid() : Glib::ObjectBase("VokraBadgeWallGrid") {
  set_name("e2e_badge_grid");
  // Without a window of its own the grid draws in its parent's, which is why on_size_allocate()
  // adds the allocation's x and y to each tile's place.
  set_has_window(false);
  set_redraw_on_allocate(false);
}

void BadgeWallGrid::append(Gtk::Widget& tile) { add(tile); }

void BadgeWallGrid::showOnly(const std::vector<Gtk::Widget*>& order) {
  _order.clear();
  // Pointers that are not children are dropped, so append a tile before naming it here.
  for (auto* t : order)
    if (std::find(_tiles.begin(), _tiles.end(), t) != _tiles.end()) _order.push_back(t);
  for (auto* t : _tiles) t->set_child_visible(std::find(_order.begin(), _order.end(), t) != _order.end());
  queue_resize();
}

Gtk::SizeRequestMode BadgeWallGrid::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void BadgeWallGrid::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 160;
  natural = 400;
}

void BadgeWallGrid::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(BadgeGridLayout::of(width, static_cast<int>(_order.size())).height));
}

void BadgeWallGrid::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // Uses the natural width reported above, so both answers describe the same layout.
  get_preferred_height_for_width_vfunc(400, minimum, natural);
}

void BadgeWallGrid::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void BadgeWallGrid::on_size_allocate(Gtk::Allocation& a) {
  set_allocation(a);
  const auto l = BadgeGridLayout::of(a.get_width(), static_cast<int>(_order.size()));
  const int w = static_cast<int>(std::floor(l.tileWidth));
  const int h = static_cast<int>(std::floor(l.tileHeight));
  for (std::size_t i = 0; i < _order.size(); ++i) {
    const int col = static_cast<int>(i) % l.columns;
    const int row = static_cast<int>(i) / l.columns;
    // Places are rounded from the exact product, so fractions don't add up from column to column.
    // At 401 wide a tile is 194.5: the second starts at 207 (206.5 rounded) and, 194 wide, ends
    // exactly at 401.
    Gtk::Allocation c(a.get_x() + static_cast<int>(std::lround(col * (l.tileWidth + BadgeGridLayout::kGap))),
                      a.get_y() + static_cast<int>(std::lround(row * (l.tileHeight + BadgeGridLayout::kGap))), w, h);
    int minH = 0, natH = 0;
    _order[i]->get_preferred_height_for_width(w, minH, natH);  // GTK asks for a measure before an allocation
    int minW = 0, natW = 0;
    _order[i]->get_preferred_width(minW, natW);
    _order[i]->size_allocate(c);
  }
}

void BadgeWallGrid::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  // Goes over the hidden tiles too, since GTK reaches a container's children through this call.
  const auto tiles = _tiles;  // a callback may remove the tile
  for (auto* t : tiles) callback(t->gobj(), data);
}

void BadgeWallGrid::on_add(Gtk::Widget* child) {
  _tiles.push_back(child);
  child->set_parent(*this);
  child->set_child_visible(false);
  queue_resize();
}

void BadgeWallGrid::on_remove(Gtk::Widget* child) {
  auto it = std::find(_tiles.begin(), _tiles.end(), child);
  if (it == _tiles.end()) return;
  // Unparenting gives up the grid's hold on the child, so from here the pointer is compared but
  // not followed. It must leave _order as well, or the next allocation would use it.
  child->unparent();
  _tiles.erase(it);
  std::erase(_order, child);
  queue_resize();
}

GType BadgeWallGrid::child_type_vfunc() const { return Gtk::Widget::get_type(); }

}  // namespace vokra

#pragma once
// The wall's grid: columns 12 apart, each tile 0.76 as wide as it is high. Two columns on a phone's
// width; a wider window takes more columns rather than stretching the tiles past the size a phone
// gives them (at most 200 wide, round the 68-pixel picture). The tiles stay its children; the order
// and which of them show change as the chips do, so a tile keeps its widgets from one filter to the
// next.

#include <gtkmm/container.h>

#include <vector>

namespace vokra {

struct BadgeGridLayout {
  static constexpr int kMinColumns = 2;
  static constexpr double kMaxTileWidth = 200;
  static constexpr double kGap = 12;
  static constexpr double kAspect = 0.76;  // tile width ÷ height

  int columns = kMinColumns;
  double tileWidth = 0, tileHeight = 0, height = 0;
  // The layout of `count` tiles over `width`.
  static BadgeGridLayout of(int width, int count);
};

class BadgeWallGrid : public Gtk::Container {
 public:
  BadgeWallGrid();
  void append(Gtk::Widget& tile);  // managed
  // Shows these tiles (children of the grid) in this order; the others are hidden.
  void showOnly(const std::vector<Gtk::Widget*>& order);
  const std::vector<Gtk::Widget*>& shown() const { return _order; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& a) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_add(Gtk::Widget* child) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override;

 private:
  std::vector<Gtk::Widget*> _tiles;
  std::vector<Gtk::Widget*> _order;
};

}  // namespace vokra

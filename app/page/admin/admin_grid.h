#pragma once
// The console's card grid: lays its children out by adminGridLayout for the width it is given, its
// height following from the width.

#include <gtkmm/container.h>

#include <vector>

#include "app/state/admin/admin_menu.h"

namespace vokra {

class AdminGrid : public Gtk::Container {
 public:
  AdminGrid();
  void append(Gtk::Widget& tile);  // managed
  const AdminGridLayout& layout() const { return _layout; }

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
  AdminGridLayout _layout;
};

}  // namespace vokra

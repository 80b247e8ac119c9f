#pragma once
// Centres its child and gives it at most `max` pixels of width: a phone-sized column on a wide window.

#include <gtkmm/bin.h>

namespace vokra {

class MaxWidthBin : public Gtk::Bin {
 public:
  explicit MaxWidthBin(int max);

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  // The child is measured at the width it will get, not at the wider one offered.
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  int _max;
};

}  // namespace vokra

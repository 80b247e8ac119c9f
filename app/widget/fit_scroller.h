#pragma once
// A vertically scrolling area as tall as its content at the width it is given, up to its maximum
// content height, and scrolling beyond. GTK's own natural-height propagation asks the content for its
// height without a width, which for wrapping text is the height at the narrowest width: far more
// than is drawn, or, for content that only knows its height for a width, far less.

#include <gtkmm/scrolledwindow.h>

namespace vokra {

class FitScroller : public Gtk::ScrolledWindow {
 public:
  FitScroller();

 protected:
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
};

}  // namespace vokra

#include "tests/support/ui/snapshot.h"

#include <gtkmm.h>

namespace vokra::test {

namespace {
Cairo::RefPtr<Cairo::ImageSurface> render(Gtk::Widget& widget) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, widget.get_allocated_width(),
                                             widget.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(widget.gobj(), cr->cobj());
  surface->flush();
  return surface;
}
}  // namespace

std::string saveSnapshot(Gtk::Widget& widget, const std::string& name) {
  const std::string path = std::string(VOKRA_BUNDLE_DIR) + "/../tests/" + name;
  render(widget)->write_to_png(path);
  return path;
}

unsigned pixelAt(Gtk::Widget& widget, int x, int y) {
  auto surface = render(widget);
  const unsigned char* row = surface->get_data() + y * surface->get_stride();
  const auto* px = reinterpret_cast<const uint32_t*>(row) + x;
  return *px & 0xFFFFFF;
}

}  // namespace vokra::test

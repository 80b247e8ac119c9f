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

std::string solidPng(int w, int h, unsigned rgba) {
  auto pix = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, w, h);
  pix->fill(rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pix->gobj(), &buffer, &size, "png", nullptr, nullptr);
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

}  // namespace vokra::test

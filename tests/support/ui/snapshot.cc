/*
 * Draws widgets into memory images, independent of what covers the window on the display, and
 * saves or compares them. Each public function that takes a widget goes through render(), so the
 * widget must already have its allocation. A comparison reads two images of the same pixel format,
 * which is why a saved PNG is redrawn before it is compared.
 */
#include "tests/support/ui/snapshot.h"

#include <gtkmm.h>

#include <cstdint>
#include <cstdlib>

namespace vokra::test {

namespace {
// The surface starts out transparent, so parts the widget does not paint stay 0. The flush must
// come before the callers read the bytes directly.
Cairo::RefPtr<Cairo::ImageSurface> render(Gtk::Widget& widget) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, widget.get_allocated_width(),
                                             widget.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(widget.gobj(), cr->cobj());
  surface->flush();
  return surface;
}
double differingShare(const Cairo::RefPtr<Cairo::ImageSurface>& a, const Cairo::RefPtr<Cairo::ImageSurface>& b) {
  // Unequal sizes end here because the loops index both images by the size of `a`.
  if (a->get_width() != b->get_width() || a->get_height() != b->get_height() || a->get_width() == 0) return 1;
  long differing = 0;
  for (int y = 0; y < a->get_height(); ++y) {
    // Rows are found by stride, which may be larger than width times four.
    const auto* ra = reinterpret_cast<const uint32_t*>(a->get_data() + y * a->get_stride());
    const auto* rb = reinterpret_cast<const uint32_t*>(b->get_data() + y * b->get_stride());
    for (int x = 0; x < a->get_width(); ++x) {
      for (int shift : {0, 8, 16, 24}) {
        // Channels 0x20 and 0x40 differ by 32 and pass; 0x20 and 0x50 differ by 48 and count. The
        // break counts a pixel once however many of its channels differ, alpha included.
        if (std::abs(static_cast<int>((ra[x] >> shift) & 0xFF) - static_cast<int>((rb[x] >> shift) & 0xFF)) > 40) {
          ++differing;
          break;
        }
      }
    }
  }
  return static_cast<double>(differing) / (static_cast<double>(a->get_width()) * a->get_height());
}
}  // namespace

double differingPixelShare(Gtk::Widget& a, Gtk::Widget& b) { return differingShare(render(a), render(b)); }

double differingPixelShare(Gtk::Widget& widget, const std::string& savedPath) {
  auto saved = Cairo::ImageSurface::create_from_png(savedPath);
  auto drawn = render(widget);
  // The saved picture in the drawing's own format, for a byte-wise comparison.
  auto same = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, saved->get_width(), saved->get_height());
  auto cr = Cairo::Context::create(same);
  cr->set_source(saved, 0, 0);
  cr->paint();
  same->flush();
  return differingShare(drawn, same);
}

std::string saveSnapshot(Gtk::Widget& widget, const std::string& name) {
  // The directory must exist, as it is not made here. A second snapshot of the same name replaces
  // the first.
  const std::string path = std::string(VOKRA_BUNDLE_DIR) + "/../tests/" + name;
  render(widget)->write_to_png(path);
  return path;
}

// `x` and `y` must lie inside the allocation. Each call draws the whole widget again.
unsigned pixelAt(Gtk::Widget& widget, int x, int y) {
  auto surface = render(widget);
  const unsigned char* row = surface->get_data() + y * surface->get_stride();
  const auto* px = reinterpret_cast<const uint32_t*>(row) + x;
  // Drops the alpha byte: 0xFF3366CC gives 0x3366CC.
  return *px & 0xFFFFFF;
}

std::string solidPng(int w, int h, unsigned rgba) {
  auto pix = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, w, h);
  pix->fill(rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pix->gobj(), &buffer, &size, "png", nullptr, nullptr);
  // Built with the size, because PNG data contains zero bytes; the copy lets the library's buffer
  // be freed.
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

}  // namespace vokra::test

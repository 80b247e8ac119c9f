/*
 * Draws a widget into a fresh in-memory ARGB32 surface and reads the pixels back as 32-bit words,
 * alpha in the top byte. Both queries redraw the widget on each call, so neither depends on an
 * earlier one.
 */
#include "tests/support/ui/ink.h"

#include <gtkmm.h>

#include <cstdint>
#include <cstdlib>

namespace vokra::test {

namespace {

Cairo::RefPtr<Cairo::ImageSurface> inkDrawing(Gtk::Widget& widget) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, widget.get_allocated_width()),
                                             std::max(1, widget.get_allocated_height()));
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(widget.gobj(), cr->cobj());
  // Pending drawing has to reach the memory before the callers read it directly through get_data.
  surface->flush();
  return surface;
}

}  // namespace

int inkPixelsNear(Gtk::Widget& widget, unsigned rgb, int tolerance) {
  auto surface = inkDrawing(widget);
  int count = 0;
  for (int y = 0; y < surface->get_height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(surface->get_data() + y * surface->get_stride());
    for (int x = 0; x < surface->get_width(); ++x) {
      const uint32_t px = row[x];
      const int alpha = static_cast<int>(px >> 24);
      // Also keeps a zero alpha away from the division below.
      if (alpha < 200) continue;
      bool near = true;
      // The shifts pick blue, green and red alike in the pixel and in `rgb`. A stored 102 at alpha
      // 204 compares as 102 * 255 / 204 = 127.
      for (int shift : {0, 8, 16}) {
        // Premultiplied: undo the alpha before comparing.
        const int channel = static_cast<int>(((px >> shift) & 0xFF) * 255 / alpha);
        if (std::abs(channel - static_cast<int>((rgb >> shift) & 0xFF)) > tolerance) near = false;
      }
      if (near) ++count;
    }
  }
  return count;
}

int inkAlphaAt(Gtk::Widget& widget, int x, int y) {
  auto surface = inkDrawing(widget);
  // A point outside the surface reads as 0, just like an unpainted one.
  if (x < 0 || y < 0 || x >= surface->get_width() || y >= surface->get_height()) return 0;
  const auto* row = reinterpret_cast<const uint32_t*>(surface->get_data() + y * surface->get_stride());
  return static_cast<int>(row[x] >> 24);
}

}  // namespace vokra::test

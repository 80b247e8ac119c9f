/*
 * Copies a 32-bit cairo image pixel by pixel into a 24-bit gdk-pixbuf, which then encodes the
 * JPEG.
 */
#include "jpeg_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>

bool saveJpeg(cairo_surface_t* surface, const std::string& path) {
  // Pending drawing must reach memory before the pixels are read.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* src = cairo_image_surface_get_data(surface);
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  unsigned char* dst = gdk_pixbuf_get_pixels(pb);
  const int dstStride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Cairo keeps a pixel as one native-endian word, so the shifts work on either byte order:
      // 0xFF8000 becomes 255, 128, 0.
      const auto px = *reinterpret_cast<const std::uint32_t*>(src + y * stride + x * 4);  // opaque RGB24
      unsigned char* d = dst + y * dstStride + x * 3;
      d[0] = (px >> 16) & 0xFF;
      d[1] = (px >> 8) & 0xFF;
      d[2] = px & 0xFF;
    }
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(pb, path.c_str(), "jpeg", &error, "quality", "85", nullptr);
  if (!ok) std::fprintf(stderr, "%s: %s\n", path.c_str(), error ? error->message : "?");
  if (error) g_error_free(error);
  g_object_unref(pb);
  return ok;
}

/*
 * Decodes image bytes with gdk-pixbuf, turns the picture upright, shrinks it when its longer side
 * is over the limit and encodes it as PNG. A failure to decode, scale or encode ends in an
 * AdviceImageError.
 */
#include "app/widget/advice/image_shrink_gtk.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/services/advice/advice_images.h"
#include "engine/gobject_ptr.h"

namespace vokra {

std::string shrinkImageToPng(const std::string& bytes, int maxSide) {
  engine::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // The loader must be closed before its release, even after a failed write. In that case error is
  // already set and must not be filled twice, so null is passed.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  if (error) g_error_free(error);
  // The frame belongs to the loader, so it is not released here.
  GdkPixbuf* frame = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!frame) throw AdviceImageError(AdviceImages::kShrinkFailed);
  engine::GObjectPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(frame));
  const int w = gdk_pixbuf_get_width(upright.get());
  const int h = gdk_pixbuf_get_height(upright.get());
  const int longer = std::max(w, h);
  engine::GObjectPtr<GdkPixbuf> scaled;
  if (longer > maxSide) {
    // With maxSide 1000, 4000 × 3000 gives factor 0.25 and 1000 × 750. For 5000 × 1 the height
    // rounds to 0 and is raised to 1.
    const double factor = static_cast<double>(maxSide) / longer;
    const int sw = std::max(1, static_cast<int>(std::lround(w * factor)));
    const int sh = std::max(1, static_cast<int>(std::lround(h * factor)));
    // Bilinear in gdk-pixbuf averages the source area when shrinking; hyper costs seconds per photo.
    scaled.reset(gdk_pixbuf_scale_simple(upright.get(), sw, sh, GDK_INTERP_BILINEAR));
  } else {
    // An extra reference, because upright and scaled each release one.
    scaled.reset(GDK_PIXBUF(g_object_ref(upright.get())));
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!scaled || !gdk_pixbuf_save_to_buffer(scaled.get(), &buffer, &size, "png", nullptr, nullptr) || size == 0) {
    g_free(buffer);
    throw AdviceImageError(AdviceImages::kShrinkFailed);
  }
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

}  // namespace vokra

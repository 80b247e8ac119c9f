/*
 * Decodes the bytes in memory with a gdk-pixbuf loader, turns the frame upright, scales it and
 * encodes it as PNG. A failing step throws std::runtime_error, with the library's message where
 * there is one.
 */
#include "app/page/me/avatar_codec_gtk.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <stdexcept>

#include "app/state/me/me_account_actions.h"
#include "engine/gobject_ptr.h"

namespace vokra {

std::string encodeAvatarPng(const std::string& bytes) {
  engine::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // A loader must be closed before it is released, even after a failed write. In that case close()
  // gets no error slot, since `error` is already set and must not be overwritten.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  std::string reason = error ? error->message : "无法识别的图片";
  if (error) g_error_free(error);
  GdkPixbuf* frame = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!frame) throw std::runtime_error(reason);
  // The size is measured after turning: a 4000x3000 photo marked for a quarter turn counts as
  // 3000x4000.
  engine::GObjectPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(frame));
  const auto [w, h] =
      MeAccountActions::avatarSize(gdk_pixbuf_get_width(upright.get()), gdk_pixbuf_get_height(upright.get()));
  // Bilinear in gdk-pixbuf averages the whole source area when shrinking; hyper costs seconds on a photo.
  engine::GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(upright.get(), w, h, GDK_INTERP_BILINEAR));
  if (!scaled) throw std::runtime_error("图片缩放失败");
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* saveError = nullptr;
  if (!gdk_pixbuf_save_to_buffer(scaled.get(), &buffer, &size, "png", &saveError, nullptr)) {
    std::string why = saveError ? saveError->message : "PNG 编码失败";
    if (saveError) g_error_free(saveError);
    g_free(buffer);
    throw std::runtime_error(why);
  }
  // PNG data contains zero bytes, so the length is passed explicitly.
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

}  // namespace vokra

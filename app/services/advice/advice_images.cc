#include "app/services/advice/advice_images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>

#include "app/api/api.h"
#include "app/api/endpoints/upload_endpoints.h"
#include "app/global.h"
#include "app/util/files.h"
#include "engine/async/runtime.h"
#include "engine/channel.h"
#include "engine/plugins/plugins.h"

namespace vokra {

namespace {

template <typename T>
struct GObjectUnref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref<T>>;

const char* kCompressFailed = "图片压缩失败，请换一张截图";

}  // namespace

Task<std::optional<PickedImage>> DesktopImagePicker::takePhoto() {
  Global::logger().w("此设备没有可用的相机，未拍照");
  co_return std::nullopt;
}

Task<std::vector<PickedImage>> DesktopImagePicker::pickImages(std::size_t maxCount) {
  const nlohmann::json args = {
      {"multiple", true},
      {"title", "选择截图"},
      {"acceptedTypeGroups",
       nlohmann::json::array({{{"label", "图片"},
                               {"extensions", {"png", "jpg", "jpeg", "gif", "webp", "bmp"}},
                               {"mimeTypes", {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"}}}})}};
  const auto answer =
      co_await engine::MethodChannel(engine::plugins::kFileSelectorChannel).invokeMethod("openFile", args);
  std::vector<std::string> paths;
  if (answer.is_array())
    for (const auto& p : answer)
      if (p.is_string() && paths.size() < maxCount) paths.push_back(p.get<std::string>());
  co_return co_await engine::runInBackground([paths] {
    std::vector<PickedImage> images;
    for (const auto& path : paths)
      images.push_back({files::readRegularFile(path, kMaxFileBytes), path.substr(path.rfind('/') + 1)});
    return images;
  });
}

AdviceImages::Collaborators AdviceImages::appCollaborators() {
  Collaborators c;
  c.picker = std::make_shared<DesktopImagePicker>();
  c.upload = [](const AdviceImageAttachment& image, const std::string& userId) -> Task<Result<std::string>> {
    MultipartBody form;
    form.parts.push_back({"file", image.bytes, std::nullopt, image.fileName, "image/png"});
    form.parts.push_back({"userId", userId, std::nullopt, std::nullopt, std::nullopt});
    const auto client = Api::client();
    co_return co_await UploadEndpoints(*client).uploadImg(std::move(form), kMaxSide, std::string("advice"));
  };
  return c;
}

std::string AdviceImages::compress(const std::string& bytes) {
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  if (error) g_error_free(error);
  GdkPixbuf* frame = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!frame) throw AdviceImageError(kCompressFailed);
  GPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(frame));
  const int w = gdk_pixbuf_get_width(upright.get());
  const int h = gdk_pixbuf_get_height(upright.get());
  const int longer = std::max(w, h);
  GPtr<GdkPixbuf> scaled;
  if (longer > kMaxSide) {
    const double factor = static_cast<double>(kMaxSide) / longer;
    const int sw = std::max(1, static_cast<int>(std::lround(w * factor)));
    const int sh = std::max(1, static_cast<int>(std::lround(h * factor)));
    // Bilinear in gdk-pixbuf averages the source area when shrinking; hyper costs seconds per photo.
    scaled.reset(gdk_pixbuf_scale_simple(upright.get(), sw, sh, GDK_INTERP_BILINEAR));
  } else {
    scaled.reset(GDK_PIXBUF(g_object_ref(upright.get())));
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!scaled || !gdk_pixbuf_save_to_buffer(scaled.get(), &buffer, &size, "png", nullptr, nullptr) || size == 0) {
    g_free(buffer);
    throw AdviceImageError(kCompressFailed);
  }
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

Task<std::vector<AdviceImageAttachment>> AdviceImages::pickAndUpload(std::size_t existing, AdviceImageSource source,
                                                                     std::string userId, Collaborators c) {
  if (existing >= kMaxImages) throw AdviceImageError("最多只能发 3 张截图");
  const std::size_t room = kMaxImages - existing;
  std::vector<PickedImage> picked;
  if (source == AdviceImageSource::camera) {
    if (auto photo = co_await c.picker->takePhoto()) picked.push_back(std::move(*photo));
  } else {
    picked = co_await c.picker->pickImages(room);
    if (picked.size() > room) picked.resize(room);
  }
  std::vector<AdviceImageAttachment> attachments;
  if (picked.empty()) co_return attachments;
  attachments = co_await engine::runInBackground([picked = std::move(picked)] {
    std::vector<AdviceImageAttachment> shrunk;
    for (const auto& image : picked) shrunk.push_back({compress(image.bytes), image.fileName, std::nullopt});
    return shrunk;
  });
  for (auto& attachment : attachments) {
    if (attachment.bytes.size() > kMaxBytes)
      throw AdviceImageError("图片「" + attachment.fileName + "」压缩后仍然超过 1MB，请换一张");
    const auto result = co_await c.upload(attachment, userId);
    if (!result.success || !result.data)
      throw AdviceImageError(result.msg && !result.msg->empty() ? *result.msg : "图片上传失败");
    attachment.uploadedName = *result.data;
  }
  co_return attachments;
}

}  // namespace vokra

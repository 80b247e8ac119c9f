/*
 * Picks screenshots, shrinks them to PNG off the main loop and uploads them in turn, so that each
 * returned attachment carries the name the server gave it. pickAndUpload drives this through its
 * collaborators: the picker yields raw bytes, the shrinker replaces them and the uploader sends
 * the result. appCollaborators copies the process-wide shrinker, so installShrinker has to run
 * before it. An error ends the call without a list, even when earlier images were already
 * uploaded.
 */
#include "app/services/advice/advice_images.h"

#include "app/api/api.h"
#include "app/api/endpoints/feedback_endpoints.h"
#include "app/global.h"
#include "app/util/files.h"
#include "engine/async/runtime.h"
#include "engine/channel.h"
#include "engine/plugins/plugins.h"

namespace vokra {

namespace {

// Built on first use, so installing does not depend on static initialisation order; it stays empty
// until installShrinker fills it.
AdviceImages::Shrinker& installedShrinker() {
  static AdviceImages::Shrinker shrink;
  return shrink;
}

}  // namespace

Task<std::optional<PickedImage>> DesktopImagePicker::takePhoto() {
  Global::logger().w("此设备没有可用的相机，未拍照");
  co_return std::nullopt;
}

Task<std::vector<PickedImageFile>> pickImageFiles(std::size_t maxCount) {
  const nlohmann::json args = {
      {"multiple", true},
      {"title", "选择截图"},
      {"acceptedTypeGroups",
       nlohmann::json::array({{{"label", "图片"},
                               {"extensions", {"png", "jpg", "jpeg", "gif", "webp", "bmp"}},
                               {"mimeTypes", {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"}}}})}};
  const auto answer =
      co_await engine::MethodChannel(engine::plugins::kFileSelectorChannel).invokeMethod("openFile", args);
  // The request carries no limit, so maxCount is applied here: with 2 and five chosen paths, the
  // first two stay. An answer that is no array leaves the list empty.
  std::vector<std::string> paths;
  if (answer.is_array())
    for (const auto& p : answer)
      if (p.is_string() && paths.size() < maxCount) paths.push_back(p.get<std::string>());
  co_return co_await engine::runInBackground([paths] {
    std::vector<PickedImageFile> files;
    for (const auto& path : paths) files.push_back({path, files::readRegularFile(path, kMaxPickedFileBytes)});
    return files;
  });
}

Task<std::vector<PickedImage>> DesktopImagePicker::pickImages(std::size_t maxCount) {
  std::vector<PickedImage> images;
  // The name is what follows the last slash: "/tmp/shot.png" gives "shot.png". Without a slash,
  // npos + 1 wraps to 0 and the whole path is kept.
  for (auto& file : co_await pickImageFiles(maxCount))
    images.push_back({std::move(file.bytes), file.path.substr(file.path.rfind('/') + 1)});
  co_return images;
}

AdviceImages::Collaborators AdviceImages::appCollaborators() {
  Collaborators c;
  c.picker = std::make_shared<DesktopImagePicker>();
  // The lambda captures nothing, and its reference parameters stay valid because pickAndUpload
  // awaits the call. The type is PNG whatever the extension of the picked name, since the bytes
  // come from the shrinker.
  c.upload = [](const AdviceImageAttachment& image, const std::string& userId) -> Task<Result<std::string>> {
    MultipartBody form;
    form.parts.push_back({"file", image.bytes, std::nullopt, image.fileName, "image/png"});
    form.parts.push_back({"userId", userId, std::nullopt, std::nullopt, std::nullopt});
    const auto client = Api::client();
    co_return co_await FeedbackEndpoints(*client).uploadImg(std::move(form), kMaxSide, std::string("advice"));
  };
  c.shrink = installedShrinker();
  return c;
}

void AdviceImages::installShrinker(Shrinker shrink) { installedShrinker() = std::move(shrink); }

Task<std::vector<AdviceImageAttachment>> AdviceImages::pickAndUpload(std::size_t existing, AdviceImageSource source,
                                                                     std::string userId, Collaborators c) {
  // Must precede the subtraction, which is unsigned and would wrap for 4 existing images; with 1
  // existing, room is 2.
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
  if (!c.shrink) throw AdviceImageError(kShrinkFailed);  // no image codec in this process
  attachments = co_await engine::runInBackground([picked = std::move(picked), shrink = c.shrink] {
    std::vector<AdviceImageAttachment> shrunk;
    for (const auto& image : picked) shrunk.push_back({shrink(image.bytes, kMaxSide), image.fileName, std::nullopt});
    return shrunk;
  });
  for (auto& attachment : attachments) {
    // Measured after shrinking: exactly 1048576 bytes still passes.
    if (attachment.bytes.size() > kMaxBytes)
      throw AdviceImageError("图片「" + attachment.fileName + "」压缩后仍然超过 1MB，请换一张");
    const auto result = co_await c.upload(attachment, userId);
    // Success without a name counts as a failure too, because uploadedName is what the caller
    // sends on.
    if (!result.success || !result.data)
      throw AdviceImageError(result.msg && !result.msg->empty() ? *result.msg : "图片上传失败");
    attachment.uploadedName = *result.data;
  }
  co_return attachments;
}

}  // namespace vokra

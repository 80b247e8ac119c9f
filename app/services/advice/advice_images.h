#pragma once
// Screenshots attached to a support-desk message: picked from the camera or the gallery, shrunk to at
// most 1080 pixels on the longer side as PNG, and uploaded one by one; the caller sends the names the
// server gave them with its message.

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "engine/async/task.h"

namespace vokra {

enum class AdviceImageSource { camera, gallery };

struct AdviceImageAttachment {
  std::string bytes;     // the shrunk image, PNG
  std::string fileName;  // the picked file's name
  std::optional<std::string> uploadedName;
};

struct PickedImage {
  std::string bytes;
  std::string fileName;
};

// A failure the learner is told as it stands.
class AdviceImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AdviceImagePicker {
 public:
  virtual ~AdviceImagePicker() = default;
  // One photo, or none.
  virtual Task<std::optional<PickedImage>> takePhoto() = 0;
  // Up to `maxCount` images (surplus dropped by the caller too), or none.
  virtual Task<std::vector<PickedImage>> pickImages(std::size_t maxCount) = 0;
};

struct PickedImageFile {
  std::string path;
  std::string bytes;  // the file whole, unscaled
};

inline constexpr std::size_t kMaxPickedFileBytes = 64u << 20;

// Image files chosen in the desktop's file selector, at most `maxCount`, each read off the main loop.
Task<std::vector<PickedImageFile>> pickImageFiles(std::size_t maxCount = std::numeric_limits<std::size_t>::max());

// The desktop has no camera to ask; the gallery is the file selector.
class DesktopImagePicker : public AdviceImagePicker {
 public:
  Task<std::optional<PickedImage>> takePhoto() override;
  Task<std::vector<PickedImage>> pickImages(std::size_t maxCount) override;
};

class AdviceImages {
 public:
  static constexpr std::size_t kMaxImages = 3;
  static constexpr std::size_t kMaxBytes = 1048576;
  static constexpr int kMaxSide = 1080;

  using Uploader = std::function<Task<Result<std::string>>(const AdviceImageAttachment&, const std::string& userId)>;
  // PNG of the image's first frame, its longer side at most `maxSide`; throws AdviceImageError
  // (blocking; run off the main loop).
  using Shrinker = std::function<std::string(const std::string& bytes, int maxSide)>;
  struct Collaborators {
    std::shared_ptr<AdviceImagePicker> picker;
    Uploader upload;
    Shrinker shrink;
  };
  // The image codec lives with the toolkit; the UI installs it at start-up.
  static void installShrinker(Shrinker shrink);
  // The desktop picker, "/uploadImg.do" with size 1080 and dir "advice", and the installed shrinker.
  static Collaborators appCollaborators();

  // New attachments, each uploaded; fails with AdviceImageError. Nothing picked: an empty list.
  static Task<std::vector<AdviceImageAttachment>> pickAndUpload(std::size_t existing, AdviceImageSource source,
                                                                std::string userId, Collaborators c = appCollaborators());
  static constexpr const char* kShrinkFailed = "图片压缩失败，请换一张截图";
};

}  // namespace vokra

#pragma once
// The advice screenshots' image codec, on gdk-pixbuf.

#include <string>

namespace vokra {

// PNG of the image's first frame, upright, its longer side at most `maxSide`; throws AdviceImageError
// when the bytes are no image. Blocking.
std::string shrinkImageToPng(const std::string& bytes, int maxSide);

}  // namespace vokra

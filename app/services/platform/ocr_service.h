#pragma once
// Text recognition in a photo and handwriting recognition of pen strokes, answered by the host
// platform on the channel "vokra/ocr". Nothing answers on the desktop: every call fails with the
// channel's missing-implementation error, which callers treat as no result.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

struct StrokePoint {
  double x = 0, y = 0;  // relative to the writing area
  std::int64_t t = 0;   // time
};
using Stroke = std::vector<StrokePoint>;

class OcrService {
 public:
  static constexpr const char* kChannel = "vokra/ocr";

  // A platform error fails as "OCR识别失败: <message>"; other failures pass on unchanged.
  static Task<std::string> recognizeText(std::string imagePath);
  // A platform error fails as "手写识别失败: <message>"; other failures pass on unchanged.
  static Task<std::string> recognizeHandwriting(std::vector<Stroke> strokes, std::string language,
                                                std::string preContext, std::optional<double> writingAreaWidth,
                                                std::optional<double> writingAreaHeight);
  // A platform error is only logged.
  static Task<void> prepareModel(std::string language = "en-US");
};

}  // namespace vokra

#pragma once
// The handwriting recognizer behind the board: takes the strokes of one request and answers once with a
// text or an error. The app's recognizer asks the platform (OcrService); tests answer by hand.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/platform/ocr_service.h"

namespace vokra {

struct HandwritingRequest {
  std::vector<Stroke> strokes;  // points relative to the request's origin
  std::string language;
  std::string preContext;
  std::optional<double> writingAreaWidth;
  std::optional<double> writingAreaHeight;
};

struct HandwritingOutcome {
  std::optional<std::string> text;  // none: failed
  std::string error;                // why it failed
};

class HandwritingRecognizer {
 public:
  using Done = std::function<void(HandwritingOutcome)>;
  virtual ~HandwritingRecognizer() = default;
  // Started without waiting; its outcome does not concern the board.
  virtual void prepareModel(const std::string& language) = 0;
  // Calls `done` at most once, on the main loop (it may never answer).
  virtual void recognize(HandwritingRequest request, Done done) = 0;

  // The platform's recognizer over OcrService. On this desktop nothing answers the channel, so every
  // request fails.
  static HandwritingRecognizer& platform();
};

}  // namespace vokra

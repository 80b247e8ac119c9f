/*
 * Adapts the coroutine calls of OcrService to the callback interface the board uses. Each request
 * runs as a task of its own, with no time limit or cancelling here.
 */
#include "app/state/handwriting/handwriting_recognizer.h"

#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

class PlatformRecognizer final : public HandwritingRecognizer {
 public:
  void prepareModel(const std::string& language) override {
    // OcrService logs a platform error itself; a missing platform side comes back here.
    engine::startTask(OcrService::prepareModel(language), [](std::exception_ptr e) {
      if (e) appLogger().d("准备手写识别模型失败: " + engine::describeError(e));
    });
  }

  void recognize(HandwritingRequest r, Done done) override {
    auto text = std::make_shared<std::string>();
    // Captures nothing, because the closure is gone when recognize() returns, while parameters
    // live on in the coroutine's frame.
    auto run = [](HandwritingRequest r, std::shared_ptr<std::string> out) -> Task<void> {
      *out = co_await OcrService::recognizeHandwriting(std::move(r.strokes), std::move(r.language),
                                                       std::move(r.preContext), r.writingAreaWidth,
                                                       r.writingAreaHeight);
    };
    engine::startTask(run(std::move(r), text), [text, done = std::move(done)](std::exception_ptr e) {
      if (e) {
        // A missing text marks failure, so an empty result still counts as an answer.
        done({std::nullopt, engine::describeError(e)});
      } else {
        done({*text, {}});
      }
    });
  }
};

}  // namespace

HandwritingRecognizer& HandwritingRecognizer::platform() {
  // Built on the first call and kept until the program ends, so callers can hold the reference.
  static PlatformRecognizer recognizer;
  return recognizer;
}

}  // namespace vokra

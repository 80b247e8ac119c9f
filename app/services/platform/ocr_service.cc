/*
 * Sends photo paths and pen strokes to the platform's recognizer over a method channel and returns
 * the recognised text. Both recognition calls build their JSON arguments and share one helper,
 * which awaits the answer and rewords platform errors. Preparing a model goes to the channel
 * directly, because its platform errors are logged instead of thrown.
 */
#include "app/services/platform/ocr_service.h"

#include <stdexcept>

#include "app/global.h"
#include "engine/channel.h"

namespace vokra {

namespace {

using Json = nlohmann::json;

// The recognised text; an absent answer is the empty text. A platform error becomes `prefix` and its
// message.
Task<std::string> recognize(std::string method, Json args, std::string prefix) {
  // Holds the platform's message until the handler has ended; the reworded error is then thrown
  // outside it. Other exception types are not caught and reach the caller as they are.
  std::optional<std::string> platformMessage;
  Json answer;
  try {
    answer = co_await engine::MethodChannel(OcrService::kChannel).invokeMethod(std::move(method), std::move(args));
  } catch (const engine::PlatformException& e) {
    platformMessage = e.message();
  }
  if (platformMessage) throw std::runtime_error(prefix + *platformMessage);
  co_return answer.is_string() ? answer.get<std::string>() : std::string();
}

// Keeps the key in the arguments with a JSON null when no size is given.
Json orNull(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Task<std::string> OcrService::recognizeText(std::string imagePath) {
  // The nested braces form a JSON object, since the inner pair begins with a string key.
  return recognize("recognizeText", {{"imagePath", std::move(imagePath)}}, "OCR识别失败: ");
}

Task<std::string> OcrService::recognizeHandwriting(std::vector<Stroke> strokes, std::string language,
                                                   std::string preContext, std::optional<double> writingAreaWidth,
                                                   std::optional<double> writingAreaHeight) {
  // Starts as an explicit array so that no strokes are sent as [] and not as null. An empty stroke
  // likewise stays as an empty inner array, keeping the stroke count.
  Json list = Json::array();
  for (const auto& stroke : strokes) {
    Json points = Json::array();
    for (const auto& p : stroke) points.push_back({{"x", p.x}, {"y", p.y}, {"t", p.t}});
    list.push_back(std::move(points));
  }
  return recognize("recognizeHandwriting",
                   {{"strokes", std::move(list)},
                    {"language", std::move(language)},
                    {"writingAreaWidth", orNull(writingAreaWidth)},
                    {"writingAreaHeight", orNull(writingAreaHeight)},
                    {"preContext", std::move(preContext)}},
                   "手写识别失败: ");
}

Task<void> OcrService::prepareModel(std::string language) {
  std::optional<std::string> platformMessage;
  try {
    co_await engine::MethodChannel(kChannel).invokeMethod("prepareModel", {{"language", std::move(language)}});
  } catch (const engine::PlatformException& e) {
    platformMessage = e.message();
  }
  // The task still completes normally here, so a caller cannot tell from it that the model is
  // unprepared.
  if (platformMessage) Global::logger().d("准备手写识别模型失败: " + *platformMessage);
}

}  // namespace vokra

/*
 * Turns the study screen's opening arguments into JSON text and back; the text functions only wrap
 * toMap and fromMap.
 */
#include "app/state/kivo/models/kivo_page_args.h"
#include "app/util/bounded_json.h"

#include <stdexcept>

namespace vokra {

nlohmann::json KivoPageArgs::toMap() const {
  // The key is written even without a page, as null, which fromMap reads back as none.
  return {{"fromPage", fromPage ? nlohmann::json(*fromPage) : nlohmann::json(nullptr)}};
}

std::string KivoPageArgs::toJson() const { return toMap().dump(); }

KivoPageArgs KivoPageArgs::fromMap(const nlohmann::json& map) {
  if (!map.is_object()) throw std::invalid_argument("KivoPageArgs: not an object: " + map.dump());
  const auto it = map.find("fromPage");
  if (it == map.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::invalid_argument("KivoPageArgs.fromPage: not text: " + it->dump());
  return {it->get<std::string>()};
}

KivoPageArgs KivoPageArgs::fromJson(const std::string& text) { return fromMap(boundedJson::parse(text)); }

}  // namespace vokra

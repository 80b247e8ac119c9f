/*
 * Turns one import reply into its JSON map, letting the type choose the keys, so fields of the
 * other types are left out.
 */
#include "app/services/dict_import/dict_import_message.h"

namespace vokra {

nlohmann::json DictImportMessage::toJson() const {
  auto optionalText = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
  switch (type) {
    case Type::phase: return {{"type", "phase"}, {"value", phase}};
    case Type::progress: return {{"type", "progress"}, {"value", progress}};
    case Type::done: return {{"type", "done"}};
    // Leaves to the final return, which gives every path a value.
    case Type::error: break;
  }
  return {{"type", "error"}, {"message", message}, {"error", optionalText(error)}, {"stack", optionalText(stack)}};
}

}  // namespace vokra

#pragma once
// The replies of one dictionary import, from the worker to the caller. One import sends, in order:
// phase "parse", phase "db_open", phase "import", progress 0.0, one progress per write step that ran,
// progress 1.0, done. An error may replace any tail of that; nothing follows "done" or "error".

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vokra {

struct DictImportMessage {
  enum class Type { phase, progress, done, error };

  Type type = Type::done;
  std::string phase;                 // phase: "parse", "db_open" or "import"
  double progress = 0;               // progress: 0.0 to 1.0, never decreasing within one import
  std::string message;               // error: fit for the learner
  std::optional<std::string> error;  // error: the failure's text, for failures other than the named ones
  std::optional<std::string> stack;

  static DictImportMessage ofPhase(std::string value) { return {Type::phase, std::move(value)}; }
  static DictImportMessage ofProgress(double value) { return {Type::progress, {}, value}; }
  static DictImportMessage done() { return {}; }
  static DictImportMessage ofError(std::string message, std::optional<std::string> error = std::nullopt,
                                   std::optional<std::string> stack = std::nullopt) {
    return {Type::error, {}, 0, std::move(message), std::move(error), std::move(stack)};
  }

  bool ends() const { return type == Type::done || type == Type::error; }
  // The map form: {"type": "phase", "value": …}, {"type": "progress", "value": …}, {"type": "done"},
  // {"type": "error", "message": …, "error": … or null, "stack": … or null}.
  nlohmann::json toJson() const;
  bool operator==(const DictImportMessage&) const = default;
};

}  // namespace vokra

#pragma once
// How the study screen was opened. The opening page writes it as JSON under kPrefKey before it
// navigates to "/kivo"; the session reads it once at its start and removes it at its end.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vokra {

struct KivoPageArgs {
  static constexpr const char* kPrefKey = "KivoPageArgs";
  static constexpr const char* kUnknown = "unknown";

  std::optional<std::string> fromPage;  // "before_kivo", "word_detail", "unknown"

  // {"fromPage": text or null}
  nlohmann::json toMap() const;
  std::string toJson() const;
  // A missing or null "fromPage" gives none; a value of another kind throws std::invalid_argument.
  static KivoPageArgs fromMap(const nlohmann::json& map);
  // Throws nlohmann's parse error for text that is not JSON, std::invalid_argument for a non-object.
  static KivoPageArgs fromJson(const std::string& text);
};

}  // namespace vokra

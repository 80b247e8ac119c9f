#pragma once
// A spreadsheet the operating system handed to the app, and the argument of the Excel import screen.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/async/task.h"

namespace vokra {

class WordModifier;

struct ExternalImportFile {
  static constexpr std::size_t kMaxBytes = 128u << 20;

  std::string name;  // display name, may be empty
  std::string path;  // a readable local path, never empty

  // A map {"path": non-empty text, "name": text}; anything else gives nothing.
  static std::optional<ExternalImportFile> fromChannelValue(const nlohmann::json& value);
  // The whole file, read off the main loop; only a regular file of at most kMaxBytes.
  Task<std::string> readBytes() const;
  bool operator==(const ExternalImportFile&) const = default;
};

// The route "/import_from_excel"'s argument. The target book is chosen on the screen when absent;
// the external-file service passes only the file, a word list its own editable source.
struct ExcelImportArgs {
  std::optional<ExternalImportFile> file;
  std::shared_ptr<WordModifier> modifier;
};

}  // namespace vokra

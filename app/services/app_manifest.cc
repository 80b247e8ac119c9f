/*
 * Reads the build manifest line by line with simple text rules instead of a YAML parser.
 * getAppChanges loads the file on a background worker and gives its text to
 * parseChangesFromManifest, while manifestValue looks up a single key in text the caller already
 * has. Both strip enclosing quotes the same way, and input they cannot use gives an empty or
 * absent result.
 */
#include "app/services/app_manifest.h"

#include <glib.h>

#include <exception>
#include <sstream>

#include "app/util/files.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/binding.h"

namespace vokra {

namespace {

// Strips one pair of enclosing double quotes or, failing that, of single quotes.
std::string unquote(std::string value) {
  for (char q : {'"', '\''}) {
    // The size check keeps a lone quote character from counting as both ends. Only the outer pair
    // goes: "'a'" becomes 'a'.
    if (value.size() >= 2 && value.front() == q && value.back() == q) return value.substr(1, value.size() - 2);
  }
  return value;
}

// The search may match anywhere in the line, so patterns carry their own "^". GRegex expects valid
// UTF-8 here, which the caller checks first.
bool matches(const char* pattern, const std::string& line) {
  return g_regex_match_simple(pattern, line.c_str(), static_cast<GRegexCompileFlags>(0),
                              static_cast<GRegexMatchFlags>(0));
}

}  // namespace

std::string AppManifest::defaultManifestPath() {
  return engine::Binding::ensureInitialized().assetsDir() + "/build_manifest.yaml";
}

engine::Task<std::vector<std::string>> AppManifest::getAppChanges(std::string manifestPath) {
  // Read and parse off the main loop; any failure gives an empty list. The worker borrows the path
  // from this frame, which outlives the await.
  const std::string* path = &manifestPath;
  co_return co_await engine::runInBackground([path]() -> std::vector<std::string> {
    try {
      const auto manifest = files::tryReadFile(*path);
      return manifest ? parseChangesFromManifest(*manifest) : std::vector<std::string>{};
    } catch (const std::exception&) {
      return {};
    }
  });
}

std::optional<std::string> AppManifest::manifestValue(std::string_view manifest, std::string_view key) {
  std::istringstream lines{std::string(manifest)};
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(lines, line);) {
    // The key must start in the first column, so indented keys of the same name do not match.
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = text::trim(line.substr(prefix.size()));
    // Cut before unquoting, since a trailing comment would hide the closing quote: "1.2" # beta
    // becomes "1.2" and then 1.2. A "#" without a space before it stays in the value.
    if (const auto comment = value.find(" #"); comment != std::string::npos) value = text::trim(value.substr(0, comment));
    value = unquote(std::move(value));
    // The first line with the key decides; later ones are not looked at.
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::vector<std::string> AppManifest::parseChangesFromManifest(std::string_view manifest) {
  std::vector<std::string> items;
  bool inList = false;
  std::istringstream lines{std::string(manifest)};
  for (std::string line; std::getline(lines, line);) {
    // getline leaves the CR of a CR LF line end in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
      if (inList) break;  // neither blank, item nor comment
      continue;
    }
    if (!inList) {
      // Items are looked for from the next line on.
      inList = matches("^\\s*changes\\s*:", line);
      continue;
    }
    const std::string t = text::trim(line);
    if (t.empty()) continue;
    // Tests the untrimmed line, because the indent is what marks an item; a dash in the first
    // column falls through and ends the list.
    if (matches("^\\s+-", line)) {
      // The trimmed line starts with the dash, so `  - "Faster start"` becomes `"Faster start"`
      // and then Faster start. An item with nothing after the dash is dropped.
      std::string item = t.substr(1);
      item.erase(0, item.find_first_not_of(" \t") == std::string::npos ? item.size() : item.find_first_not_of(" \t"));
      item = unquote(std::move(item));
      if (!item.empty()) items.push_back(std::move(item));
      continue;
    }
    if (t[0] == '#') continue;
    // The first line of another kind, such as the next top-level key, ends the list.
    break;
  }
  return items;
}

}  // namespace vokra

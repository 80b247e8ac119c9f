/*
 * Joins two meaning texts in two passes: the first gathers the distinct parts of both, the second
 * splits each part into pieces and leaves out those already written. For example, "钱，工资；薪水" and
 * "工资|报酬" give "钱，工资；薪水；报酬".
 */
#include "app/util/meaning_item_merge.h"

#include <initializer_list>
#include <utility>

#include "app/util/text.h"

namespace vokra::meaning {

namespace {

// Splits at any of the separators (UTF-8 texts), keeping empty parts.
std::vector<std::string> splitAtAny(std::string_view text, std::initializer_list<std::string_view> separators) {
  std::vector<std::string> parts;
  std::string current;
  for (size_t i = 0; i < text.size();) {
    bool matched = false;
    for (std::string_view sep : separators) {
      if (text.substr(i, sep.size()) == sep) {
        // std::exchange also leaves current empty for the next part.
        parts.push_back(std::exchange(current, {}));
        i += sep.size();
        matched = true;
        break;
      }
    }
    if (!matched) current.push_back(text[i++]);
  }
  // Runs after a trailing separator too, so the result has at least one entry, possibly empty.
  parts.push_back(std::move(current));
  return parts;
}

}  // namespace

std::string mergeMeaningTexts(std::string_view earlier, std::string_view later) {
  std::vector<std::string> parts;
  for (std::string_view meaning : {earlier, later}) {
    for (std::string& part : splitAtAny(meaning, {";", "|", "；"})) {
      if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(std::move(part));
    }
  }
  // Holds the pieces of finished parts, while pieces below holds those of the current part; a new
  // piece is tested against both.
  std::vector<std::string> used;
  std::string out;
  for (const std::string& part : parts) {
    std::vector<std::string> pieces;
    for (const std::string& raw : splitAtAny(part, {"，", "|", ","})) {
      std::string piece = text::trim(raw);
      if (piece.empty() || std::find(used.begin(), used.end(), piece) != used.end() ||
          std::find(pieces.begin(), pieces.end(), piece) != pieces.end()) {
        continue;
      }
      pieces.push_back(std::move(piece));
    }
    // A part whose pieces were all used before adds nothing, not even its "；".
    if (pieces.empty()) continue;
    out += text::join(pieces, "，") + "；";
    used.insert(used.end(), pieces.begin(), pieces.end());
  }
  if (out.ends_with("；")) out.resize(out.size() - std::string_view("；").size());
  return out;
}

}  // namespace vokra::meaning

#pragma once
// The record ids that name rows with a two-part key in the system change log.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vokra {

// A group-and-dictionary link: split at "_" when the id holds one, else at "-"; exactly two parts name
// (group id, dictionary id), any other count names nothing.
std::optional<std::pair<std::string, std::string>> splitGroupDictLinkRecordId(std::string_view recordId);

// A root-and-word link: split at the last "_", (root id, word id); nothing when there is no "_" or the
// last one is the first character.
std::optional<std::pair<std::string, std::string>> splitCigenWordLinkRecordId(std::string_view recordId);

}  // namespace vokra

#pragma once
// The explanation of the guide shown in place of a word whose common meanings are missing here.

#include <optional>
#include <string>

namespace vokra {

inline constexpr const char* kMissingMeaningTitle = "本机缺少这个词的释义";
std::string missingMeaningExplanation(const std::optional<std::string>& spell);

}  // namespace vokra

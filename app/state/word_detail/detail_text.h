#pragma once
// The text rules of the word detail tabs, free of the toolkit: meaning-text cleaning, English spacing,
// definition lines and the root-family tab's flat list of entries.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"

namespace vokra {

struct CigenExpandedWord;

// One space between , ; : ? ! (or a lone full stop) and an ASCII letter right after it.
std::string normalizeEnglishSpacing(const std::string& text);
// Semicolons (with one comma before them) become "；", trailing separators go, runs fold into one.
std::string cleanMeaningText(const std::string& text);

struct EnDefinitionRow {
  std::optional<std::string> label;  // "n.", "adj." ...; absent for a plain line
  std::string text;
  bool operator==(const EnDefinitionRow&) const = default;
};
// One row per non-empty trimmed line of `enDefinition`.
std::vector<EnDefinitionRow> enDefinitionRows(const std::optional<std::string>& enDefinition);

// A root-family word's text as shown: the description without a leading spelling, and the trailing
// bracketed note.
struct CigenWordText {
  std::string description;
  std::optional<std::string> note;
  bool operator==(const CigenWordText&) const = default;
};
CigenWordText cigenWordText(const std::string& spell, const std::string& description);

// A root category's chip: label and colours (ARGB; accent where the table says so).
struct CigenCategoryStyle {
  std::string label;
  std::optional<std::uint32_t> foreground;  // none: the theme's accent
  std::uint32_t background;
};
CigenCategoryStyle cigenCategoryStyle(const std::optional<std::string>& category, bool dark);

struct CigenEntry {
  enum class Kind { tip, divider, category, loading, empty, groupHeader, word };
  Kind kind;
  std::string rootId;
  CigenCategoryStyle style;  // of the root (category, loading, group headers)
  std::string groupName, groupMeaning;
  const CigenExpandedWord* item = nullptr;  // word entries; points into the families given
  std::string spell, description;
  std::optional<std::string> note;
  bool isHighlighted = false;
};
// The tab's rows in order. `isCurrent` tells whether a word is the page's own.
std::vector<CigenEntry> flattenCigenEntries(const std::vector<CigenWordLinkVo>& links, bool showTip, bool dark,
                                            const std::map<std::string, std::vector<CigenExpandedWord>>& families,
                                            const std::map<std::string, bool>& loading,
                                            const std::function<bool(const WordVo&)>& isCurrent);

}  // namespace vokra

#pragma once
// The text of an AI short story as the story page reads it: one paragraph per non-empty line, a line
// holding a CJK ideograph (U+4E00..U+9FA5) is Chinese, any other English; a highlight is the shortest
// non-empty run between two "**" on one line. Toolkit-free.

#include <string>
#include <string_view>
#include <vector>

namespace vokra {

// A run of consecutive paragraphs of one language, highlights already written as "<b>…</b>".
struct AiStoryBlock {
  bool isChinese = false;
  std::vector<std::string> paragraphs;
  bool operator==(const AiStoryBlock&) const = default;
};

namespace ai_story {

bool isChineseLine(std::string_view line);
// Every highlight of every line as "<b>text</b>"; unpaired "**" stay.
std::string markHighlights(std::string_view story);
// Every highlight's asterisk pairs dropped, its text kept.
std::string withoutHighlightMarks(std::string_view story);
std::vector<AiStoryBlock> splitIntoBlocks(std::string_view story);
// What "复制全文" puts on the clipboard.
std::string clipboardText(std::string_view story);

}  // namespace ai_story
}  // namespace vokra

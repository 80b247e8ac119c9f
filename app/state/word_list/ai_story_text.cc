/*
 * Turns the raw text of a story into what a page or the clipboard needs. One line-by-line scanner,
 * rewriteHighlights, serves both the marked and the unmarked form; only the strings put around a
 * highlight differ. splitIntoBlocks works on the marked form, so its paragraphs already carry the
 * tags, and opens a new block when the language changes. These are functions of their input alone,
 * with no shared state.
 */
#include "app/state/word_list/ai_story_text.h"

#include "app/util/text.h"

namespace vokra::ai_story {

namespace {

// Each line's highlights rewritten with `open` and `close` around their text.
std::string rewriteHighlights(std::string_view story, std::string_view open, std::string_view close) {
  std::string out;
  out.reserve(story.size());
  std::size_t lineStart = 0;
  // The bound is <=, so a story ending in a line feed still yields its last, empty line and keeps
  // that line feed.
  while (lineStart <= story.size()) {
    const std::size_t lineEnd = std::min(story.find('\n', lineStart), story.size());
    const std::string_view line = story.substr(lineStart, lineEnd - lineStart);
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t start = line.find("**", at);
      if (start == std::string_view::npos) break;
      // The text starts after the pair; an empty run is no highlight.
      const std::size_t end = line.find("**", start + 3);
      // `at` still stands before the unpaired opening, so the append after the loop copies the
      // asterisks unchanged.
      if (end == std::string_view::npos) break;
      out.append(line.substr(at, start - at));
      out.append(open);
      out.append(line.substr(start + 2, end - start - 2));
      out.append(close);
      // For "a **b** c" start is 2 and end 5, the text is "b", and the scan goes on at 7.
      at = end + 2;
    }
    out.append(line.substr(at));
    if (lineEnd == story.size()) break;
    out.push_back('\n');
    lineStart = lineEnd + 1;
  }
  return out;
}

}  // namespace

bool isChineseLine(std::string_view line) {
  for (const char32_t c : text::toCodePoints(line))
    if (c >= 0x4E00 && c <= 0x9FA5) return true;
  return false;
}

std::string markHighlights(std::string_view story) { return rewriteHighlights(story, "<b>", "</b>"); }

std::string withoutHighlightMarks(std::string_view story) { return rewriteHighlights(story, "", ""); }

std::vector<AiStoryBlock> splitIntoBlocks(std::string_view story) {
  const std::string marked = markHighlights(story);
  std::vector<AiStoryBlock> blocks;
  std::size_t lineStart = 0;
  while (lineStart <= marked.size()) {
    const std::size_t lineEnd = std::min(marked.find('\n', lineStart), marked.size());
    const std::string line = text::trim(std::string_view(marked).substr(lineStart, lineEnd - lineStart));
    if (!line.empty()) {
      const bool chinese = isChineseLine(line);
      // Blank lines are skipped before this test, so they never split a block: "Hi", a blank line,
      // "Bye", "你好" give one English block of two paragraphs and one Chinese block.
      if (blocks.empty() || blocks.back().isChinese != chinese) blocks.push_back({chinese, {}});
      blocks.back().paragraphs.push_back(line);
    }
    if (lineEnd == marked.size()) break;
    lineStart = lineEnd + 1;
  }
  return blocks;
}

std::string clipboardText(std::string_view story) { return "AI生成\n" + withoutHighlightMarks(story); }

}  // namespace vokra::ai_story

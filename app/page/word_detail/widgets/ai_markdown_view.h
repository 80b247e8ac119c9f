#pragma once
// Markdown of the AI tab (CommonMark with tables and strike-through, parsed by cmark-gfm) as GTK
// widgets of our own: paragraphs and headings as selectable AiLinkText, lists with their markers, code
// blocks in a tinted box, quotes with a bar, tables as a grid. Links are drawn as links and reported
// to `onLink`; nothing is fetched (an image shows its text) and raw HTML shows as text.

#include <gtkmm/box.h>

#include <functional>
#include <string>
#include <vector>

#include "app/theme/app_theme.h"

namespace vokra {

struct AiMarkdownStyle {
  Color text, muted, link, codeBackground, border;
  double fontSizePx = 14.5;
};

using AiMarkdownLinkHandler = std::function<void(const std::string& target, const std::string& text)>;

// The blocks of one Markdown text in a vertical box. Setting a new text keeps the widgets of the
// top-level blocks that render as before, so an answer streaming in rebuilds only its changed end.
class AiMarkdownView : public Gtk::Box {
 public:
  AiMarkdownView(const AiMarkdownStyle& style, AiMarkdownLinkHandler onLink);
  void setMarkdown(const std::string& markdown);
  // The blocks built again by the last setMarkdown.
  int rebuiltBlocks() const { return _rebuilt; }

 private:
  struct Block {
    std::string key;  // the block's parsed tree, as cmark's XML
    Gtk::Widget* widget = nullptr;
  };
  AiMarkdownStyle _style;
  AiMarkdownLinkHandler _onLink;
  std::vector<Block> _blocks;
  int _rebuilt = 0;
};

// A managed view of `markdown`.
AiMarkdownView& buildAiMarkdown(const std::string& markdown, const AiMarkdownStyle& style, AiMarkdownLinkHandler onLink);

}  // namespace vokra

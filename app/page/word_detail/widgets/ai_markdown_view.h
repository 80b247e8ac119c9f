#pragma once
// Markdown of the AI tab (CommonMark with tables and strike-through, parsed by cmark-gfm) as GTK
// widgets of our own: paragraphs and headings as selectable AiLinkText, lists with their markers, code
// blocks in a tinted box, quotes with a bar, tables as a grid. Links are drawn as links and reported
// to `onLink`; nothing is fetched (an image shows its text) and raw HTML shows as text.

#include <gtkmm/box.h>

#include <functional>
#include <string>

#include "app/theme/app_theme.h"

namespace vokra {

struct AiMarkdownStyle {
  Color text, muted, link, codeBackground, border;
  double fontSizePx = 14.5;
};

// A managed vertical box of the blocks.
Gtk::Box& buildAiMarkdown(const std::string& markdown, const AiMarkdownStyle& style,
                          std::function<void(const std::string& target, const std::string& text)> onLink);

}  // namespace vokra

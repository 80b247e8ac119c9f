/*
 * Parses Markdown with cmark-gfm and turns its tree into GTK widgets, redoing only the top-level
 * blocks whose parsed form changed. `setMarkdown` parses the whole text each time, compares every
 * top-level node with the key stored at the same position and has a renderer build the ones that
 * differ. The renderer recurses through container blocks, while the inline content of a paragraph,
 * heading or cell is flattened into one string with byte ranges for an AiLinkText. The tree lives
 * only during the call; the widgets keep copies of what they show.
 */
#include "app/page/word_detail/widgets/ai_markdown_view.h"

#include <gtkmm.h>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/page/word_detail/widgets/ai_link_text.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

// Freeing the root frees all nodes below it, so a node pointer must not be kept beyond the
// document's owner.
struct MdDocFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct MdParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};

// The extensions register their node types at run time, so these have no constants usable as a
// switch case and are told apart by name.
bool mdIs(cmark_node* node, const char* type) { return std::strcmp(cmark_node_get_type_string(node), type) == 0; }

std::string mdLiteral(cmark_node* node) {
  const char* s = cmark_node_get_literal(node);
  return s ? s : "";
}

// One block's inline content as text with its styled ranges and links.
struct MdInlines {
  // Spans and links hold byte offsets into this string, so while they are being collected the
  // string may only grow at its end.
  std::string text;
  std::vector<AiLinkText::Span> spans;
  std::vector<AiLinkText::Link> links;
};

// `block` and `blocks` call each other for nested content, while `inlines` and `inlineNode` do the
// same inside a single text. The widgets returned are managed, so the container they are packed
// into owns them.
class MdRenderer {
 public:
  MdRenderer(const AiMarkdownStyle& style, AiMarkdownLinkHandler onLink) : _style(style), _onLink(std::move(onLink)) {}

  void blocks(cmark_node* parent, Gtk::Box& into) {
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
      into.pack_start(block(n), Gtk::PACK_SHRINK);
  }

  // One block as a managed widget, not yet packed.
  Gtk::Widget& block(cmark_node* n) {
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_PARAGRAPH: {
        MdInlines in;
        inlines(n, in);
        return text(std::move(in), _style.fontSizePx, 0);
      }
      case CMARK_NODE_HEADING: {
        static constexpr double kScale[] = {1.3, 1.2, 1.1, 1.05, 1.0, 1.0};
        // The clamp keeps the table lookup in range. A level 2 heading at the default 14.5 px
        // becomes 14.5 * 1.2 = 17.4 px.
        const int level = std::clamp(cmark_node_get_heading_level(n), 1, 6);
        MdInlines in;
        inlines(n, in);
        auto& h = text(std::move(in), _style.fontSizePx * kScale[level - 1], 700);
        h.set_margin_top(4);
        return h;
      }
      case CMARK_NODE_LIST: {
        const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
        // Only the first number of an ordered list counts in CommonMark; the rest are counted up
        // from it, so items written 3, 3, 3 show as 3, 4, 5.
        int number = cmark_node_get_list_start(n);
        auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
        for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item)) {
          auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
          MdInlines marker{ordered ? std::to_string(number++) + "." : "•"};
          auto& m = text(std::move(marker), _style.fontSizePx, 600, _style.muted);
          // `text` builds selectable views; a marker is switched back so it cannot be selected
          // apart from its item.
          m.label().set_selectable(false);
          // Keeps the marker beside the first line when the item's body is taller.
          m.set_valign(Gtk::ALIGN_START);
          row->pack_start(m, Gtk::PACK_SHRINK);
          auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
          // An item holds blocks, not inline text, so nested lists, quotes and code inside it go
          // through the same path.
          blocks(item, *body);
          row->pack_start(*body, Gtk::PACK_EXPAND_WIDGET);
          list->pack_start(*row, Gtk::PACK_SHRINK);
        }
        list->set_margin_start(4);
        return *list;
      }
      case CMARK_NODE_CODE_BLOCK: {
        // A code block has one literal and no inline children, so Markdown characters inside it
        // stay as typed.
        MdInlines in{mdLiteral(n)};
        in.spans.push_back({.start = 0, .end = static_cast<int>(in.text.size()), .mono = true});
        auto& code = text(std::move(in), _style.fontSizePx * 0.9, 0);
        code.set_name("e2e_ai_md_code");
        auto* frame = Gtk::make_managed<Gtk::Box>();
        setWidgetCss(*frame, "padding: 8px 10px; border-radius: 8px; background-color: " +
                                 cssColor(_style.codeBackground) + ";");
        frame->pack_start(code, Gtk::PACK_EXPAND_WIDGET);
        return *frame;
      }
      case CMARK_NODE_HTML_BLOCK: {
        return text(MdInlines{mdLiteral(n)}, _style.fontSizePx, 0);
      }
      case CMARK_NODE_BLOCK_QUOTE: {
        auto* quote = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
        setWidgetCss(*quote, "padding-left: 10px; border-left: 3px solid " + cssColor(_style.border) + ";");
        blocks(n, *quote);
        return *quote;
      }
      case CMARK_NODE_THEMATIC_BREAK:
        return *Gtk::make_managed<Gtk::Separator>();
      default: break;
    }
    // Tables come from an extension and are not among the cases above. Other block types fall
    // through to a plain box with their children, so their content still shows.
    if (mdIs(n, "table")) return table(n);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    blocks(n, *box);
    return *box;
  }

 private:
  void inlines(cmark_node* parent, MdInlines& out) {
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) inlineNode(n, out);
  }

  // The span opens before the children are appended and closes after them, so it covers whatever
  // they add. In `**a *b***` the text is "a b": the italic range 2 to 3 is pushed first, then the
  // bold range 0 to 3, and both apply to the b. An empty range is dropped.
  void styled(cmark_node* n, MdInlines& out, AiLinkText::Span span) {
    span.start = static_cast<int>(out.text.size());
    inlines(n, out);
    span.end = static_cast<int>(out.text.size());
    if (span.end > span.start) out.spans.push_back(span);
  }

  void inlineNode(cmark_node* n, MdInlines& out) {
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_HTML_INLINE:  // shown as it was written
        out.text += mdLiteral(n);
        return;
      // Both kinds of break become a real line break, so the lines of a paragraph stay as they
      // were written instead of being joined by a space.
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK: out.text += '\n'; return;
      case CMARK_NODE_CODE: {
        const int start = static_cast<int>(out.text.size());
        out.text += mdLiteral(n);
        out.spans.push_back({.start = start, .end = static_cast<int>(out.text.size()), .mono = true,
                             .background = _style.codeBackground});
        return;
      }
      case CMARK_NODE_EMPH: styled(n, out, {.italic = true}); return;
      case CMARK_NODE_STRONG: styled(n, out, {.weight = 700}); return;
      // The label's children are appended first, which lets styled text inside a link keep its own
      // spans. For `see [cat](x)` the link covers bytes 4 to 7 with target x; a link without
      // visible text is left out, as there would be nothing to tap.
      case CMARK_NODE_LINK: {
        const int start = static_cast<int>(out.text.size());
        inlines(n, out);
        const char* url = cmark_node_get_url(n);
        if (static_cast<int>(out.text.size()) > start) out.links.push_back({start, static_cast<int>(out.text.size()), url ? url : ""});
        return;
      }
      case CMARK_NODE_IMAGE: inlines(n, out); return;  // its text; the picture is never fetched
      default: break;
    }
    if (mdIs(n, "strikethrough")) return styled(n, out, {.strike = true});
    // An unhandled inline type loses its styling but keeps its text.
    inlines(n, out);
  }

  // Trailing newlines are removed first, because a code block's literal ends with one and would
  // otherwise show an empty last line.
  AiLinkText& text(MdInlines in, double sizePx, int weight, std::optional<Color> color = std::nullopt) {
    while (!in.text.empty() && in.text.back() == '\n') in.text.pop_back();
    const int end = static_cast<int>(in.text.size());
    std::vector<AiLinkText::Span> spans;
    // The base style comes first and spans the whole text, so the inline spans added after it
    // override it where they overlap. A weight of 0 leaves the label's own weight.
    spans.push_back({.start = 0, .end = end, .weight = weight, .color = color.value_or(_style.text), .sizePx = sizePx});
    for (auto& s : in.spans) spans.push_back(std::move(s));
    auto* view = Gtk::make_managed<AiLinkText>(std::move(in.text), std::move(spans), std::move(in.links), _style.link, true);
    view->set_name("e2e_ai_md_text");
    view->onLink = _onLink;
    return *view;
  }

  Gtk::Widget& table(cmark_node* n) {
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_name("e2e_ai_md_table");
    grid->set_column_spacing(0);
    grid->set_row_spacing(0);
    int r = 0;
    for (cmark_node* row = cmark_node_first_child(n); row; row = cmark_node_next(row), ++r) {
      const bool header = cmark_gfm_extensions_get_table_row_is_header(row) != 0;
      int c = 0;
      // Cells of one column share its grid index `c`, so the grid makes them equally wide across
      // the rows.
      for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell), ++c) {
        MdInlines in;
        inlines(cell, in);
        auto& t = text(std::move(in), _style.fontSizePx * 0.95, header ? 700 : 0);
        auto* box = Gtk::make_managed<Gtk::Box>();
        setWidgetCss(*box, "padding: 4px 8px; border: 1px solid " + cssColor(_style.border) + ";" +
                               (header ? " background-color: " + cssColor(_style.codeBackground) + ";" : ""));
        box->pack_start(t, Gtk::PACK_EXPAND_WIDGET);
        grid->attach(*box, c, r);
      }
    }
    // A wide table scrolls sideways inside its own area instead of forcing the whole view wider;
    // its height follows the grid.
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
    scroll->set_propagate_natural_height(true);
    scroll->add(*grid);
    return *scroll;
  }

  const AiMarkdownStyle& _style;
  AiMarkdownLinkHandler _onLink;
};

}  // namespace

AiMarkdownView::AiMarkdownView(const AiMarkdownStyle& style, AiMarkdownLinkHandler onLink)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), _style(style), _onLink(std::move(onLink)) {
  set_name("e2e_ai_markdown");
}

void AiMarkdownView::setMarkdown(const std::string& markdown) {
  // Registration happens once per process, on the first call, and must come before the lookup by
  // name below.
  static const bool registered = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return true;
  }();
  (void)registered;
  std::unique_ptr<cmark_parser, MdParserFree> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  // Extensions have to be attached before the text is fed. One that is not found is skipped, and
  // its syntax is then parsed as ordinary Markdown.
  for (const char* name : {"table", "strikethrough"})
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), ext);
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, MdDocFree> doc(cmark_parser_finish(parser.get()));
  _rebuilt = 0;
  std::size_t i = 0;
  MdRenderer renderer(_style, _onLink);
  for (cmark_node* n = doc ? cmark_node_first_child(doc.get()) : nullptr; n; n = cmark_node_next(n), ++i) {
    // The XML form holds everything the block is drawn from, link targets resolved included.
    std::unique_ptr<char, decltype(&std::free)> xml(cmark_render_xml(n, CMARK_OPT_DEFAULT), &std::free);
    std::string key = xml ? xml.get() : "";
    // Blocks are matched by position, so growth of the last one rebuilds just that one, while a
    // block inserted at the front shifts the others and rebuilds wherever the keys no longer
    // match. The style and handler need no place in the key, as they are set only at construction.
    if (i < _blocks.size() && _blocks[i].key == key) continue;
    if (i == _blocks.size()) _blocks.emplace_back();
    Block& b = _blocks[i];
    // The old widget stays until its successor is in place and is destroyed afterwards. A newly
    // added entry has none.
    Gtk::Widget* old = b.widget;
    b.key = std::move(key);
    b.widget = &renderer.block(n);
    pack_start(*b.widget, Gtk::PACK_SHRINK);
    // Packing appends at the end, so the replacement has to be moved to its block's position.
    reorder_child(*b.widget, static_cast<int>(i));
    if (old) destroyWidget(*old);
    // New widgets start hidden, and a parent that is already on screen would not show them by
    // itself.
    b.widget->show_all();
    ++_rebuilt;
  }
  // Removes what is left over from a longer text: going from five blocks to three destroys the
  // last two, and an empty document destroys them all.
  while (_blocks.size() > i) {
    destroyWidget(*_blocks.back().widget);
    _blocks.pop_back();
  }
}

AiMarkdownView& buildAiMarkdown(const std::string& markdown, const AiMarkdownStyle& style, AiMarkdownLinkHandler onLink) {
  auto* view = Gtk::make_managed<AiMarkdownView>(style, std::move(onLink));
  view->setMarkdown(markdown);
  return *view;
}

}  // namespace vokra

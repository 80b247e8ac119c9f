// The AI answer's Markdown view while the answer grows: blocks that render as before keep their
// widgets, and what is shown is always what a view built from scratch shows.
#include "app/page/word_detail/widgets/ai_markdown_view.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/page/word_detail/widgets/ai_link_text.h"

namespace vokra {
namespace {

// Feeds pairs of Markdown texts to a view: the first builds it, the second goes in through
// setMarkdown. The outcome is checked twice, by the texts and link targets that shown() collects
// from the grown view and from one built fresh from the second text, and by widget addresses noted
// before the update. The addresses must be read before setMarkdown, or there is nothing to compare
// against. Each pair and its expected rebuild count is one row of the suite at the end.
const AiMarkdownStyle kStyle{.text = Color(0xFF1F2937), .muted = Color(0xFF6B7280), .link = Color(0xFF10B981),
                             .codeBackground = Color(0xFFEEF1F5), .border = Color(0x40000000)};

// The texts and link targets of a view, in reading order.
std::vector<std::string> shown(Gtk::Widget& w) {
  std::vector<std::string> out;
  // A text view is a leaf here: it returns before the container branch, so its inner widgets never
  // add entries of their own.
  if (auto* t = dynamic_cast<AiLinkText*>(&w)) {
    out.push_back(t->text());
    for (const auto& l : t->links()) out.push_back("-> " + l.target);
    return out;
  }
  if (auto* c = dynamic_cast<Gtk::Container*>(&w))
    for (auto* child : c->get_children())
      for (auto& s : shown(*child)) out.push_back(std::move(s));
  return out;
}

struct Grown {
  const char* name;
  std::string before, after;
  int rebuilt;  // blocks built again by the second text
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case prints its name
// instead of the struct's raw bytes.
void PrintTo(const Grown& g, std::ostream* os) { *os << g.name; }

class AiMarkdownViewTest : public ::testing::TestWithParam<Grown> {};

TEST_P(AiMarkdownViewTest, AGrownTextRebuildsOnlyTheBlocksThatChanged) {
  const Grown& g = GetParam();
  Gtk::Window window;
  auto& view = buildAiMarkdown(g.before, kStyle, {});
  window.add(view);
  const std::vector<Gtk::Widget*> first = view.get_children();
  view.setMarkdown(g.after);
  EXPECT_EQ(view.rebuiltBlocks(), g.rebuilt);

  Gtk::Window fresh;
  auto& scratch = buildAiMarkdown(g.after, kStyle, {});
  fresh.add(scratch);
  EXPECT_EQ(shown(view), shown(scratch));
  const std::vector<Gtk::Widget*> now = view.get_children();
  ASSERT_EQ(now.size(), scratch.get_children().size());
  // Pointers are compared but never dereferenced, so entries of removed blocks do no harm.
  // LastParagraphGrows keeps the heading and the list, 2 + 1 rebuilt = 3 blocks; TheTextShrinks
  // compares one position, 1 + 0 = 1.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < std::min(first.size(), now.size()); ++i) kept += first[i] == now[i];
  EXPECT_EQ(kept + g.rebuilt, now.size()) << "every block that was not rebuilt is the same widget, in place";
}

// The names become test name suffixes, so they must be unique and free of spaces and punctuation.
// In the definition case the link's paragraph is rebuilt although its own source is unchanged, and
// the definition adds no block: 1 kept + 1 rebuilt = 2.
INSTANTIATE_TEST_SUITE_P(
    Streams, AiMarkdownViewTest,
    ::testing::Values(
        Grown{"LastParagraphGrows", "# 搭配\n\n- be optimistic about\n- remain hopeful\n\nthe fut",
              "# 搭配\n\n- be optimistic about\n- remain hopeful\n\nthe future is bright", 1},
        Grown{"ANewBlockStarts", "one\n\ntwo", "one\n\ntwo\n\n## three", 1},
        Grown{"AParagraphBecomesATable", "intro\n\n| 词 | 意思 |", "intro\n\n| 词 | 意思 |\n|---|---|\n| hope | 希望 |", 1},
        Grown{"ALaterDefinitionResolvesAnEarlierLink", "see [apple][a]\n\nmore",
              "see [apple][a]\n\nmore\n\n[a]: word:apple", 1},
        Grown{"TheTextShrinks", "one\n\ntwo\n\nthree", "one", 0},
        Grown{"NothingChanges", "one\n\n```\ncode\n```", "one\n\n```\ncode\n```", 0},
        Grown{"ACodeFenceOpensAndSwallowsWhatFollows", "a\n\nb\n\nc", "```\na\n\nb\n\nc", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vokra

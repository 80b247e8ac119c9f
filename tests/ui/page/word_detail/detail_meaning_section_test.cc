// The word detail's meaning table at each text size the learner can choose: a part of speech keeps
// its dot ("vt." never reads "vt"), in the table and in the English definition lines.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/word_detail/widgets/detail_meaning_section.h"
#include "app/theme/dark_mode.h"
#include "tests/support/meaning_items.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

// Every label under `from` named `name` and reading `text`.
void labelsOf(Gtk::Widget& from, const std::string& name, const std::string& text, std::vector<Gtk::Label*>& out) {
  if (auto* l = dynamic_cast<Gtk::Label*>(&from); l && l->get_name() == name && l->get_text() == text) out.push_back(l);
  if (auto* c = dynamic_cast<Gtk::Container*>(&from))
    for (Gtk::Widget* child : c->get_children()) labelsOf(*child, name, text, out);
}

TEST(DetailMeaningSection, APartOfSpeechShowsWholeAtEveryTextSize) {
  WordVo word;
  word.id = "w-make";
  word.spell = "make";
  word.meaningItems = std::vector<MeaningItemVo>{test::meaningItem("vt.", "做，制造；使"), test::meaningItem("n.", "品牌")};
  word.enDefinition = "vt. to produce something";
  const struct {
    AppFontScale scale;
    const char* name;
    const char* label;
  } cases[] = {
      {AppFontScale::small, "e2e_word_detail_meaning_pos", "vt."},
      {AppFontScale::medium, "e2e_word_detail_meaning_pos", "vt."},
      {AppFontScale::large, "e2e_word_detail_meaning_pos", "vt."},
      {AppFontScale::small, "e2e_word_detail_definition_label", "vt."},
      {AppFontScale::medium, "e2e_word_detail_definition_label", "vt."},
      {AppFontScale::large, "e2e_word_detail_definition_label", "vt."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale.toString() + " " + c.name);
    test::DialogTestWindow ui;
    DarkMode::instance().setFontScale(c.scale);
    Gtk::Widget* section = buildMeaningSection(word, AppThemeConfig::of(DarkMode::instance().themeStyle()));
    ASSERT_NE(section, nullptr);
    ui.root.pack_start(*section, Gtk::PACK_SHRINK);
    section->show_all();
    ui.settle();
    std::vector<Gtk::Label*> found;
    labelsOf(*section, c.name, c.label, found);
    ASSERT_EQ(found.size(), 1u);
    Gtk::Label& pos = *found.front();
    int minimum = 0, natural = 0;
    pos.get_preferred_width(minimum, natural);
    // The preferred width counts the margins, the allocation does not.
    EXPECT_GE(pos.get_allocated_width(), natural - pos.get_margin_start() - pos.get_margin_end());
    // The dot is drawn clear of the "t": with the glyphs fitted to the pixel grid the "t" covered it.
    EXPECT_GE(test::inkGapBeforeLastGlyph(pos), 0.5);
    ui.discard(*section);
  }
}

}  // namespace
}  // namespace vokra

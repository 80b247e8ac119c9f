// The 详情 tab's phrases and example sentences under real pointer taps: what plays a sentence, the
// wave that follows its sound, and where the dividers stand.

#include <gtkmm.h>

#include "app/theme/vote_colors.h"
#include "app/widget/painters.h"
#include "tests/ui/page/word_detail/word_detail_screen.h"

namespace vokra::test {
namespace {

// The colour of the most opaque pixel the widget draws, 0xRRGGBB (0 when it draws nothing).
unsigned inkOf(Gtk::Widget& widget) {
  // The surface starts out fully transparent and the widget is drawn on it alone, so nothing
  // behind it in the window affects the result.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, widget.get_allocated_width(),
                                             widget.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(widget.gobj(), cr->cobj());
  // Cairo may hold back drawing, so it is flushed before the bytes are read directly.
  surface->flush();
  unsigned best = 0, alpha = 0;
  for (int y = 0; y < surface->get_height(); ++y) {
    // Rows are found by stride, which may be larger than the width times four bytes.
    const auto* row = reinterpret_cast<const std::uint32_t*>(surface->get_data() + y * surface->get_stride());
    for (int x = 0; x < surface->get_width(); ++x)
      if ((row[x] >> 24) > alpha) {
        alpha = row[x] >> 24;
        best = row[x];
      }
  }
  // Nothing was drawn; returning here also avoids a division by zero below.
  if (alpha == 0) return 0;
  // ARGB32 stores colours already multiplied by alpha, so they are scaled back: a stored 64 at
  // alpha 128 becomes 64 * 255 / 128 = 127. The minimum keeps a channel within its eight bits.
  auto channel = [&](int shift) { return std::min(255u, ((best >> shift) & 0xFF) * 255 / alpha); };
  return channel(16) << 16 | channel(8) << 8 | channel(0);
}

// Starts from a learner and one meaning, m1, with the two sentences s1 and s2. The second meaning
// is removed so that the tab's rows come from m1 alone.
class WordDetailSentences : public WordDetailScreen {
 protected:
  void SetUp() override {
    WordDetailScreen::SetUp();
    learnerWithBooks();
    c->exec("DELETE FROM meaning_items WHERE id = 'm2'");
    addSentence("s1", "m1", 2);
    addSentence("s2", "m1", 1);
  }
  void addPhrase(const std::string& id, const std::string& phrase, int index) {
    // The values are spliced into the SQL unescaped, so ids and phrases must not contain a single
    // quote.
    c->exec("INSERT INTO word_phrases (id, word_id, phrase, meaning_cn, source, display_index) VALUES ('" + id +
            "', 'w1', '" + phrase + "', '释义', 'ai', " + std::to_string(index) + ")");
  }
  // The sentence item holding the sentence with this Chinese text.
  Gtk::Widget& item(const std::string& chinese) {
    std::vector<Gtk::Widget*> items;
    collect(ui.window, "e2e_word_detail_sentence", items);
    for (Gtk::Widget* i : items)
      if (containsText(*i, chinese)) return *i;
    // Returning the window keeps the reference valid after the failure has been recorded; the
    // checks that follow then run on the wrong widget.
    ADD_FAILURE() << "no sentence " << chinese;
    return ui.window;
  }
  static void collect(Gtk::Widget& root, const std::string& name, std::vector<Gtk::Widget*>& out) {
    // An unmapped widget is skipped with everything below it, so sentences on a hidden tab are not
    // counted.
    if (!root.get_mapped()) return;
    if (root.get_name() == name) out.push_back(&root);
    if (auto* c = dynamic_cast<Gtk::Container*>(&root))
      for (Gtk::Widget* child : c->get_children()) collect(*child, name, out);
  }
  static bool containsText(Gtk::Widget& root, const std::string& text) {
    // Matches part of a label's text, so the Chinese line may stand among other words.
    if (auto* l = dynamic_cast<Gtk::Label*>(&root); l && l->get_text().find(text) != Glib::ustring::npos) return true;
    if (auto* c = dynamic_cast<Gtk::Container*>(&root))
      for (Gtk::Widget* child : c->get_children())
        if (containsText(*child, text)) return true;
    return false;
  }
  // The widget named `name` inside `root`.
  Gtk::Widget& inside(Gtk::Widget& root, const std::string& name) {
    Gtk::Widget* w = findWidget(root, name);
    if (!w) ADD_FAILURE() << "no " << name;
    return w ? *w : root;
  }
  int shownSentences() {
    std::vector<Gtk::Widget*> items;
    collect(ui.window, "e2e_word_detail_sentence", items);
    return static_cast<int>(items.size());
  }
  bool waving(Gtk::Widget& sentenceItem) {
    auto* wave = dynamic_cast<ModernSoundWaveIcon*>(findWidget(sentenceItem, "e2e_word_detail_sentence_wave"));
    // False both when the icon is still and when the item has no wave icon.
    return wave && wave->isAnimating();
  }
};

// Three places on the item are tried: the play button, the Chinese label, and a spot 18 px from
// the right edge and 3 px from the bottom, clear of any label or button. Each opens a new page,
// starts s2, taps again during the sound and then ends it.
TEST_F(WordDetailSentences, ATapOnTheSoundButtonOrAnywhereElseOnTheItemPlaysItsSentenceOnce) {
  struct Place {
    const char* name;
    std::function<void(Gtk::Widget& item)> tap;
  } places[] = {
      {"the sound button", [&](Gtk::Widget& i) { clickOn(ui.window, inside(i, "e2e_word_detail_sentence_play")); }},
      {"the Chinese line", [&](Gtk::Widget& i) {
         Gtk::Widget* cn = nullptr;
         std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
           if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && l->get_text() == "zh s2") cn = &w;
           if (auto* c = dynamic_cast<Gtk::Container*>(&w))
             for (Gtk::Widget* child : c->get_children()) find(*child);
         };
         find(i);
         // This leaves just the lambda; the test then goes on and fails at the wait for a played
         // sentence.
         ASSERT_TRUE(cn);
         clickOn(ui.window, *cn);
       }},
      {"the empty room under the sound button",
       [&](Gtk::Widget& i) { clickOn(ui.window, i, i.get_allocated_width() - 18, i.get_allocated_height() - 3); }},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    sentencePlays.clear();
    // The previous round completed its sentenceEnd, and reusing that would end the new sound at
    // once.
    sentenceEnd = {};
    show();
    ASSERT_EQ(shownSentences(), 2);
    Gtk::Widget& second = item("zh s2");
    EXPECT_FALSE(waving(second));
    place.tap(second);
    ASSERT_TRUE(test::waitFor([&] { return sentencePlays.size() == 1; }, 3s));
    EXPECT_EQ(sentencePlays, Strings{"s2"});
    ui.settle();
    EXPECT_TRUE(waving(second)) << "the wave follows the sound";
    EXPECT_FALSE(waving(item("zh s1")));
    // The sound is held open by sentenceEnd, so this second tap surely falls within it.
    place.tap(second);
    ui.settle();
    EXPECT_EQ(sentencePlays.size(), 1u) << "not again while it plays";
    sentenceEnd.complete(true);
    ASSERT_TRUE(test::waitFor([&] { return !page->state().isPlaying("s2"); }, 3s));
    ui.settle();
    EXPECT_FALSE(waving(second)) << "and stops with it";
  }
}

TEST_F(WordDetailSentences, AVoteButtonVotesWithoutPlayingAndTheBrokenHeartTurnsGrey) {
  server.on("PUT", "/footSentence.do", FakeReply::result(true));
  show();
  // The vote buttons appear after the edit switch is turned on, hence the wait for the one
  // belonging to s1.
  screen.click("e2e_word_detail_edit_switch");
  ASSERT_TRUE(test::waitFor([&] { return findWidget(ui.window, "e2e_sentence_foot_s1") != nullptr; }, 3s));
  ui.settle();
  // Looked up again at each use, so the check does not hold on to a widget that a vote may have
  // replaced.
  auto heart = [&] { return &inside(screen.named("e2e_sentence_foot_s1"), "e2e_sentence_broken_heart"); };
  // The mask drops the alpha byte, which inkOf does not return either.
  EXPECT_TRUE(coloursNear(inkOf(*heart()), voteColorEnabled(AppThemeStyle::emerald).argb & 0xFFFFFF))
      << std::hex << inkOf(*heart());
  screen.click("e2e_sentence_foot_s1");
  ASSERT_TRUE(test::waitFor([&] { return page->state().votes().voted("s1") == true; }, 5s));
  ui.settle();
  // One click sends one request; the same click must not reach the sentence item and start its
  // sound.
  EXPECT_EQ(server.requestsTo("/footSentence.do").size(), 1u);
  EXPECT_EQ(labelText(ui.window, "e2e_sentence_foot_s1_label"), " 1");
  EXPECT_TRUE(sentencePlays.empty()) << "a vote plays nothing";
  const unsigned grey = voteColorDisabled(AppThemeStyle::emerald).argb & 0xFFFFFF;
  EXPECT_TRUE(coloursNear(inkOf(*heart()), grey)) << std::hex << inkOf(*heart()) << " against " << grey;
  // One vote settles both buttons: the heart of the opposite vote turns grey too, though it was
  // not clicked.
  EXPECT_TRUE(coloursNear(inkOf(inside(screen.named("e2e_sentence_hand_s1"), "e2e_sentence_heart")), grey));
  ui.snapshot("word-detail-foot-voted.png");
}

TEST_F(WordDetailSentences, PhrasesFollowTheHeadingWithADividerBetweenAndAfterThem) {
  struct Case {
    const char* name;
    int phrases;
    // Dividers stand between neighbouring rows, with none after the heading or after the last
    // sentence. Two phrases and two sentences make four rows with three dividers, eight entries
    // with the heading.
    Strings order;  // the tab's rows from the heading on
  } cases[] = {
      {"two phrases", 2,
       {"heading", "e2e_word_detail_phrase", "e2e_word_detail_divider", "e2e_word_detail_phrase",
        "e2e_word_detail_divider", "e2e_word_detail_sentence", "e2e_word_detail_divider", "e2e_word_detail_sentence"}},
      {"no phrases", 0,
       {"heading", "e2e_word_detail_sentence", "e2e_word_detail_divider", "e2e_word_detail_sentence"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The phrase ids start again at p0, and the case without phrases needs an empty table.
    c->exec("DELETE FROM word_phrases");
    for (int i = 0; i < k.phrases; ++i) addPhrase("p" + std::to_string(i), "apple pie " + std::to_string(i), i);
    show();
    // show() waits for the word itself; the phrases may arrive later, so they are awaited here. An
    // empty list counts as arrived.
    ASSERT_TRUE(test::waitFor([&] { return page->state().phrases().has_value() && shownSentences() == 2; }, 3s));
    ui.settle();
    auto* body = dynamic_cast<Gtk::Box*>(findWidget(ui.window, "e2e_word_detail_tab_body"));
    ASSERT_TRUE(body);
    Strings order;
    for (Gtk::Widget* child : body->get_children()) {
      // Hidden children take no room on screen and would add rows the user does not see.
      if (!child->get_visible()) continue;
      // The heading is recognised by the edit switch inside it. Rows above it are dropped, because
      // nothing else is recorded until the heading has been found.
      if (findWidget(*child, "e2e_word_detail_edit_switch")) order.push_back("heading");
      else if (!order.empty()) order.push_back(child->get_name());
    }
    EXPECT_EQ(order, k.order);
  }
}

}  // namespace
}  // namespace vokra::test

// The word detail tabs on a real database: every tab's view, tapped with real pointer events.

#include "app/db/tables/word_relations.h"
#include "app/services/study/word_detail_page_args.h"
#include "tests/ui/page/word_detail/word_detail_screen.h"

namespace vokra::test {
namespace {

// The texts of every visible label called `name` under `root`, in widget order.
void collectLabels(Gtk::Widget& root, const std::string& name, Strings& out) {
  // The return drops the whole subtree, so a label under a hidden parent is left out even when its
  // own visible flag is set.
  if (!root.get_visible()) return;
  if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_name() == name)
    out.push_back(label->get_text());
  if (auto* container = dynamic_cast<Gtk::Container*>(&root))
    for (auto* child : container->get_children()) collectLabels(*child, name, out);
}

// Fixture for the word w1, "apple". SetUp stores its relations in the database, and
// showFixtureWord hands the page a matching word built in memory, so a test can tell what the page
// was given from what it had to read itself.
class WordDetailTabs : public WordDetailScreen {
 protected:
  void SetUp() override {
    WordDetailScreen::SetUp();
    addWord("w2", "apply");
    addMeaning("mw2", "w2", "0", "v.", "申请");
    addWord("w3", "pome");
    db->similarWords().insert(SimilarWord{.wordId = "w1", .similarWordId = "w2", .similarWordSpell = "apply",
                                          .distance = 1, .createTime = kWordDetailT, .updateTime = kWordDetailT});
    // r2 is stored before r1, but the links below and the page's argument put r1 first. The 同根
    // check can therefore tell link order from the order in which the roots were stored.
    addRoot("r2", "pl", "pl", "ROOT", "充满");
    addRoot("r1", "ap", "ap", "PREFIX", "向");
    addLink("r1", "w1");
    // The 正式 in the brackets is what the 同根 tab must show as a note. The argument built in
    // showFixtureWord doesn't hold it.
    addLink("r1", "w2", "申请（正式）");
    addLink("r2", "w1");
  }
  // apple as the page is given it: a meaning with a synonym and a sentence, a look-alike, two roots.
  void showFixtureWord() {
    auto word = std::make_shared<WordVo>();
    word->id = "w1";
    word->spell = "apple";
    word->shortDesc = "An apple,a fruit.";
    MeaningItemVo m;
    m.id = "m1";
    m.ciXing = "n.";
    m.meaning = "苹果";
    m.synonyms = std::vector<SynonymVo>{SynonymVo{.wordId = "w3", .spell = "pome"}};
    // The 3 up-votes here come back as the label text " 3" once the edit switch is on.
    SentenceVo st{.id = "s1", .english = "I eat an apple.", .chinese = "我吃苹果。", .theType = "", .footCount = 0,
                  .handCount = 3};
    // An author other than the learner, so this sentence must not get a delete button.
    st.author.id = "someone";
    m.sentences = std::vector<SentenceVo>{st};
    word->meaningItems = std::vector<MeaningItemVo>{m};
    WordVo apply;
    apply.id = "w2";
    apply.spell = "apply";
    word->similarWords = std::vector<WordVo>{apply};
    CigenWordLinkVo prefix, root;
    prefix.cigen = CigenVo{.id = "r1", .description = "ap", .spell = "ap", .category = "PREFIX"};
    root.cigen = CigenVo{.id = "r2", .description = "pl", .spell = "pl", .category = "ROOT"};
    word->cigenWordLinks = std::vector<CigenWordLinkVo>{prefix, root};
    // With auto play off, nothing is played on entry, and `played` can later be compared with
    // exactly the one synonym tapped.
    show(WordDetailPageArgs{.word = word, .needReQueryWord = false, .autoPlayWordOnEnter = false});
  }
  // Finds the tab's index by its title, so tests don't depend on tab order. A missing title
  // records a failure and gives 0, because a gtest ASSERT can't be used in a function that returns
  // a value.
  int tabOf(const std::string& title) {
    const auto tabs = page->state().tabs();
    for (std::size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i].title == title) return static_cast<int>(i);
    ADD_FAILURE() << "no tab " << title;
    return 0;
  }
  // The index from tabOf names the widget to click and is then compared with the page's state: a
  // title found at 2 clicks e2e_word_detail_tab_2 and expects tabIndex 2. A failed ASSERT leaves
  // only this helper, and the calling test runs on.
  void openTab(const std::string& title) {
    const int i = tabOf(title);
    screen.click("e2e_word_detail_tab_" + std::to_string(i));
    ASSERT_EQ(page->state().tabIndex(), i);
  }
  Strings labels(const std::string& name) {
    Strings out;
    collectLabels(ui.window, name, out);
    return out;
  }
};

TEST_F(WordDetailTabs, EveryTabShowsItsViewAndARelatedWordOpensItsOwnPage) {
  showFixtureWord();
  ASSERT_TRUE(page->state().hasLoaded());

  // 详情: the sentence; the edit switch shows the counts and no 删除 on another learner's sentence.
  EXPECT_TRUE(findWidget(ui.window, "e2e_word_detail_sentence"));
  EXPECT_FALSE(findWidget(ui.window, "e2e_word_detail_sentence_edit"));
  screen.click("e2e_word_detail_edit_switch");
  // The state changes first; settling afterwards lets the widgets follow before they are looked
  // up.
  ASSERT_TRUE(test::waitFor([&] { return page->state().isSentenceEditMode(); }, 2s));
  ui.settle();
  EXPECT_EQ(labelText(ui.window, "e2e_sentence_hand_s1_label"), " 3");
  EXPECT_TRUE(findWidget(ui.window, "e2e_sentence_heart"));
  EXPECT_FALSE(findWidget(ui.window, "e2e_sentence_delete_s1"));
  ui.snapshot("word-detail-tab-detail.png");

  openTab("形近");
  EXPECT_TRUE(findWidget(ui.window, "e2e_word_detail_tip_similar"));
  EXPECT_EQ(labels("e2e_word_detail_related_spell"), Strings{"apply"});
  ui.snapshot("word-detail-tab-similar.png");

  openTab("近义");
  screen.click("e2e_word_detail_synonym_pome");
  EXPECT_TRUE(test::waitFor([&] { return played == Strings{"pome"}; }, 2s)) << "played through the shared session";
  ui.snapshot("word-detail-tab-synonyms.png");

  openTab("同根");
  // Both roots, r1 and r2, must have their words before the labels are read, or the lists below
  // could come out short.
  ASSERT_TRUE(test::waitFor([&] { return page->state().cigenExpandedWords().size() == 2; }, 5s));
  ui.settle();
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(labels("e2e_word_detail_cigen_category"), (Strings{"前缀 PREFIX", "词根 ROOT"})) << "in link order";
  EXPECT_EQ(labels("e2e_word_detail_cigen_note"), Strings{"正式"});
  ui.snapshot("word-detail-tab-cigen.png");

  openTab("形近");
  screen.click("e2e_word_detail_related_apply");
  ASSERT_TRUE(test::waitFor([&] { return !pushed.empty(); }, 2s));
  EXPECT_EQ(pushed.back(), "/word_detail");
  // The cast throws if the page was pushed with another type of argument.
  const auto& next = std::any_cast<const WordDetailPageArgs&>(pushedExtras.back());
  ASSERT_TRUE(next.word);
  EXPECT_EQ(next.word->spell, "apply");
  // The look-alike given to the page had only an id and a spelling, so its own page has to query
  // the rest.
  EXPECT_TRUE(next.needReQueryWord);
  EXPECT_FALSE(next.showNextWordButton);
  EXPECT_TRUE(next.autoPlayWordOnEnter);
  EXPECT_FALSE(next.isThisAnswerWrong);
}

TEST_F(WordDetailTabs, AClosedSimilarTipStaysClosedOnANewPageWhileTheOthersStay) {
  showFixtureWord();
  openTab("形近");
  screen.click("e2e_word_detail_tip_close_similar");
  ASSERT_TRUE(test::waitFor([&] { return !page->state().showSimilarTip(); }, 2s));
  ui.settle();
  EXPECT_FALSE(findWidget(ui.window, "e2e_word_detail_tip_similar")) << "hidden at once";
  EXPECT_TRUE(findWidget(ui.window, "e2e_word_detail_tip_cigen"));
  // The whole map is compared, so a stray write for one of the other tips fails here too.
  EXPECT_EQ(prefs, (std::map<std::string, bool>{{"show_similar_tip", false}}));

  // Shown a second time with the same `prefs`, so the closed tip can only stay closed through the
  // stored value.
  showFixtureWord();
  EXPECT_FALSE(page->state().showSimilarTip());
  EXPECT_TRUE(page->state().showSemanticTip());
  EXPECT_TRUE(page->state().showCigenTip());
}

}  // namespace
}  // namespace vokra::test

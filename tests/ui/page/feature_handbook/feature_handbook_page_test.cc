// The handbook on screen: the progress card and neutral badges with nothing unlocked, typing a search
// into the field, the category chips, a query that empties a category, a locked tip opened, and a new
// look chosen while it shows.

#include "app/page/feature_handbook/feature_handbook_page.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/widget/challenge_option_bar.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/appearance_choice_steps.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

// Each test builds its page with open(), which settles the loop before anything is checked. `page`
// only points at the widget, because the container it is packed into owns it. A test that wants a
// second page therefore nulls `page` and clears the root before it opens again.
class FeatureHandbookPageTest : public testing::Test {
 protected:
  void open(std::vector<std::string> unlocked) {
    ui.window.resize(420, 900);
    page = Gtk::make_managed<FeatureHandbookPage>(std::make_unique<FeatureHandbookState>(unlocked));
    ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    ui.settle();
    // The page is on screen before its last cards exist, so counting straight after show_all()
    // could see only part of them. If the cards are not done within five seconds the wait throws
    // and the test ends there.
    test::iterateUntil([&] { return page->allCardsBuilt(); }, std::chrono::seconds(5));
    ui.settle();
  }
  void TearDown() override {
    // The picture has to be taken before the root is cleared, or it would show an empty window.
    if (HasFailure())
      ui.snapshot(std::string("handbook_") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    clearChildren(ui.root);
    ui.settle();
  }
  // Asks for one card per entry of featureChallenges, so the ids come back in the order of that
  // table and not in the order of the widgets on screen. The expected lists below rely on that
  // order.
  std::vector<std::string> shownCards() {
    std::vector<std::string> out;
    for (const auto& tip : featureChallenges)
      if (ui.find("e2e_handbook_card_" + std::string(tip.id))) out.emplace_back(tip.id);
    return out;
  }
  void type(const std::string& text) {
    // The click puts the focus in the search field, since the keys are sent to the window and go
    // to whatever holds the focus. Nothing is erased first, so callers remove older text with
    // BackSpace.
    screen.click("e2e_handbook_search");
    test::focusWindow(ui.window);
    test::typeKeys(ui.window, text);
    ui.settle();
  }

  // Looks only at the page's direct children and takes the first scrolled window. It returns a
  // reference, so it throws when there is none.
  Gtk::ScrolledWindow& body() {
    for (Gtk::Widget* child : page->get_children())
      if (auto* s = dynamic_cast<Gtk::ScrolledWindow*>(child)) return *s;
    throw std::runtime_error("the handbook has no scrolled body");
  }
  Gtk::Adjustment& scroll() { return *body().get_vadjustment().get(); }
  // The colours a page draws its title, a tip's title and its field in.
  std::vector<std::string> inks() {
    // A widget that is not found adds the text "missing" and its name instead of a colour. The
    // list keeps its three places that way, and a failed comparison names the absent widget.
    std::vector<std::string> out;
    for (const char* name : {"e2e_page_title", "e2e_handbook_title_tip_voice_asr", "e2e_handbook_search"})
      out.push_back(ui.find(name) ? test::colourOf(*ui.find(name)) : std::string("missing ") + name);
    return out;
  }

  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  FeatureHandbookPage* page = nullptr;
};

TEST_F(FeatureHandbookPageTest, NothingUnlockedShowsAnEmptyCountAndNeutralBadges) {
  open({});
  EXPECT_EQ(test::labelText(ui.window, "e2e_page_title"), "玩转技巧与常见问题");
  EXPECT_EQ(test::labelText(ui.window, "e2e_handbook_progress_text"), "秘籍掌握度：0 / 43");
  auto* bar = dynamic_cast<Gtk::ProgressBar*>(ui.find("e2e_handbook_progress_bar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->get_fraction(), 0);
  // 43 is the number of tips, the same total the progress text shows after the slash.
  EXPECT_EQ(shownCards().size(), 43u);
  auto* badge = ui.find("e2e_handbook_badge_tip_ai_assistant");
  ASSERT_NE(badge, nullptr);
  // #10b981 is the colour an unlocked badge takes, as the second half of this test shows, so here
  // it is enough that the locked badge has some other colour.
  EXPECT_NE(test::colourOf(*badge), "#10b981");
  page = nullptr;
  clearChildren(ui.root);
  open({"tip_ai_assistant"});
  EXPECT_EQ(test::labelText(ui.window, "e2e_handbook_progress_text"), "秘籍掌握度：1 / 43");
  EXPECT_EQ(test::colourOf(*ui.find("e2e_handbook_badge_tip_ai_assistant")), "#10b981");
  // A tip that is still locked keeps its neutral badge, so the colour follows each tip and not the
  // count.
  EXPECT_NE(test::colourOf(*ui.find("e2e_handbook_badge_tip_voice_asr")), "#10b981");
}

TEST_F(FeatureHandbookPageTest, TypingFiltersAndTheChipsNarrowTheCategory) {
  open({});
  type("ai");
  EXPECT_EQ(page->state().query(), "ai");
  const auto withAi = shownCards();
  EXPECT_NE(std::find(withAi.begin(), withAi.end(), "tip_ai_assistant"), withAi.end());
  // Fewer than 43 cards proves that the filter removed something. The next check ties the cards on
  // screen to the state's own filtered list.
  EXPECT_LT(withAi.size(), 43u);
  EXPECT_EQ(withAi.size(), page->state().filtered().size());
  // Two BackSpaces remove the two letters of "ai", so the spaces typed next stand alone in the
  // field.
  for (int i = 0; i < 2; ++i) test::pressKey(ui.window, GDK_KEY_BackSpace);
  // Three spaces are trimmed to an empty query, which filters nothing, so all 43 cards return.
  type("   ");
  EXPECT_EQ(page->state().query(), "");
  EXPECT_EQ(shownCards().size(), 43u);
  // The query is empty but the three spaces are still in the field, so they are erased before the
  // chips are tried.
  for (int i = 0; i < 3; ++i) test::pressKey(ui.window, GDK_KEY_BackSpace);
  ui.settle();

  screen.click("e2e_handbook_chip_4");  // 随身听
  EXPECT_EQ(page->state().category(), "随身听");
  EXPECT_EQ(shownCards(), (std::vector<std::string>{"tip_walkman_entries", "tip_walkman_difference",
                                                    "tip_walkman_bookmark_sync", "tip_walkman_scenes",
                                                    "tip_walkman_pure_whitenoise", "tip_walkman_view_detail"}));
  // The search works within the chosen category and nothing there matches "zzz". The progress card
  // and the chips must stay, as they are the learner's way out of an empty list.
  type("zzz");
  EXPECT_TRUE(shownCards().empty());
  EXPECT_NE(ui.find("e2e_handbook_progress"), nullptr);
  EXPECT_NE(ui.find("e2e_handbook_chip_0"), nullptr);
}

TEST_F(FeatureHandbookPageTest, TipsBuiltAfterTheFirstScreenFollowAFilterChosenMeanwhile) {
  // These lines repeat open() without its waiting, because the category has to change while cards
  // are still missing.
  ui.window.resize(420, 900);
  page = Gtk::make_managed<FeatureHandbookPage>(std::make_unique<FeatureHandbookState>(std::vector<std::string>{}));
  ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
  ui.root.show_all();
  page->state().selectCategory("随身听");  // before the first frame: the later cards are not built yet
  ui.settle();
  // Once the remaining cards are built, only the six of the chosen category may show. A card built
  // without regard to the filter would turn up as an extra id.
  test::iterateUntil([&] { return page->allCardsBuilt(); }, std::chrono::seconds(5));
  EXPECT_EQ(shownCards(), (std::vector<std::string>{"tip_walkman_entries", "tip_walkman_difference",
                                                    "tip_walkman_bookmark_sync", "tip_walkman_scenes",
                                                    "tip_walkman_pure_whitenoise", "tip_walkman_view_detail"}));
  // Going back to all categories shows that the cards filtered out while they were being built do
  // exist.
  page->state().selectCategory(FeatureHandbookState::kAll);
  ui.settle();
  EXPECT_EQ(shownCards().size(), 43u) << "every tip has its card";
}

TEST_F(FeatureHandbookPageTest, ALockedTipOpensInFullWithoutItsOptions) {
  open({});
  EXPECT_EQ(ui.find("e2e_handbook_details_tip_voice_asr"), nullptr);
  screen.click("e2e_handbook_toggle_tip_voice_asr");
  ASSERT_NE(ui.find("e2e_handbook_details_tip_voice_asr"), nullptr);
  ui.snapshot("feature_handbook_open_card.png");
  EXPECT_EQ(test::labelText(ui.window, "e2e_handbook_question_tip_voice_asr"),
            "在英译汉或汉译英学习环节，除了点击屏幕选项，还可以怎样答题？");
  EXPECT_EQ(test::labelText(ui.window, "e2e_handbook_explanation_tip_voice_asr"),
            "背单词时直接开口说出答案，无需手动点按。不方便开口时，把答题方式切到「写」即可。");
  // This is the text of one of the tip's options. With nothing unlocked, the open card shows the
  // question and the explanation but must not show this.
  EXPECT_FALSE(ui.showsText("直接开口说出答案（中文释义或英文单词）"));
  screen.click("e2e_handbook_toggle_tip_voice_asr");
  EXPECT_EQ(ui.find("e2e_handbook_details_tip_voice_asr"), nullptr);
}

// The tips are built in the look in force; a look chosen while the page shows builds them again as a
// new start would, and the learner finds the page as they left it.
TEST_F(FeatureHandbookPageTest, ALookChosenWhileItShowsRestylesTheTipsAndKeepsTheLearnersPlace) {
  open({});
  // The colours of the first look are kept so that the check after the change can tell a restyled
  // page from an untouched one.
  const auto emeraldInks = inks();
  screen.click("e2e_handbook_toggle_tip_voice_asr");
  // An open tip and a scrolled body are the two things a rebuild could lose, so both are set up
  // before the look changes.
  for (int i = 0; i < 6; ++i) test::scrollOn(ui.window, body(), GDK_SCROLL_DOWN);
  ui.settle();
  const double scrolled = scroll().get_value();
  // The offset must be well over 100, so that a page thrown back to the top cannot pass the check
  // below, which allows a difference of 1.
  ASSERT_GT(scrolled, 100);

  test::chooseStyle(ui, AppThemeStyle::midnight);
  EXPECT_NEAR(scroll().get_value(), scrolled, 1);
  EXPECT_NE(ui.find("e2e_handbook_details_tip_voice_asr"), nullptr) << "the open tip closed";
  const auto liveInks = inks();
  EXPECT_NE(liveInks, emeraldInks);

  scroll().set_value(0);
  type("ai");
  const auto matching = shownCards();
  // The height is measured before the scale changes, because the larger text is proved by
  // comparing the same label before and after.
  const int textHeight = ui.find("e2e_handbook_progress_text")->get_allocated_height();
  test::chooseScale(ui, AppFontScale::large);
  EXPECT_GT(ui.find("e2e_handbook_progress_text")->get_allocated_height(), textHeight)
      << "the larger text size did not reach the page";
  // The typed search must survive the rebuild both as text in the field and as the filter on the
  // cards.
  EXPECT_EQ(dynamic_cast<Gtk::Entry*>(ui.find("e2e_handbook_search"))->get_text(), "ai");
  EXPECT_EQ(shownCards(), matching);

  page = nullptr;
  clearChildren(ui.root);
  open({});
  // `liveInks` was read under the midnight style, before the text size changed. A page built from
  // nothing must give the same three colours, so restyling a live page leaves no colour of the old
  // look behind.
  EXPECT_EQ(inks(), liveInks) << "a page built under the new look draws otherwise";
}

}  // namespace
}  // namespace vokra

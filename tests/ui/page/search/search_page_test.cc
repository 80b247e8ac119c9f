// The search page over a small dictionary in a real database file, driven by typed keys and taps: the
// rows come in the order of the search stages, Enter and "查词" look the typed word up, a tap on a row
// opens that word, an unknown word stays on the page, and the welcome and not-found panels. Many
// results build only the rows in view and a new text refills them; a theme style and text size chosen
// while the page shows restyle it as a page opened under them.
#include "app/page/search/search_page.h"

#include <gtest/gtest.h>

#include "app/local_word_cache.h"
#include "app/services/word/word_bo.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/widget/appearance_dialogs.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/word_domain_test.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class SearchScreen : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    // Spellings: one exact, three beginning with "app", two with "app" inside, one apart.
    const std::pair<const char*, const char*> words[] = {
        {"app", "应用"},     {"apply", "申请"},  {"apple", "苹果"},  {"appoint", "任命"},
        {"happy", "快乐的"}, {"snapper", "鲷鱼"}, {"zebra", "斑马"},
        // Meanings around "苹果": beginning with it, and holding it inside.
        {"cider", "苹果酒"}, {"crab", "野苹果"},
    };
    for (const auto& [spell, meaning] : words) {
      addWord(spell, spell);
      addMeaning(std::string(spell) + "-0", spell, "0", "n.", meaning);
    }
    cache = std::make_unique<LocalWordCache>(sources);
    bo = std::make_unique<WordBo>(sources);
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    test::settleWithin(50ms);
    WordDomainTest::TearDown();
  }

  SearchPage& show() {
    SearchPageState::Deps d;
    d.fuzzySearch = [this](std::string q) { return cache->fuzzySearchWord(std::move(q)); };
    d.searchLocalOnly = [this](std::string spell) { return bo->searchWordLocalOnly(std::move(spell)); };
    d.searchById = [this](std::string id) { return bo->searchWordById(std::move(id), std::nullopt); };
    d.push = [this](const std::string& location, std::any extra) {
      pushes.emplace_back(location, std::any_cast<WordDetailPageArgs>(extra));
    };
    d.toastError = [this](const std::string& t) { toasts.push_back(t); };
    d.handleDatabaseError = [](std::exception_ptr, std::string, std::string) -> Task<void> { co_return; };
    d.logError = [](const std::string&) {};
    page = Gtk::make_managed<SearchPage>(SearchPageState::create(std::move(d)), SearchPage::Options{});
    ui.root.pack_start(*page, true, true);
    page->show();
    ui.settle();
    return *page;
  }
  // Types into the field with key presses and waits for the rows of the typed text.
  void type(const std::string& keys) {
    test::clickOn(ui.window, screen.named("e2e_search_field"));
    test::typeKeys(ui.window, keys);
    test::iterateUntil([&] { return !page->state().searching(); }, 5s);
    ui.settle();
  }
  // The spellings of the first results, as many as there are row widgets.
  Strings resultSpells() {
    Strings out;
    const auto& results = page->state().results();
    for (std::size_t i = 0; i < results.size() && i < page->rows().size(); ++i) out.push_back(results[i].spell);
    return out;
  }
  Strings rowSpells() {
    Strings out;
    for (Gtk::Widget* row : page->rows()) out.push_back(test::labelText(*row, "e2e_search_row_spell"));
    return out;
  }

  std::unique_ptr<LocalWordCache> cache;
  std::unique_ptr<WordBo> bo;
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  SearchPage* page = nullptr;
  std::vector<std::pair<std::string, WordDetailPageArgs>> pushes;
  Strings toasts;
};

TEST_F(SearchScreen, TypedKeysListTheStagesInOrderAndEnterOpensTheWord) {
  show();
  Gtk::Widget& welcome = screen.named("e2e_search_welcome");
  int x = 0, y = 0;
  ASSERT_TRUE(welcome.translate_coordinates(*page, 0, 0, x, y));
  EXPECT_NEAR(x + welcome.get_allocated_width() / 2.0, page->get_allocated_width() / 2.0, 2)
      << "the welcome panel is centred while no list was ever laid out";
  EXPECT_GT(y, page->get_allocated_height() / 4);
  ui.snapshot("search-welcome.png");
  test::clickOn(ui.window, screen.named("e2e_search_submit"));
  ui.settle();
  EXPECT_TRUE(pushes.empty() && toasts.empty()) << "\"查词\" with the field empty has nothing to look up";
  EXPECT_NE(ui.find("e2e_search_welcome"), nullptr);
  type("app");
  EXPECT_EQ(static_cast<Gtk::Entry&>(screen.named("e2e_search_field")).get_text(), "app");
  EXPECT_EQ(rowSpells(), (Strings{"app", "apple", "apply", "appoint", "happy", "snapper"}))
      << "the exact word, then the prefixes, then the words holding it, each by spelling";
  EXPECT_EQ(ui.find("e2e_search_welcome"), nullptr);
  ui.snapshot("search-results.png");

  test::pressKey(ui.window, GDK_KEY_Return);
  test::iterateUntil([&] { return !pushes.empty(); }, 5s);
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].first, "/word_detail");
  ASSERT_TRUE(pushes[0].second.word);
  EXPECT_EQ(pushes[0].second.word->spell, "app");
  EXPECT_TRUE(pushes[0].second.autoPlayWordOnEnter);
  EXPECT_FALSE(pushes[0].second.needReQueryWord);

  test::clickOn(ui.window, *page->rows().at(2));
  test::iterateUntil([&] { return pushes.size() == 2; }, 5s);
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[1].second.word->spell, "apply");
  EXPECT_FALSE(pushes[1].second.needReQueryWord) << "the full word was found by its id";
}

TEST_F(SearchScreen, AChineseQueryListsMeaningsAfterSpellingsAndAnUnknownWordStays) {
  show();
  type("苹果");
  EXPECT_EQ(rowSpells(), (Strings{"apple", "cider", "crab"})) << "equal meaning, beginning with it, holding it";
  EXPECT_EQ(test::labelText(*page->rows().at(0), "e2e_search_row_meaning"), "n. 苹果");

  for (int i = 0; i < 2; ++i) test::pressKey(ui.window, GDK_KEY_BackSpace);
  type("xyz");
  EXPECT_NE(ui.find("e2e_search_not_found"), nullptr);
  EXPECT_TRUE(page->rows().empty());
  ui.snapshot("search-not-found.png");
  test::clickOn(ui.window, screen.named("e2e_search_submit"));
  test::iterateUntil([&] { return !toasts.empty(); }, 5s);
  EXPECT_EQ(toasts, Strings{"单词 xyz 不存在"});
  EXPECT_TRUE(pushes.empty());
  EXPECT_EQ(ui.find("e2e_search_page"), page) << "the page stays";
}

}  // namespace
}  // namespace vokra

namespace vokra {
namespace {

TEST_F(SearchScreen, ManyResultsBuildOnlyTheRowsInViewAndANewTextRefillsThem) {
  // Sixty words beginning with "tab": more than one search lists and many more than the view shows.
  for (int i = 0; i < 60; ++i) {
    const std::string spell = "tab" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    addWord(spell, spell);
    addMeaning(spell + "-0", spell, "0", "n.", "表格" + std::to_string(i));
  }
  show();
  type("tab");
  const std::size_t found = page->state().results().size();
  const std::size_t shown = page->rows().size();
  EXPECT_GT(shown, 4u);
  EXPECT_LT(shown * 3 / 2, found) << "rows far below the view are not built";
  EXPECT_EQ(rowSpells(), resultSpells());
  EXPECT_EQ(test::labelText(*page->rows().at(0), "e2e_search_row_meaning"), "n. 表格0");
  const int built = page->resultList().builtCount();

  type("4");
  EXPECT_EQ(page->state().results().size(), 10u);
  EXPECT_EQ(rowSpells(), resultSpells());
  EXPECT_EQ(rowSpells().front(), "tab40");
  EXPECT_EQ(test::labelText(*page->rows().at(0), "e2e_search_row_meaning"), "n. 表格40");
  EXPECT_EQ(page->resultList().builtCount(), built) << "the rows in view are refilled, not built anew";

  // Back to the cached results and down to the last with the wheel: the rows built on the way show
  // their own words, and a tap on the last opens it.
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  test::iterateUntil([&] { return page->state().results().size() == found; }, 5s);
  ui.settle();
  auto& list = page->resultList();
  const int lastIndex = static_cast<int>(found) - 1;
  for (int notch = 0; notch < 200 && !list.isRealised(lastIndex); ++notch)
    test::scrollOn(ui.window, list, GDK_SCROLL_DOWN);
  for (int notch = 0; notch < 10; ++notch) test::scrollOn(ui.window, list, GDK_SCROLL_DOWN);
  ui.settle();
  ASSERT_TRUE(list.isRealised(lastIndex));
  Gtk::Widget* last = page->rows().back();
  EXPECT_EQ(test::labelText(*last, "e2e_search_row_spell"), page->state().results().back().spell);
  EXPECT_EQ(test::labelText(*last, "e2e_search_row_meaning"),
            "n. 表格" + std::to_string(std::stoi(page->state().results().back().spell.substr(3))));
  test::clickOn(ui.window, *last);
  test::iterateUntil([&] { return !pushes.empty(); }, 5s);
  ASSERT_EQ(pushes.size(), 1u);
  ASSERT_TRUE(pushes[0].second.word);
  EXPECT_EQ(pushes[0].second.word->spell, page->state().results().back().spell);
}

TEST_F(SearchScreen, AStyleAndTextSizeChosenWhileOpenRestyleThePageAsOneOpenedUnderThem) {
  // A strip beside the page where the pointer closes the dialogs, so that nothing of the page is hovered.
  Gtk::Box aside;
  aside.set_size_request(200, -1);
  ui.root.pack_end(aside, false, false);
  aside.show();
  show();
  type("苹果");
  ASSERT_EQ(rowSpells(), (Strings{"apple", "cider", "crab"}));
  auto choose = [&](Task<void> dialog, const std::string& tile, auto chosen) {
    bool closed = false;
    engine::startTask(std::move(dialog), [&](std::exception_ptr) { closed = true; });
    ui.settle();
    Gtk::Widget* w = ui.find(tile);
    ASSERT_TRUE(w) << tile;
    test::clickOn(ui.window, *w);
    test::iterateUntil(chosen, 3s);
    ASSERT_TRUE(chosen()) << tile;
    test::clickOn(ui.window, aside);
    test::iterateUntil([&] { return closed; }, 3s);
  };
  ASSERT_NO_FATAL_FAILURE(choose(ThemeSelectDialog::show(DarkMode::instance(), &ui.overlay), "e2e_theme_tile_midnight",
                                 [] { return DarkMode::instance().themeStyle() == AppThemeStyle::midnight; }));
  ASSERT_NO_FATAL_FAILURE(choose(FontScaleDialog::show(DarkMode::instance(), &ui.overlay), "e2e_font_tile_large",
                                 [] { return DarkMode::instance().fontScale() == AppFontScale::large; }));
  test::clickOn(ui.window, screen.named("e2e_search_field"));  // the focus back in the field, as after typing
  ui.settle();
  EXPECT_EQ(rowSpells(), (Strings{"apple", "cider", "crab"})) << "the results stay";
  EXPECT_EQ(static_cast<Gtk::Entry&>(screen.named("e2e_search_field")).get_text(), "苹果");
  const std::string live = test::saveSnapshot(*page, "search-midnight-large-live.png");

  ui.discard(*page);
  page = nullptr;
  show();
  type("苹果");
  test::saveSnapshot(*page, "search-midnight-large-fresh.png");
  EXPECT_LT(test::differingPixelShare(*page, live), 0.002)
      << "the page switched live looks as one opened under the style and size";
}

}  // namespace
}  // namespace vokra

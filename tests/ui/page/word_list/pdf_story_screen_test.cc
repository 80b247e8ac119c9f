// The PDF export sheet and the AI story page driven by real clicks from the word-list menu: the
// sheet's defaults at every opening, its choices handed to the export, its dark surface; the story
// page against the fake app server with its blocks, its app-bar buttons by the narration flags, the
// copied text and the narrations, and the request's own veil, which the menu's does not outlast.

#include <gtest/gtest.h>

#include "app/page/word_list/ai_story_page.h"
#include "app/page/word_list/word_list_page.h"
#include "app/router/app_router.h"
#include "app/services/loading_service.h"
#include "app/services/word_list_providers/word_progress_provider.h"
#include "app/widget/loading_overlay_gtk.h"
#include "app/widget/router/router_view.h"
#include "app/widget/sentence_text_view.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using test::FakeReply;

// Builds a word-list page over fake words in a test window and clicks through its menu by widget
// name. The page's export services are swapped for lambdas: PDF requests land in `written`,
// narration calls in `narrated`, and a finished story is pushed on the fixture's own router, whose
// view is laid over the list. The story text comes from a fake server, so its reply has to be
// registered before the menu item is clicked. open() has to run before the screen driver is used,
// because the driver's rest condition reads the page.
constexpr const char* kStoryPath = "/ai/generateAiShortStory.do";

class PdfStoryScreen : public testing::Test {
 protected:
  // The snapshot is taken first, while the widgets still stand. The story's view then leaves the
  // overlay before it is deleted, and the list page is discarded from the window before its own
  // delete. A test that opened no story has a null router view here.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (routerView) static_cast<Gtk::Container&>(ui.overlay).remove(*routerView);
    delete routerView;
    routerView = nullptr;
    if (page) ui.discard(*page);
    delete page;
    page = nullptr;
    test::settleWithin(20ms);
  }
  // Shows a page with `rows` fake words and returns after waiting for the first load. The
  // arguments go into the member `extra` because the page is handed its address, which would
  // dangle after the return if they were a local variable.
  WordListPage& open(int rows) {
    source = std::make_shared<test::FakeWordsSource>(WordListSourceKind::learning, test::spellings(rows));
    extra = WordListPageArgs{.appBarTitle = "本组小结",
                             .wordsProvider = source,
                             .wordProgressProvider = progressProviderFor(WordListSourceKind::learning),
                             .bookMarkProvider = bookMarks,
                             .showAiStory = true};
    WordListPageOptions options;
    options.deps = test::quietPageDeps();
    options.deps.exports.loading = [this]() -> LoadingService& { return loading; };
    // No PDF is made: the request is kept for the test to inspect, and a path is returned as if
    // the writing had succeeded.
    options.deps.exports.writePdf = [this](PdfExportRequest request, std::function<void(const std::string&)>)
        -> Task<std::string> {
      written.push_back(request);
      co_return "/tmp/x.pdf";
    };
    options.deps.exports.shareFiles = [](Strings, std::string) -> Task<void> { co_return; };
    // The suffix tells the two languages apart: a story with hash h1 leaves h1_en or h1_cn, in the
    // order the sounds were asked for.
    options.deps.exports.playAiStoryEnSound = [this](std::string hash) -> Task<void> {
      narrated.push_back(hash + "_en");
      co_return;
    };
    options.deps.exports.playAiStoryCnSound = [this](std::string hash) -> Task<void> {
      narrated.push_back(hash + "_cn");
      co_return;
    };
    // The story page goes on a router of the test's own, shown over the list.
    options.deps.exports.showAiStory = [this](AiStoryPageInput input) {
      // The view is made for the first story and reused after that. It is in the overlay and shown
      // before the push, so the story page has somewhere to appear.
      if (!routerView) {
        routerView = new RouterView(router);
        ui.overlay.add_overlay(*routerView);
        routerView->show_all();
      }
      showAiStoryPage(router, std::move(input));
    };
    options.close = [] {};
    page = new WordListPage(&extra, std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    test::iterateUntil([&] { return page->state().dataLoaded(); }, 5s);
    screen.settle();
    return *page;
  }
  void openSheet() {
    screen.click("e2e_word_list_menu");
    screen.click("e2e_menu_导出为 PDF");
    screen.named("e2e_pdf_export_sheet");
    ui.settle();
  }
  // A missing or differently typed widget fails here by itself. Without that,
  // EXPECT_FALSE(active(...)) would pass for a button that does not exist, since the return value
  // is then false too.
  bool active(const std::string& name) {
    auto* b = dynamic_cast<Gtk::ToggleButton*>(test::findWidget(ui.window, name));
    EXPECT_TRUE(b) << name;
    return b && b->get_active();
  }
  // Checks the unselected choices as well as the selected ones, so a sheet with two modes or both
  // layouts switched on does not pass.
  void expectDefaults() {
    EXPECT_TRUE(active("e2e_pdf_mode_classic"));
    EXPECT_FALSE(active("e2e_pdf_mode_spellDictation"));
    EXPECT_FALSE(active("e2e_pdf_mode_meaningDictation"));
    EXPECT_TRUE(active("e2e_pdf_layout_two"));
    EXPECT_FALSE(active("e2e_pdf_layout_one"));
    EXPECT_TRUE(active("e2e_pdf_phonetics"));
  }
  // The texts of the named widgets under the top page, in widget order.
  Strings textsNamed(const std::string& name) {
    Strings out;
    // Goes depth first, a parent before its children, which yields the texts in the order the
    // containers hold them. The lambda calls itself, hence the std::function.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      // A widget that has the name but is not mapped is left out, so the result holds what is on
      // show and not what is merely built.
      if (w.get_name() == name && w.get_mapped()) {
        if (auto* l = dynamic_cast<Gtk::Label*>(&w)) out.push_back(l->get_text());
        if (auto* s = dynamic_cast<SentenceText*>(&w)) out.push_back(s->text());
      }
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    walk(ui.window);
    return out;
  }
  // The story alternates English and Chinese lines, with a blank line between its two pairs and **
  // around one word in each language of the first pair. The tests rely on this shape: two
  // paragraphs per language, four headings, and marks that must vanish. The hash h1 comes back in
  // the narration calls.
  void replyWithStory(bool en, bool cn) {
    server.on("POST", kStoryPath,
              FakeReply::result({{"storyContent", "Tom ate an **apple** pie.\n汤姆吃了一个**苹果**派。\n\nThen he slept.\n然后他睡了。"},
                                 {"wordsHash", "h1"},
                                 {"enTtsEnabled", en},
                                 {"cnTtsEnabled", cn}}));
  }
  void startStory(bool en, bool cn) {
    replyWithStory(en, cn);
    open(5);
    screen.click("e2e_word_list_menu");
    screen.click("e2e_menu_AI短文");
    screen.named("e2e_ai_story_page");
    ui.settle();
    // The incoming page may still be moving when it is found, so positions and snapshots wait for
    // the end of the transition.
    test::iterateUntil([&] { return !routerView->transitionRunning(); }, 5s);
    ui.settle();
  }

  test::PrefsHome prefs;
  test::FakeAppServer server;
  // Built from the server and declared after it, so it is also destroyed before it.
  test::FakeServerSession session{server};
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window,
                            {.mappedOnly = false,
                             .restsWhen = [this] { return !page->state().isQuerying() && !page->state().isSwitchingMode; }}};
  LoadingService loading;
  std::shared_ptr<test::FakeWordsSource> source;
  std::shared_ptr<test::MemoryBookMarks> bookMarks = std::make_shared<test::MemoryBookMarks>();
  std::any extra;
  // Owned by the fixture as a raw pointer, null until open() and deleted in TearDown.
  WordListPage* page = nullptr;
  AppRouter router;
  RouterView* routerView = nullptr;
  std::vector<PdfExportRequest> written;
  Strings narrated;
};

TEST_F(PdfStoryScreen, TheSheetOpensAtItsDefaultsEveryTimeAndStartsWithTheChoices) {
  open(6);
  openSheet();
  EXPECT_TRUE(ui.showsText("导出词表为 PDF"));
  EXPECT_TRUE(ui.showsText("拼写默写本 (遮挡英文，保留中文和横线)"));
  expectDefaults();
  ui.snapshot("pdf-export-sheet.png");
  // All three choices differ from the defaults and are then thrown away with the close button, so
  // the next opening shows whether any of them was carried over.
  screen.click("e2e_pdf_mode_spellDictation");
  screen.click("e2e_pdf_phonetics");
  screen.click("e2e_pdf_layout_one");
  EXPECT_TRUE(active("e2e_pdf_mode_spellDictation"));
  EXPECT_FALSE(active("e2e_pdf_phonetics"));
  screen.click("e2e_pdf_export_close");
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_pdf_export_sheet"));

  openSheet();
  expectDefaults();
  screen.click("e2e_pdf_export_cancel");
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_pdf_export_sheet"));
  // Two openings have ended by now, one by close and one by cancel, and neither may have started
  // an export.
  EXPECT_TRUE(written.empty());

  openSheet();
  expectDefaults();
  // One column and back to two: the request has to follow the last click, while the mode is a real
  // change from the default.
  screen.click("e2e_pdf_layout_one");
  screen.click("e2e_pdf_layout_two");
  screen.click("e2e_pdf_mode_meaningDictation");
  screen.click("e2e_pdf_export_start");
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_pdf_export_sheet"));
  // The sheet is already gone at this point, but the export may still be on its way to the writer,
  // so the test waits for the request.
  test::iterateUntil([&] { return !written.empty(); }, 5s);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].twoColumns);
  EXPECT_EQ(written[0].mode, PdfExportMode::meaningDictation);
  EXPECT_TRUE(written[0].includePhonetics);
  // The six words are those of open(6), so the whole list is exported, and the title is the page's
  // own app-bar title.
  EXPECT_EQ(written[0].words.size(), 6u);
  EXPECT_EQ(written[0].title, "本组小结");
}

TEST_F(PdfStoryScreen, TheSheetHasADarkSurfaceInTheDarkStyles) {
  // The panel's fill, as its style context draws it: near white in a light style, dark otherwise.
  const auto brightness = [&] {
    auto* panel = test::findWidget(ui.window, "e2e_pdf_export_sheet");
    EXPECT_TRUE(panel);
    // The value -1 would count as dark below, but the expectation above has failed the test by
    // then.
    if (!panel) return -1.0;
    GdkRGBA c;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_background_color(panel->get_style_context()->gobj(), GTK_STATE_FLAG_NORMAL, &c);
    // The channels run from 0 to 1, so their mean is 1 for white and 0 for black; a fill of 0.1,
    // 0.1, 0.2 gives about 0.13 and passes as dark.
    G_GNUC_END_IGNORE_DEPRECATIONS
    return (c.red + c.green + c.blue) / 3;
  };
  for (const auto& [style, dark] : {std::pair{AppThemeStyle::emerald, false}, std::pair{AppThemeStyle::midnight, true},
                                   std::pair{AppThemeStyle::twilight, true}}) {
    SCOPED_TRACE(static_cast<int>(style));
    DarkMode::instance().setThemeStyle(style);
    // The page is opened once, under the light style. The two dark styles are then set while it is
    // alive, so the sheet has to follow a change of style and not just the style at start-up.
    if (!page) open(3);
    openSheet();
    if (dark) {
      EXPECT_LT(brightness(), 0.3);
    } else {
      EXPECT_GT(brightness(), 0.9);
    }
    if (style == AppThemeStyle::midnight) ui.snapshot("pdf-export-sheet-midnight.png");
    screen.click("e2e_pdf_export_close");
  }
}

TEST_F(PdfStoryScreen, TheStoryPageShowsItsBlocksAndCopiesTheTextWithoutMarks) {
  startStory(false, false);
  ASSERT_EQ(server.requestsTo(kStoryPath).size(), 1u);
  // The headings alternate just as the reply's lines do, one for each paragraph, so the two
  // languages are not gathered into separate halves.
  EXPECT_EQ(textsNamed("e2e_ai_story_heading"), (Strings{"英文原文", "中文译文", "英文原文", "中文译文"}));
  const Strings english = textsNamed("e2e_ai_story_paragraph_en");
  ASSERT_EQ(english.size(), 2u);
  EXPECT_EQ(english[0], "Tom ate an apple pie.");
  EXPECT_EQ(textsNamed("e2e_ai_story_paragraph_cn"), (Strings{"汤姆吃了一个苹果派。", "然后他睡了。"}));
  EXPECT_TRUE(ui.showsText("AI生成"));
  EXPECT_TRUE(ui.showsText("轻点文中单词即可查词"));
  EXPECT_TRUE(ui.showsText(AiStoryPage::kTitle));
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_ai_story_play_en"));
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_ai_story_play_cn"));
  ui.snapshot("ai-story-page.png");

  screen.click("e2e_ai_story_copy");
  const std::string copied = Gtk::Clipboard::get()->wait_for_text();
  // rfind with position 0 matches at the very start or not at all, so this is a prefix check: the
  // AI label comes first, then the story without its marks.
  EXPECT_EQ(copied.rfind("AI生成\nTom ate an apple pie.\n", 0), 0u) << copied;
  EXPECT_EQ(copied.find("**"), std::string::npos);
  EXPECT_EQ(session.toasts().texts(ToastType::info), Strings{"已复制到剪贴板"});
}

TEST_F(PdfStoryScreen, TheStoryRequestRunsUnderItsOwnVeilWhileTheMenusGoesAtOnce) {
  replyWithStory(false, false);
  // The held reply keeps the request in flight, which leaves time to look at the veil. With an
  // immediate answer it could be gone before the checks.
  server.hold(kStoryPath);
  open(5);
  // The veil is drawn through this presenter, in the same overlay that later holds the story page.
  loading.setPresenter(std::make_shared<LoadingOverlayGtk>(ui.overlay));
  screen.click("e2e_word_list_menu");
  test::clickOn(ui.window, *test::findWidget(ui.window, "e2e_menu_AI短文"));
  test::iterateUntil([&] { return server.requestsTo(kStoryPath).size() == 1; }, 5s);
  ui.settle();
  EXPECT_FALSE(page->state().isSwitchingMode);
  EXPECT_EQ(test::findWidget(ui.window, "e2e_word_list_busy"), nullptr) << "the menu's veil is gone";
  EXPECT_EQ(test::labelText(ui.window, "e2e_loading_text"), "AI 正在为你创作小短文...");
  ui.snapshot("ai-story-request-veil.png");

  server.release(kStoryPath);
  screen.named("e2e_ai_story_page");
  ui.settle();
  EXPECT_EQ(test::findWidget(ui.window, "e2e_loading_overlay"), nullptr);
  // Still one request: showing the story did not ask the server again.
  EXPECT_EQ(server.requestsTo(kStoryPath).size(), 1u);
}

TEST_F(PdfStoryScreen, TheNarrationButtonsFollowTheFlagsAndPlayTheStorysSounds) {
  startStory(true, true);
  auto* en = test::findWidget(ui.window, "e2e_ai_story_play_en");
  auto* cn = test::findWidget(ui.window, "e2e_ai_story_play_cn");
  auto* copy = test::findWidget(ui.window, "e2e_ai_story_copy");
  ASSERT_TRUE(en && cn && copy);
  // The buttons are compared by their left edges in window coordinates, expected in the order
  // English, Chinese, copy. `y` is overwritten by each call and not used.
  int xEn = 0, xCn = 0, xCopy = 0, y = 0;
  en->translate_coordinates(ui.window, 0, 0, xEn, y);
  cn->translate_coordinates(ui.window, 0, 0, xCn, y);
  copy->translate_coordinates(ui.window, 0, 0, xCopy, y);
  EXPECT_LT(xEn, xCn);
  EXPECT_LT(xCn, xCopy);
  screen.click("e2e_ai_story_play_en");
  screen.click("e2e_ai_story_play_cn");
  // The sounds are played by tasks, so both calls are awaited before their order is compared.
  test::iterateUntil([&] { return narrated.size() == 2; }, 5s);
  EXPECT_EQ(narrated, (Strings{"h1_en", "h1_cn"}));
  ui.snapshot("ai-story-page-narrated.png");
}

}  // namespace
}  // namespace vokra

// The word detail frame under real pointer input: the picture strip (pictures served by the fake
// server), the handle, the tab bar, the next-word bar and its placement, and the playback notice.

#include <gdkmm/pixbuf.h>

#include "app/db/tables/images.h"
#include "app/db/tables/word_relations.h"
#include "app/page/word_detail/widgets/detail_tab_card.h"
#include "app/services/word_images/word_image_service.h"
#include "tests/ui/page/word_detail/word_detail_screen.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::kWordDetailT;
using test::Strings;
using test::kWordDetailT;
using test::Strings;

// Extends the shared fixture with pictures: three files on the fake server, and user L, who is
// also the author of each row that addImage writes. Tests insert their rows first and then open a
// page, because the page reads the database as it loads.
class WordDetailFrame : public test::WordDetailScreen {
 protected:
  void SetUp() override {
    WordDetailScreen::SetUp();
    // The sources are static state that outlives a test, and this callback captures the fixture,
    // so TearDown has to replace it. The base address is asked of the server at each call.
    WordImageService::installSources({.imgBaseUrl = [this] { return server.baseUrl() + "/img/"; }});
    // The three files differ in shape, wide, tall and square, so the strip is laid out with more
    // than one aspect ratio.
    server.on("GET", "/img/word/red.png", test::FakeReply::bytes(test::solidPng(400, 200, 0xE53935FF), "image/png"));
    server.on("GET", "/img/word/green.png", test::FakeReply::bytes(test::solidPng(200, 300, 0x43A047FF), "image/png"));
    server.on("GET", "/img/word/blue.png", test::FakeReply::bytes(test::solidPng(300, 300, 0x1E88E5FF), "image/png"));
    // The author may see a picture under review.
    userId = "L";
  }
  void TearDown() override {
    // The base TearDown destroys the page, so it runs while the picture sources are still
    // installed. The sources are emptied once no page is left to use them.
    WordDetailScreen::TearDown();
    WordImageService::installSources({});
  }
  // A missing status is stored as null, which the cases below treat like APPROVED: the picture
  // shows without the review label.
  void addImage(const std::string& id, const std::string& file, std::optional<std::string> status = std::nullopt) {
    db->wordImages().insert(WordImage{.id = id, .imageFile = file, .foot = 0, .hand = 0, .authorId = "L",
                                      .wordId = "w1", .status = status, .createTime = kWordDetailT,
                                      .updateTime = kWordDetailT});
  }
  // Opens the page with the next-word bar, which the plain show() leaves out. The word carries
  // just its id and spelling; needReQueryWord makes the page fetch the rest from the database.
  WordDetailPage& showNext() {
    auto word = std::make_shared<WordVo>();
    word->id = "w1";
    word->spell = "apple";
    WordDetailPageArgs args{.word = word, .needReQueryWord = true, .isThisAnswerWrong = true,
                            .showNextWordButton = true, .autoPlayWordOnEnter = false};
    args.onNextWord = [this] { ++nextWords; };
    return show(std::move(args));
  }
  bool shows(const std::string& name) { return ui.find(name) != nullptr; }
  // The strip once its slide has ended.
  bool stripSettles(bool shown) {
    // Polls because the strip slides. For a shown strip the parent revealer must report its child
    // as fully revealed, which GTK does when the transition is over. For a hidden one the strip
    // must no longer be found at all, so a slide still under way counts as neither.
    return test::waitFor(
        [&] {
          Gtk::Widget* strip = ui.find("e2e_word_detail_pictures");
          auto* revealer = strip ? dynamic_cast<Gtk::Revealer*>(strip->get_parent()) : nullptr;
          return shown ? revealer && revealer->get_child_revealed() : !strip;
        },
        3s);
  }
  // A missing widget is recorded as a failure and yields an empty allocation, so the caller goes
  // on with zeros instead of dereferencing null.
  Gtk::Allocation allocationOf(const std::string& name) {
    Gtk::Widget* w = ui.find(name);
    if (!w) ADD_FAILURE() << "no widget " << name;
    return w ? w->get_allocation() : Gtk::Allocation();
  }
  // The new size reaches the page in a later allocation, hence the wait. The ASSERT leaves just
  // this helper, so a caller has to wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
  void resize(int width) {
    ui.window.resize(width, 700);
    ASSERT_TRUE(test::waitFor([&] { return page->get_allocated_width() == width; }, 3s)) << page->get_allocated_width();
    ui.settle();
  }

  int nextWords = 0;
};

TEST_F(WordDetailFrame, ThePictureStripShowsTheFirstTwoPicturesAndAnAddTileForOne) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::optional<std::string>>> images;  // file, status
    bool strip;
    // The expected tile names, numbered from 0 without gaps. Their count is also the index of the
    // first tile that must be absent.
    Strings tiles;
    bool addTile;
    bool pending;
  };
  const std::vector<Case> cases = {
      {"no picture", {}, false, {}, false, false},
      {"one picture", {{"red.png", std::nullopt}}, true, {"e2e_word_detail_picture_0"}, true, false},
      {"three pictures",
       {{"red.png", std::nullopt}, {"green.png", "APPROVED"}, {"blue.png", std::nullopt}},
       true,
       {"e2e_word_detail_picture_0", "e2e_word_detail_picture_1"},
       false,
       false},
      {"one under review", {{"red.png", "PENDING"}}, true, {"e2e_word_detail_picture_0"}, true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The ids start again at img1 in each case, so rows of the previous case have to go first.
    c->exec("DELETE FROM word_images");
    int n = 0;
    for (const auto& [file, status] : k.images) addImage("img" + std::to_string(++n), file, status);
    show();
    ASSERT_TRUE(stripSettles(k.strip));
    for (const auto& tile : k.tiles) EXPECT_TRUE(shows(tile)) << tile;
    // With three pictures two tiles are expected, so this looks for e2e_word_detail_picture_2 and
    // finds none. With no picture it looks for tile 0.
    EXPECT_FALSE(shows("e2e_word_detail_picture_" + std::to_string(k.tiles.size())));
    EXPECT_EQ(shows("e2e_word_detail_add_picture"), k.addTile);
    EXPECT_EQ(ui.showsText("添加配图"), k.addTile);
    EXPECT_EQ(ui.showsText("AI审核中"), k.pending);
    // Two cases have one picture each; the suffix keeps word-detail-pictures-1.png and
    // word-detail-pictures-1-pending.png apart.
    ui.snapshot("word-detail-pictures-" + std::to_string(k.images.size()) + (k.pending ? "-pending" : "") + ".png");
  }
}

TEST_F(WordDetailFrame, AKeyboardInsetHidesTheStripAndTheAddTileOpensThePictureSearch) {
  addImage("img1", "red.png");
  show();
  ASSERT_TRUE(stripSettles(true));
  // The inset alone must fold the strip away: the window keeps its size and the header is not
  // touched.
  page->setBottomInset(280);
  EXPECT_TRUE(stripSettles(false)) << "the keyboard covers the window";
  page->setBottomInset(0);
  // The add tile sits in the strip, so the strip must be fully back before the click below.
  ASSERT_TRUE(stripSettles(true));

  screen.click("e2e_word_detail_add_picture");
  ASSERT_EQ(pushed, Strings{"/pic_search"});
  ASSERT_TRUE(picArgs);
  EXPECT_EQ(picArgs->wordId, "w1");
  EXPECT_EQ(picArgs->spell, "apple");
  // Inserted while the fake picture search is still open, so the page can learn of this picture
  // only by reading the word again.
  addImage("img2", "green.png");
  // Ends the wait inside the fake pushUntilClosed, which the page takes as the search having
  // closed.
  picClosed.complete(true);
  EXPECT_TRUE(test::waitFor([&] { return shows("e2e_word_detail_picture_1"); }, 5s)) << "read again on return";
  // Two pictures fill the strip, so the second one takes the place of the add tile.
  EXPECT_FALSE(shows("e2e_word_detail_add_picture"));
}

TEST_F(WordDetailFrame, TheHeaderIsAsTallAsItsContentUpToFortyFivePercentOfThePage) {
  // A fixed window gives the cap a known scale: for a page 720 px high it is 720 * 0.45 - 20 = 304
  // px.
  ui.window.resize(1280, 720);
  struct Case {
    const char* name;
    int definitions;  // English definition lines
    // Whether the content is expected to be taller than the cap, so that the header scrolls.
    bool capped;
  } cases[] = {{"apple as it is", 0, false}, {"a few definitions", 3, false}, {"forty definitions", 40, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::string lines;
    for (int i = 0; i < k.definitions; ++i) lines += "n. a round fruit of a tree, number " + std::to_string(i) + "\n";
    // Zero definitions write NULL rather than an empty text. The lines are spliced into the SQL
    // unescaped, which works because they hold no single quote.
    c->exec("UPDATE words SET en_definition = " + (k.definitions ? "'" + lines + "'" : std::string("NULL")) +
            " WHERE id = 'w1'");
    show();
    // A new page has no height until it is allocated, and a cap computed from that would be
    // meaningless.
    ASSERT_TRUE(test::waitFor([&] { return page->get_allocated_height() > 600; }, 3s));
    ui.settle();
    auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(ui.find("e2e_word_detail_header_scroll"));
    ASSERT_TRUE(scroll);
    // A scrolled window wraps a child that cannot scroll itself in a viewport, so the real content
    // is one level further down.
    Gtk::Widget* content = dynamic_cast<Gtk::Bin*>(scroll->get_child())->get_child();
    int minimum = 0, natural = 0;
    // Wrapped text makes the height depend on the width, so the natural height is asked for at the
    // width the content really has.
    content->get_preferred_height_for_width(content->get_allocated_width(), minimum, natural);
    const int cap = static_cast<int>(page->get_allocated_height() * 0.45) - 20;  // less the handle's strip
    const int height = scroll->get_allocated_height();
    // The header takes the smaller of the two heights. One pixel is allowed for rounding, as the
    // cap is cut down to a whole number.
    EXPECT_NEAR(height, std::min(natural, cap), 1) << "content " << natural << ", cap " << cap;
    // Makes sure the case really falls on the side of the cap it was written for; otherwise the
    // height check could pass without testing that branch.
    EXPECT_EQ(natural > cap, k.capped);
    if (!k.capped) {
      // The handle sits right under the last line of the header: no empty band between them.
      int x = 0, contentBottom = 0, handleTop = 0;
      // Both edges are converted to page coordinates to be comparable; x is a throwaway. For
      // capped content the bottom lies below the visible part, which is why this is checked for
      // uncapped headers only.
      content->translate_coordinates(*page, 0, natural, x, contentBottom);
      ui.find("e2e_word_detail_handle")->translate_coordinates(*page, 0, 0, x, handleTop);
      EXPECT_NEAR(handleTop, contentBottom, 1);
    }
    ui.snapshot(std::string("word-detail-header-") + std::to_string(k.definitions) + ".png");
  }
}

TEST_F(WordDetailFrame, TheHandleFoldsAndUnfoldsTheHeaderAtOnce) {
  addImage("img1", "red.png");
  show();
  ASSERT_TRUE(stripSettles(true));
  // The height of the spelling label stands in for its font size, which shrinks when the header
  // folds.
  const int expandedHeight = allocationOf("e2e_word_detail_spell").get_height();
  ui.snapshot("word-detail-expanded.png");

  screen.click("e2e_word_detail_handle");
  EXPECT_FALSE(page->state().isHeaderExpanded());
  EXPECT_TRUE(stripSettles(false));
  EXPECT_FALSE(shows("e2e_word_detail_meaning_section"));
  EXPECT_LT(allocationOf("e2e_word_detail_spell").get_height(), expandedHeight) << "22 px instead of 28";
  ui.snapshot("word-detail-collapsed.png");

  // No cool-down for the handle, whatever the scrolling did a moment ago.
  page->state().onTabScrollUpdate({.delta = 20, .offset = 40, .fromDrag = true});
  // This click follows the drag update directly, with no wait between them, so a delay after
  // scrolling would make it fail to unfold the header.
  screen.click("e2e_word_detail_handle");
  EXPECT_TRUE(page->state().isHeaderExpanded());
  EXPECT_TRUE(stripSettles(true));
}

TEST_F(WordDetailFrame, TabTapsSwitchTheViewAndTheAiTabHidesTheNextWordBar) {
  // The similar word must exist before the page loads, since it is what adds the 形近 tab between 详情
  // and AI 助教.
  addWord("w2", "apply");
  addMeaning("mw2", "w2", "0", "v.", "申请");
  db->similarWords().insert(SimilarWord{.wordId = "w1", .similarWordId = "w2", .similarWordSpell = "apply",
                                        .distance = 1, .createTime = kWordDetailT, .updateTime = kWordDetailT});
  showNext();
  ASSERT_TRUE(page->state().hasLoaded());
  const auto tabs = page->state().tabs();
  ASSERT_EQ(tabs.size(), 3u) << "详情, 形近 and AI 助教";
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_detail_spell"), "apple");
  EXPECT_TRUE(shows("e2e_detail_next_word"));
  EXPECT_TRUE(shows("e2e_word_detail_tab_view_0"));

  // Tab indices follow the order on the bar: 0 is 详情, 1 is 形近 and 2 is AI 助教.
  screen.click("e2e_word_detail_tab_1");
  EXPECT_EQ(page->state().tabIndex(), 1);
  EXPECT_TRUE(shows("e2e_word_detail_tab_view_1"));
  EXPECT_FALSE(shows("e2e_word_detail_tab_view_0"));
  EXPECT_TRUE(shows("e2e_detail_next_word"));

  screen.click("e2e_word_detail_tab_2");
  EXPECT_EQ(page->state().tabIndex(), 2);
  EXPECT_FALSE(shows("e2e_detail_next_word")) << "not under the AI tab";
  EXPECT_FALSE(page->state().isHeaderExpanded()) << "the AI tab folds the header";
  ui.snapshot("word-detail-ai-tab.png");

  screen.click("e2e_word_detail_tab_0");
  EXPECT_TRUE(shows("e2e_detail_next_word"));
  EXPECT_TRUE(shows("e2e_word_detail_tab_view_0"));
}

TEST_F(WordDetailFrame, ATabShowsItsCountOnlyAboveZero) {
  const AppThemeConfig palette = AppThemeConfig::of(AppThemeStyle::emerald);
  // A count of zero and a missing count must look the same, the bare title; 7 adds a second label
  // after it.
  for (const auto& [count, texts] : std::vector<std::pair<std::optional<int>, Strings>>{
           {0, {"同根"}}, {std::nullopt, {"同根"}}, {7, {"同根", "7"}}}) {
    // The missing count appears as -1 in the trace, which tells it from the zero case.
    SCOPED_TRACE(count.value_or(-1));
    auto& item = detailTabItem({WordDetailTabKind::cigen, "同根", count}, palette);
    ui.root.pack_start(item, Gtk::PACK_SHRINK);
    item.show_all();
    ui.settle();
    Strings shown;
    test::DialogTestWindow::texts(item, shown);
    EXPECT_EQ(shown, texts);
    // The item is removed before the next one is built, so the items do not pile up in the window.
    ui.discard(item);
  }
}

TEST_F(WordDetailFrame, TheNextWordButtonIsCentredBelow560PxAndRightAlignedFrom560) {
  showNext();
  // 559 and 560 are the two sides of the switch; 900 shows that the right margin does not grow
  // with the window.
  for (const int width : {559, 560, 900}) {
    SCOPED_TRACE(width);
    ASSERT_NO_FATAL_FAILURE(resize(width));
    const auto bar = allocationOf("e2e_word_detail_next_bar");
    const auto button = allocationOf("e2e_detail_next_word");
    ASSERT_EQ(bar.get_width(), width);
    // The free room on each side of the button inside the bar. At width 560 with a right gap of
    // 28, the left gap is 532 less the button's width.
    const int left = button.get_x() - bar.get_x(), right = bar.get_x() + bar.get_width() - button.get_x() - button.get_width();
    if (width < 560) {
      // An odd amount of free room cannot be halved evenly, so the two gaps may differ by one
      // pixel.
      EXPECT_LE(std::abs(left - right), 1) << left << " " << right;
    } else {
      EXPECT_EQ(right, 28);
      // A button stretched across the bar would have equal margins, so a larger left gap shows
      // that it kept its own width.
      EXPECT_GT(left, 28);
    }
    ui.snapshot("word-detail-next-" + std::to_string(width) + ".png");
  }
}

TEST_F(WordDetailFrame, TheNextWordButtonClosesThePageThenGoesOnOnce) {
  showNext();
  screen.click("e2e_detail_next_word");
  ASSERT_TRUE(test::waitFor([&] { return nextWords == 1; }, 3s));
  EXPECT_EQ(closed, std::vector<bool>{true}) << "the opener is told before the next word is asked for";
  EXPECT_EQ(pops, 1);
  EXPECT_TRUE(page->state().isGoingNext());
  EXPECT_TRUE(shows("e2e_detail_next_word_spinner"));
  // The fake pop merely counts, so the page is still there for a second click. While it is going
  // on, that click must change neither counter.
  screen.click("e2e_detail_next_word");
  EXPECT_EQ(nextWords, 1);
  EXPECT_EQ(pops, 1);
}

TEST_F(WordDetailFrame, AFailedPlaybackShowsItsNoticeInRedAfterTheSoundIcon) {
  show();
  EXPECT_FALSE(shows("e2e_word_detail_playback_notice"));
  playbackStatus.set({.fallbackText = "", .fallbackType = AudioFallbackType::failed, .label = ""});
  ui.settle();
  ASSERT_TRUE(shows("e2e_word_detail_playback_notice"));
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_detail_playback_notice"), "网络不佳");
  auto* notice = ui.find("e2e_word_detail_playback_notice");
  const auto color = notice->get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
  // High red with low green tells the red of a failure from the amber of a fallback, whose green
  // is much higher.
  EXPECT_GT(color.get_red(), 0.8);
  EXPECT_LT(color.get_green(), 0.3);
  EXPECT_GT(allocationOf("e2e_word_detail_playback_notice").get_x(), allocationOf("e2e_word_detail_sound").get_x());
  ui.snapshot("word-detail-playback-failed.png");

  // A notice about another word, and the amber fallbacks.
  playbackStatus.set({.fallbackText = "pear", .fallbackType = AudioFallbackType::failed, .label = ""});
  // The page shows apple, so a failure that names pear must take the notice away rather than leave
  // the old one standing.
  ui.settle();
  EXPECT_FALSE(shows("e2e_word_detail_playback_notice"));
  // Written with a capital on purpose: the match with apple ignores case.
  playbackStatus.set({.fallbackText = "Apple", .fallbackType = AudioFallbackType::ttsFallback, .label = ""});
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_detail_playback_notice"), "系统朗读");
  playbackStatus.set({.fallbackText = "", .fallbackType = AudioFallbackType::none, .label = ""});
  ui.settle();
  EXPECT_FALSE(shows("e2e_word_detail_playback_notice"));
}

TEST_F(WordDetailFrame, AReReadWithAnotherTabSetRebuildsTheTabCard) {
  showNext();
  ASSERT_EQ(page->state().tabs().size(), 2u) << "详情 and AI 助教";
  // With two tabs, index 1 is the AI tab. Selecting it hides the next-word bar and folds the
  // header, and both must be undone by the re-read.
  screen.click("e2e_word_detail_tab_1");
  ASSERT_EQ(page->state().tabIndex(), 1);
  addWord("w2", "apply");
  addMeaning("mw2", "w2", "0", "v.", "申请");
  db->similarWords().insert(SimilarWord{.wordId = "w1", .similarWordId = "w2", .similarWordSpell = "apply",
                                        .distance = 1, .createTime = kWordDetailT, .updateTime = kWordDetailT});
  // The row was added after the page had loaded, so the tab set changes from two to three only
  // through this reload.
  test::runUntilComplete(page->state().reloadWordData());
  ui.settle();
  EXPECT_EQ(page->state().tabLength(), 3);
  // The index is kept, not the tab: 1 meant AI 助教 before the reload and means 形近 after it.
  EXPECT_EQ(page->state().tabIndex(), 1);
  EXPECT_TRUE(shows("e2e_word_detail_tab_2")) << "the card has the new tab";
  EXPECT_TRUE(shows("e2e_word_detail_tab_view_1"));
  EXPECT_TRUE(shows("e2e_detail_next_word")) << "the selection now names 形近, not the AI tab";
  EXPECT_TRUE(page->state().isHeaderExpanded()) << "a re-read unfolds the header";
}

}  // namespace
}  // namespace vokra

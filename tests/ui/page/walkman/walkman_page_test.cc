// The walkman screen over fake sounds on a manual clock, driven by taps and timed drags: the position
// and its bar, the word block's parts, the highlighted words of a sentence, the tap and swipe
// gestures, the word-detail link while paused, the panel's dim layer and its disabled pills, and the
// list read after the page's first frame.
#include "app/page/walkman/walkman_page.h"

#include <gtest/gtest.h>

#include "app/theme/app_theme.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/probes/walkman_page_state_probe.h"
#include "tests/support/walkman_fakes.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Plays = std::vector<std::string>;
using test::runUntilComplete;

std::vector<std::string> spells(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("word" + std::to_string(i));
  return out;
}

class WalkmanScreen : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
  }

  WalkmanPage& show(WalkmanParams params) {
    build(std::move(params));
    test::iterateUntil([&] { return page->state().loaded; }, 5s);
    ui.settle();
    return *page;
  }
  WalkmanPage& build(WalkmanParams params) {
    auto deps = h.deps();
    deps.leave = [this] { ++h.leaves; };
    WalkmanPage::Options options;
    options.routeExtra = std::move(params);
    options.assetsDir = std::string(VOKRA_BUNDLE_DIR) + "/assets";
    options.applyFullScreenMode = [this](std::optional<bool> on) -> Task<void> {
      h.fullScreen.push_back(on);
      co_return;
    };
    options.openWordDetail = [this](WordDetailPageArgs args) -> Task<void> {
      details.push_back(args);
      co_await detailClosed.wait();
    };
    page = Gtk::make_managed<WalkmanPage>(WalkmanPageState::create(std::move(deps)), std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    return *page;
  }
  // A tap at the centre of `name` as the page's gesture area gets it (the widget itself may have no
  // window of its own, or not react).
  void tapThrough(const std::string& name) {
    Gtk::Widget& target = screen.named(name);
    Gtk::Widget& area = screen.named("e2e_walkman_content");
    int x = 0, y = 0;
    ASSERT_TRUE(target.translate_coordinates(area, target.get_allocated_width() / 2, target.get_allocated_height() / 2, x, y));
    test::clickOn(ui.window, area, x, y);
    ui.settle();
  }
  // A horizontal drag across the word area at `pxPerSecond` (negative: to the left). Its motions are
  // 40 ms apart, more than a frame: the toolkit hands over motions at the frame, so closer ones could
  // only come late or merged. A fast swipe is twice the page's threshold or more: a loaded machine
  // stamps the motions later than they were sent, and the measured speed falls.
  void swipe(double pxPerSecond) {
    Gtk::Widget& area = screen.named("e2e_walkman_content");
    const int y = area.get_allocated_height() / 2, x0 = area.get_allocated_width() / 2;
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i <= 5; ++i) points.emplace_back(x0 + static_cast<int>(pxPerSecond * 0.04 * i), y);
    test::dragOn(ui.window, area, points, 1, {}, 40);
    ui.settle();
  }
  WalkmanPageState& state() { return page->state(); }

  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  test::WalkmanHarness h;
  WalkmanPage* page = nullptr;
  std::vector<WordDetailPageArgs> details;
  Completion<bool> detailClosed;
};

TEST_F(WalkmanScreen, ShowsThePositionAndItsBar) {
  show(h.paramsFor(spells(40), std::string(R"({"playInterval":3000})"), 9));
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_position"), "10 / 40");
  EXPECT_DOUBLE_EQ(page->progressFraction(), 0.25);
  // The bar's primary colour reaches a quarter of its width.
  Gtk::Widget& bar = screen.named("e2e_walkman_progress");
  const unsigned primary = AppThemeConfig::of(DarkMode::instance().themeStyle()).primary.argb & 0xFFFFFF;
  int x = 0, y = 0;
  bar.translate_coordinates(ui.window, 0, 1, x, y);
  const int w = bar.get_allocated_width();
  EXPECT_EQ(test::pixelAt(ui.window, x + w / 5, y) & 0xFFFFFF, primary);
  EXPECT_NE(test::pixelAt(ui.window, x + w * 3 / 10, y) & 0xFFFFFF, primary);
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_title"), "学习中");
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_spell"), "word9");
}

TEST_F(WalkmanScreen, EveryDisplayPartAndTheScenes) {
  h.sentencesOf["word0"] = {test::sentence("d0")};
  h.sentencesOf["word0"][0].english = "x < y & z, a <b>word</b> b";
  auto params = h.paramsFor(
      spells(3),
      std::string(R"({"showPronounce":true,"showMeaning":true,"showSentence":true,"showChinese":true,"playInterval":2147483647})"));
  h.words->shape = [](WordVo& w) {
    w.americaPronounce = "ˈwɜːd";
    MeaningItemVo n, v;
    n.ciXing = "n.";
    n.meaning = "单词；话语";
    v.ciXing = "v.";
    v.meaning = "措辞";
    w.meaningItems = std::vector<MeaningItemVo>{n, v};
  };
  show(std::move(params));
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_pronounce"), "[ˈwɜːd]");
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_sentence_en"), "x < y & z, a word b");
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_sentence_cn"), "中文d0");
  // "word" alone is bold; the text before it is not markup and not bold.
  auto* english = dynamic_cast<Gtk::Label*>(&screen.named("e2e_walkman_sentence_en"));
  ASSERT_TRUE(english);
  PangoAttrList* attrs = gtk_label_get_attributes(english->gobj());
  ASSERT_TRUE(attrs);
  PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
  std::vector<std::pair<int, int>> bold;
  do {
    int start = 0, end = 0;
    pango_attr_iterator_range(it, &start, &end);
    if (auto* a = pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT);
        a && reinterpret_cast<PangoAttrInt*>(a)->value == PANGO_WEIGHT_BOLD)
      bold.emplace_back(start, end);
  } while (pango_attr_iterator_next(it));
  pango_attr_iterator_destroy(it);
  const std::string shown = english->get_text();
  ASSERT_EQ(bold.size(), 1u);
  EXPECT_EQ(shown.substr(bold[0].first, bold[0].second - bold[0].first), "word");
  EXPECT_FALSE(english->get_use_markup());
  ui.snapshot("walkman-minimal.png");

  // 夏夜虫鸣: its picture under the dark gradient, white text.
  runUntilComplete(WalkmanPageStateProbe::applyScene(state(), WalkmanScene::night, false));
  ui.settle();
  const unsigned top = test::pixelAt(ui.window, 5, 5) & 0xFFFFFF;
  EXPECT_LT(test::colourChannel(top, 16) + test::colourChannel(top, 8) + test::colourChannel(top, 0), 3u * 60);
  EXPECT_EQ(test::colourOf(screen.named("e2e_walkman_spell")), "#ffffff");
  ui.snapshot("walkman-night.png");
}

// The list is read and its first word played once the page has drawn its first frame (the slide in
// waits for neither); then the word and its position show.
TEST_F(WalkmanScreen, TheListIsReadAndTheFirstWordPlayedAfterThePagesFirstFrame) {
  build(h.paramsFor(spells(3), std::string(R"({"playInterval":3000})")));
  EXPECT_FALSE(state().loaded) << "not while the page is built";
  std::optional<bool> loadedAtFirstDraw;
  page->signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        if (!loadedAtFirstDraw) loadedAtFirstDraw = state().loaded;
        return false;
      },
      false);
  test::iterateUntil([&] { return !h.sound->names().empty(); }, 5s);
  ASSERT_TRUE(loadedAtFirstDraw.has_value());
  EXPECT_FALSE(*loadedAtFirstDraw);
  EXPECT_TRUE(state().loaded);
  EXPECT_EQ(h.sound->names(), Plays{"word:word0"});
  ui.settle();
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_spell"), "word0");
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_position"), "1 / 3");
}

TEST_F(WalkmanScreen, ATapPlaysTheNextWordOnlyInTheManualInterval) {
  show(h.paramsFor(spells(3), std::string(R"({"playInterval":3000})")));
  ASSERT_EQ(h.sound->names(), Plays{"word:word0"});
  tapThrough("e2e_walkman_word");
  h.clock.advance(50);
  EXPECT_EQ(h.sound->names(), Plays{"word:word0"});
  EXPECT_EQ(state().currentIndex, 0);

  state().playInterval = kWalkmanManualInterval;
  tapThrough("e2e_walkman_word");
  h.clock.advance(50);
  EXPECT_EQ(h.sound->names(), (Plays{"word:word0", "word:word1"}));
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_position"), "2 / 3");
}

TEST_F(WalkmanScreen, OnlyAFastSwipeChangesTheWord) {
  show(h.paramsFor(spells(5), std::string(R"({"playInterval":3000})")));
  swipe(-400);
  h.clock.advance(50);
  EXPECT_EQ(state().currentIndex, 0);
  EXPECT_EQ(h.sound->names(), Plays{"word:word0"});
  swipe(1200);  // to the right on the first word: the last
  h.clock.advance(50);
  EXPECT_EQ(state().currentIndex, 4);
  swipe(-1200);  // to the left: the next, round the end
  h.clock.advance(50);
  EXPECT_EQ(state().currentIndex, 0);
  EXPECT_EQ(h.sound->names(), (Plays{"word:word0", "word:word4", "word:word0"}));
}

TEST_F(WalkmanScreen, InTheManualIntervalATapOnTheWordGoesOnAndARightSwipeGoesBack) {
  show(h.paramsFor(spells(20), std::string(R"({"playInterval":2147483647})"), 17));
  ASSERT_EQ(test::labelText(*page, "e2e_walkman_position"), "18 / 20");
  screen.click("e2e_walkman_spell");
  h.clock.advance(50);
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_position"), "19 / 20");
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_spell"), "word18");
  // Beside the word, on the column's blank: the same area.
  Gtk::Widget& area = screen.named("e2e_walkman_content");
  int x = 0, y = 0;
  ASSERT_TRUE(screen.named("e2e_walkman_spell").translate_coordinates(area, 0, 0, x, y));
  test::clickOn(ui.window, area, 8, y + 4);
  ui.settle();
  h.clock.advance(50);
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_position"), "20 / 20");

  swipe(1200);  // a swipe is no tap as well: it goes back one
  h.clock.advance(50);
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_position"), "19 / 20");
  EXPECT_EQ(h.sound->names(), (Plays{"word:word17", "word:word18", "word:word19", "word:word18"}));
  ui.snapshot("walkman-after-a-tap.png");
}

TEST_F(WalkmanScreen, TheDetailLinkWorksOnlyWhilePaused) {
  show(h.paramsFor(spells(3), std::string(R"({"playInterval":3000})")));
  EXPECT_FALSE(screen.named("e2e_walkman_detail").get_sensitive());
  EXPECT_EQ(screen.named("e2e_walkman_detail").get_opacity(), 0.0);  // faded out

  screen.click("e2e_walkman_play");
  EXPECT_TRUE(state().paused);
  EXPECT_TRUE(screen.named("e2e_walkman_detail").get_sensitive());
  EXPECT_EQ(screen.named("e2e_walkman_detail").get_opacity(), 1.0);
  screen.click("e2e_walkman_detail");
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0].word->spell, "word0");
  EXPECT_FALSE(details[0].needReQueryWord || details[0].isThisAnswerWrong || details[0].showNextWordButton ||
               details[0].autoPlayWordOnEnter);
  detailClosed.complete(true);
  ui.settle();
  EXPECT_TRUE(state().paused);
  EXPECT_EQ(h.fullScreen.back(), std::optional<bool>(true));  // immersive again on return
  h.clock.advance(5000);
  EXPECT_EQ(h.sound->names(), Plays{"word:word0"});
}

// In the manual interval, the place of the faded-out "查看详情" above the play button is the page's: a
// tap there plays the next word, while playing and at once after a pause ends; while paused the link
// takes it.
TEST_F(WalkmanScreen, InTheManualIntervalATapWhereTheHiddenDetailLinkLiesGoesOn) {
  show(h.paramsFor(spells(5), std::string(R"({"playInterval":2147483647})")));
  Gtk::Widget& link = screen.named("e2e_walkman_detail");
  ASSERT_GT(link.get_allocated_width(), 40) << "the link keeps its place while hidden";
  test::clickOn(ui.window, link);
  ui.settle();
  h.clock.advance(50);
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_position"), "2 / 5");
  EXPECT_TRUE(details.empty());

  screen.click("e2e_walkman_play");  // pause
  ASSERT_TRUE(state().paused);
  screen.click("e2e_walkman_detail");
  ASSERT_EQ(details.size(), 1u) << "shown, the link takes the tap";
  detailClosed.complete(true);
  ui.settle();

  screen.click("e2e_walkman_play");  // on again
  ASSERT_FALSE(state().paused);
  test::clickOn(ui.window, link);  // while it still fades out
  ui.settle();
  h.clock.advance(50);
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_position"), "3 / 5");
  EXPECT_EQ(details.size(), 1u);
}

TEST_F(WalkmanScreen, ThePanelsDimLayerClosesItAndSentenceCountsNeedSentenceSounds) {
  show(h.paramsFor(spells(3), std::string(R"({"playInterval":3000})")));
  screen.click("e2e_walkman_settings");
  EXPECT_TRUE(state().showSettingPanel);
  test::iterateUntil([&] { return dynamic_cast<Gtk::Revealer&>(screen.named("e2e_walkman_panel")).get_child_revealed(); }, 5s);
  EXPECT_FALSE(screen.named("e2e_walkman_pill_句数_0").get_sensitive());
  EXPECT_FALSE(screen.named("e2e_walkman_pill_句数_4").get_sensitive());
  screen.click("e2e_walkman_pill_发音_1");  // "例句"
  EXPECT_TRUE(state().playSentence);
  EXPECT_TRUE(screen.named("e2e_walkman_pill_句数_0").get_sensitive());

  // A tap on the dim layer above the sheet closes the panel.
  test::clickOn(ui.window, screen.named("e2e_walkman_dim"), 20, 20);
  ui.settle();
  EXPECT_FALSE(state().showSettingPanel);
}

TEST_F(WalkmanScreen, WithEveryDisplayPartOffTheBlockIsEmptyAndPlaybackGoesOn) {
  h.sentencesOf["word0"] = {test::sentence("d0")};
  show(h.paramsFor(spells(2), std::string(R"({"showSpell":false,"playInterval":0,"playSentence":true})")));
  for (const char* part : {"e2e_walkman_spell", "e2e_walkman_pronounce", "e2e_walkman_meanings", "e2e_walkman_sentence"})
    EXPECT_EQ(ui.find(part), nullptr) << part;
  h.clock.advance(1000);
  EXPECT_GE(h.sound->names().size(), 4u);
  EXPECT_EQ(h.sound->names().at(1), "sentence:d0");
}

TEST_F(WalkmanScreen, AnEmptyListSaysSo) {
  show(h.paramsFor({}));
  EXPECT_EQ(test::labelText(*page, "e2e_walkman_empty"), WalkmanPage::kEmptyText);
  EXPECT_TRUE(h.sound->plays.empty());
}

}  // namespace
}  // namespace vokra

// The home screen in a test window over the real preference store: the bar's items by the stored
// choices, a hidden tab asked for by the route opening its screen over the me tab once, and the green
// request line over every tab while the fake server holds a client error report sent from the study
// tab, whose scene names that tab.
#include "app/page/index/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/global.h"
#include "app/page/index/home_tab_pages.h"
#include "app/services/client_error_reporter.h"
#include "app/services/prefs.h"
#include "app/widget/bottom_nav/nav_tab_icon.h"
#include "engine/async/runtime.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/prefs_home.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<std::string>;

class IndexPageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { NavTabIcon::setAssetsDir(std::string(VOKRA_BUNDLE_DIR) + "/assets"); }
  void SetUp() override { Global::currentUserId = "u1"; }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    Global::currentUserId.reset();
    setReportSceneProvider({});
  }
  IndexPage& show(std::optional<IndexPageArgs> args = std::nullopt, bool settle = true) {
    page = Gtk::make_managed<IndexPage>(
        args, IndexPageServices{
                  .prefs = NavBarPrefs::app(),
                  .isGuest = [] { return Global::isGuest(); },
                  .liveTabs = live,
                  .holder = DarkMode::instance(),
                  .requestsInFlight = Global::activeRequestCount,
                  .push = [this](const std::string& r) { pushed.push_back(r); },
                  .openWalkman = [this] { pushed.push_back("walkman"); },
                  .releaseMicrophone = [] {},
                  .setHomeTabLabel = [](std::optional<std::string> l) { setCurrentHomeTabLabel(std::move(l)); },
              });
    ui.root.pack_start(*page, true, true);
    page->show();
    if (settle) ui.settle();
    return *page;
  }
  // The bar's items as shown, left to right.
  Keys barOrder() {
    std::vector<std::pair<int, std::string>> found;
    for (const char* key : {"study", "word_lists", "search", "game", "walkman", "me"})
      if (auto* w = ui.find(std::string("e2e_nav_") + key)) {
        int x = 0, y = 0;
        w->translate_coordinates(ui.window, 0, 0, x, y);
        found.emplace_back(x, key);
      }
    std::sort(found.begin(), found.end());
    Keys out;
    for (auto& [x, key] : found) out.push_back(key);
    return out;
  }
  // Whether the top row of the window has a pixel of the line's green over the page. The segment
  // sweeps in from the left edge, so a few frames are looked at.
  bool greenLineShows() {
    for (int frame = 0; frame < 8; ++frame) {
      gtk_test_widget_wait_for_draw(GTK_WIDGET(ui.window.gobj()));
      const int w = ui.window.get_allocated_width();
      auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, 4);
      auto cr = Cairo::Context::create(surface);
      gtk_widget_draw(GTK_WIDGET(ui.window.gobj()), cr->cobj());
      surface->flush();
      const auto* row = reinterpret_cast<const uint32_t*>(surface->get_data() + surface->get_stride());
      for (int x = 0; x < w; ++x) {
        const int r = row[x] >> 16 & 0xFF, g = row[x] >> 8 & 0xFF, b = row[x] & 0xFF;
        if (g - r > 80 && g - b > 30) return true;
      }
      test::settleWithin(std::chrono::milliseconds(70));
    }
    return false;
  }

  test::PrefsHome home;
  test::DialogTestWindow ui;
  LiveTabStates live;
  IndexPage* page = nullptr;
  Keys pushed;
};

TEST_F(IndexPageTest, TheBarFollowsTheStoredChoicesAndTheGuestSeesNoGameNorWalkman) {
  test::runUntilComplete(Prefs::setHiddenBottomNavKeys({"word_lists", "search"}));
  show();
  EXPECT_EQ(barOrder(), (Keys{"study", "game", "me"}));
  test::runUntilComplete(Prefs::setBottomNavShortcutKeys({"walkman"}));
  ui.settle();
  EXPECT_EQ(barOrder(), (Keys{"study", "game", "walkman", "me"}));
  ui.tap("e2e_nav_game");
  ui.settle();
  ui.snapshot("home-game-tab.png");
  ASSERT_NE(ui.find("e2e_home_tab_game"), nullptr);
  ui.tap("e2e_nav_walkman");
  EXPECT_EQ(pushed, Keys{"walkman"});

  ui.discard(*page);
  Global::currentUserId = kGuestUserId;
  test::runUntilComplete(Prefs::setHiddenBottomNavKeys({}));
  show();
  EXPECT_EQ(barOrder(), (Keys{"study", "word_lists", "search", "me"}));
}

TEST_F(IndexPageTest, AHiddenTabAskedForByTheRouteOpensOverMeOnce) {
  test::runUntilComplete(Prefs::setHiddenBottomNavKeys({"word_lists"}));
  show(IndexPageArgs{NavTabKey::wordLists});
  ASSERT_NO_THROW(test::iterateUntil([&] { return !pushed.empty(); }, 3s)) << "pushed after the frame";
  EXPECT_EQ(pushed, Keys{"/word_lists"});
  EXPECT_NE(ui.find("e2e_home_tab_me"), nullptr);
  EXPECT_EQ(ui.find("e2e_home_tab_study"), nullptr);
  EXPECT_EQ(ui.find("e2e_nav_word_lists"), nullptr);
  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);
  ui.settle();
  EXPECT_EQ(pushed, Keys{"/word_lists"}) << "a theme change does not ask again";
  EXPECT_NE(ui.find("e2e_home_tab_me"), nullptr);
}

TEST_F(IndexPageTest, TheRequestLineShowsOverEveryTabWhileTheServerHoldsAReport) {
  test::FakeAppServer server;
  test::FakeServerSession session(server);
  server.on("POST", "/reportSysError.do", test::FakeReply::result(nullptr).after(4000ms));
  setReportSceneProvider([] { return std::string("/index"); });
  resetClientReportQuotaForTesting();
  show();
  EXPECT_FALSE(greenLineShows());

  bool sent = false;
  engine::startTask(reportClientFailure("音频播放失败", "CLIENT_AUDIO_ERROR", currentAppSceneSummary()),
                    [&](std::exception_ptr) { sent = true; });
  ASSERT_NO_THROW(test::iterateUntil([&] { return page->requestLineShown(); }, 3s));
  for (const char* tab : {"e2e_nav_study", "e2e_nav_word_lists", "e2e_nav_search", "e2e_nav_game", "e2e_nav_me"}) {
    SCOPED_TRACE(tab);
    ui.tap(tab);
    ui.settle();
    EXPECT_TRUE(page->requestLineShown());
    EXPECT_TRUE(greenLineShows());
  }
  ASSERT_NO_THROW(test::iterateUntil([&] { return sent; }, 8s));
  ui.settle();
  EXPECT_FALSE(page->requestLineShown());
  EXPECT_FALSE(greenLineShows());
  const auto reports = server.requestsTo("/reportSysError.do");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].formValue("details"), "场景=/index(学习)\n音频播放失败");
}

TEST_F(IndexPageTest, AnInstalledBuilderMakesTheTabsPage) {
  HomeTabPages::install(NavTabKey::search, [](const HomeTabContext& c) -> Gtk::Widget* {
    auto* l = Gtk::make_managed<Gtk::Label>("search page, inset " + std::to_string(c.bottomInset));
    l->set_name("e2e_test_search_page");
    return l;
  });
  show();
  ui.tap("e2e_nav_search");
  ui.settle();
  auto* built = dynamic_cast<Gtk::Label*>(ui.find("e2e_test_search_page"));
  HomeTabPages::install(NavTabKey::search, {});
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->get_text(), "search page, inset 50");
}

// A tab's page of wide black and white bands that reaches under the bar, as rows and headings scroll
// under it: the bands show in full above the bar, and under it, between its icons, hardly at all.
TEST_F(IndexPageTest, WhatScrollsUnderTheBarDoesNotShowThroughIt) {
  HomeTabPages::install(NavTabKey::search, [](const HomeTabContext&) -> Gtk::Widget* {
    auto* bands = Gtk::make_managed<Gtk::DrawingArea>();
    bands->set_name("e2e_test_bands");
    bands->signal_draw().connect([bands](const Cairo::RefPtr<Cairo::Context>& cr) {
      for (int y = 0; y < bands->get_allocated_height(); y += 20) {
        const double v = (y / 20) % 2 ? 1.0 : 0.0;
        cr->set_source_rgb(v, v, v);
        cr->rectangle(0, y, bands->get_allocated_width(), 20);
        cr->fill();
      }
      return true;
    });
    return bands;
  });
  show();
  ui.tap("e2e_nav_search");
  ui.settle();
  HomeTabPages::install(NavTabKey::search, {});
  ASSERT_NE(ui.find("e2e_test_bands"), nullptr);
  ui.snapshot("home-bar-over-bands.png");
  Gtk::Widget& bar = *ui.find("e2e_home_nav_bar");
  int barX = 0, barY = 0;
  bar.translate_coordinates(ui.window, 0, 0, barX, barY);
  // The lightest and darkest grey down a column, from `top` for `height` pixels.
  auto spread = [&](int x, int top, int height) {
    int lo = 255, hi = 0;
    for (int y = top; y < top + height; ++y) {
      const unsigned px = test::pixelAt(ui.window, x, y);
      const int grey = static_cast<int>(((px >> 16 & 0xFF) + (px >> 8 & 0xFF) + (px & 0xFF)) / 3);
      lo = std::min(lo, grey);
      hi = std::max(hi, grey);
    }
    return hi - lo;
  };
  // Between the first two icons, clear of the icons and the bar's top line.
  Gtk::Widget& first = *ui.find("e2e_nav_study");
  const int x = barX + first.get_allocated_width() - 4;
  EXPECT_GT(spread(x, barY - 60, 50), 200) << "the bands above the bar";
  EXPECT_LT(spread(x, barY + 3, bar.get_allocated_height() - 6), 50) << "the bands under the bar";
}

// The home's first frame holds only the shown tab's page: each other tab's page is built over the
// frames after it, until every tab of the bar has its page.
TEST_F(IndexPageTest, TheShownTabsPageComesWithTheFirstFrameAndTheOthersOverTheFramesAfter) {
  GdkFrameClock* clock = nullptr;
  std::optional<gint64> searchBuiltAtFrame;
  HomeTabPages::install(NavTabKey::search, [&](const HomeTabContext&) -> Gtk::Widget* {
    searchBuiltAtFrame = gdk_frame_clock_get_frame_counter(clock);
    auto* l = Gtk::make_managed<Gtk::Label>("search");
    l->set_name("e2e_test_search_page");
    return l;
  });
  clock = gtk_widget_get_frame_clock(GTK_WIDGET(ui.window.gobj()));
  ASSERT_NE(clock, nullptr);
  const gint64 shownAt = gdk_frame_clock_get_frame_counter(clock);
  show(std::nullopt, false);
  EXPECT_NE(page->pageOf(NavTabKey::study), nullptr);
  for (NavTabKey tab : {NavTabKey::wordLists, NavTabKey::search, NavTabKey::game, NavTabKey::me})
    EXPECT_EQ(page->pageOf(tab), nullptr) << tab.key() << " is built before the first frame";

  const auto allBuilt = [&] {
    for (NavTabKey tab : page->state().visibleTabs())
      if (!page->pageOf(tab)) return false;
    return true;
  };
  const bool built = [&] {
    try {
      test::iterateUntil(allBuilt, 5s);
      return true;
    } catch (...) {
      return false;
    }
  }();
  HomeTabPages::install(NavTabKey::search, {});  // its builder reads this test's locals
  ASSERT_TRUE(built);
  ASSERT_TRUE(searchBuiltAtFrame);
  EXPECT_GT(*searchBuiltAtFrame, shownAt) << "built after a frame of the home";
  ui.tap("e2e_nav_search");
  ui.settle();
  EXPECT_NE(ui.find("e2e_test_search_page"), nullptr);
  EXPECT_EQ(page->state().shownTab(), NavTabKey(NavTabKey::search));
}

// Once the keyboard has been used, a tab clicked with the pointer keeps no focus mark: it takes no
// focus, and the window shows none.
TEST_F(IndexPageTest, AClickedTabKeepsNoFocusMarkAfterTheKeyboardWasUsed) {
  show();
  test::pressKey(ui.window, GDK_KEY_Tab);
  ASSERT_TRUE(ui.window.get_focus_visible()) << "keys make the focus mark show";
  Gtk::Widget* hub = ui.find("e2e_nav_word_lists");
  ASSERT_NE(hub, nullptr);
  test::clickOn(ui.window, *hub);
  ui.settle();
  EXPECT_EQ(page->state().shownTab(), NavTabKey(NavTabKey::wordLists));
  Gtk::Widget* focus = ui.window.get_focus();
  EXPECT_FALSE(focus && (focus == hub || focus->is_ancestor(*hub))) << "the clicked tab took the focus";
  EXPECT_FALSE(ui.window.get_focus_visible()) << "a focus mark still shows after the click";
}

// A tap on a tab whose press came before the bar changed its look (the wallpaper under it turned out
// dark, and the icons their colour and shadow) still opens the tab: the buttons stay as they are.
TEST_F(IndexPageTest, ATabTappedWhileTheBarChangesItsLookOpensTheTab) {
  engine::Observable<std::optional<bool>> wallpaperDark{std::nullopt};
  HomeTabPages::installWallpaperDarkness(&wallpaperDark);
  show();
  Gtk::Widget* hub = ui.find("e2e_nav_word_lists");
  ASSERT_NE(hub, nullptr);
  test::pressOn(ui.window, *hub);
  wallpaperDark.set(true);  // the study tab's wallpaper has been read meanwhile
  ui.settle();
  test::releaseButton();
  ui.settle();
  HomeTabPages::installWallpaperDarkness(nullptr);
  EXPECT_EQ(page->state().shownTab(), NavTabKey(NavTabKey::wordLists));
  EXPECT_EQ(ui.find("e2e_nav_word_lists"), hub) << "the button the press went to is still the bar's";
}

}  // namespace
}  // namespace vokra

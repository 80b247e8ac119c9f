// The study page's progress strip: the line drawn along its bottom (read by its pixels), and the
// developer gesture on taps with the app's own parts installed: two taps and a pause toggle the FPS
// badge, five quick taps open the pipeline overlay, anything else does nothing. The session's clock is
// moved by hand; the taps go through GTK's event path.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <regex>

#include "app/page/kivo/kivo_page_parts.h"
#include "app/services/performance_watchdog.h"
#include "tests/support/ui/kivo_ui_fixture.h"
#include "tests/support/ui/widgets.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

unsigned rgbOf(Color c) { return (static_cast<unsigned>(c.red()) << 16) | (c.green() << 8) | c.blue(); }
// Blends each channel as top × opacity + bottom × (1 - opacity) over an opaque bottom. Black at 4
// % over 0xFFFFFF gives 255 × 0.96 = 244.8, rounded to 245, so 0xF5F5F5.
unsigned over(Color top, unsigned bottom) {
  unsigned out = 0;
  const double a = top.opacity();
  const unsigned t = rgbOf(top);
  for (int shift : {16, 8, 0})
    out |= static_cast<unsigned>(std::lround(test::colourChannel(t, shift) * a + test::colourChannel(bottom, shift) * (1 - a))) << shift;
  return out;
}
// Compares channel by channel with a tolerance of 2, since the drawn blend and the computed one
// may round differently. Comparing the packed numbers would make a small difference in red look
// huge.
void expectNear(unsigned actual, unsigned expected, const std::string& what) {
  for (int shift : {16, 8, 0})
    EXPECT_NEAR(static_cast<int>(test::colourChannel(actual, shift)), static_cast<int>(test::colourChannel(expected, shift)), 2)
        << what << std::hex << ": got " << actual << ", expected " << expected;
}

// Black at 4 % on light styles, white at 8 % on dark ones.
const Color kLightTrack = Color(0xFF000000).withOpacity(0.04);
const Color kDarkTrack = Color(0xFFFFFFFF).withOpacity(0.08);

class ProgressStripTest : public test::KivoUiFixture {
 protected:
  // The watchdog's two values are static and would carry over from one test to the next, so they
  // are set here and again in TearDown. The parts must be installed before the tap hook and the
  // answer region are copied, as the installation is what fills them.
  void SetUp() override {
    KivoUiFixture::SetUp();
    PerformanceWatchdog::showFpsOverlay.set(false);
    PerformanceWatchdog::currentFps.set(60.0);
    installKivoPageParts();
    hooks.progressStripTapped = kivoPageHooks().progressStripTapped;
    regions.answer = kivoPageRegions().answer;
  }
  void TearDown() override {
    KivoUiFixture::TearDown();
    PerformanceWatchdog::showFpsOverlay.set(false);
    PerformanceWatchdog::currentFps.set(60.0);
  }
  // The pair is the number done followed by the total; nullopt stands for a result that carries no
  // pair.
  static GetWordResult withProgress(const std::string& spell, std::optional<std::vector<std::int64_t>> progress) {
    auto r = wordResult(spell);
    r.progress = std::move(progress);
    return r;
  }
  Gtk::Widget& strip() {
    auto* w = find("kivo_progress_strip");
    EXPECT_NE(w, nullptr);
    return *w;
  }
  // A pixel of the strip's bottom row, `fromLeft` of its width across.
  unsigned lineAt(double fromLeft) {
    auto& s = strip();
    int x = 0, y = 0;
    // Taking one off the width and the height keeps the point inside the strip: a share of 1.0
    // would be the last column, and the bottom row is where the line is drawn.
    s.translate_coordinates(ui.window, static_cast<int>(fromLeft * (s.get_allocated_width() - 1)),
                            s.get_allocated_height() - 1, x, y);
    return test::pixelAt(ui.window, x, y);
  }
  void tap() { ui.tapAt(strip(), 20, 1); }
  // Taps with the given pauses (ms on the session's clock) before each, then lets 400 ms pass.
  void play(const std::vector<int>& pauses) {
    for (int p : pauses) {
      clockScheduler->advance(p);
      tap();
    }
    // 400 ms is longer than the 300 ms pause that ends a run, so the last run is decided before
    // the test looks.
    clockScheduler->advance(400);
    settle();
  }
  // Counts the overlay's title among the shown texts, which tells one overlay from two stacked
  // ones.
  int pipelineOverlays() {
    int n = 0;
    for (const auto& t : ui.texts()) n += t == "今日取词流水线";
    return n;
  }
};

TEST_F(ProgressStripTest, TheLineShowsTheClampedShareOnAFaintTrackAndNothingWithoutATotal) {
  source.script.push_back(ok(withProgress("apple", std::nullopt)));
  openPage();
  ASSERT_EQ(strip().get_allocated_height(), 3) << "2.5 px and no top inset on the desktop";
  // The bare page is sampled at both places, before there is a line, because its background need
  // not be the same colour across the width.
  const unsigned left = lineAt(0.05), right = lineAt(0.95);
  const Color primary = AppThemeConfig::of(DarkMode::instance().themeStyle()).primary;
  const unsigned bar = rgbOf(primary);
  const unsigned track = over(kLightTrack, right);
  ASSERT_NE(left, bar);

  // The samples sit at 5 % and 95 % of the width. 1 of 4 fills up to 25 %, so the left one is bar
  // and the right one track. 7 of 5 is clamped to a full bar and -2 of 5 to an empty one, while a
  // total of 0 or less leaves the bare page on both sides.
  const struct {
    const char* name;
    std::optional<std::vector<std::int64_t>> progress;
    unsigned left, right;
  } cases[] = {
      {"a quarter done", std::vector<std::int64_t>{1, 4}, bar, track},
      {"done above total: a full bar", std::vector<std::int64_t>{7, 5}, bar, bar},
      {"a total of 0: no line", std::vector<std::int64_t>{0, 0}, left, right},
      {"a negative total: no line", std::vector<std::int64_t>{3, -1}, left, right},
      {"a negative share: the track alone", std::vector<std::int64_t>{-2, 5}, over(kLightTrack, left), track},
      {"no pair", std::nullopt, left, right},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = std::make_shared<GetWordResult>(withProgress("w" + std::to_string(++n), c.progress));
    show({.currentGetWordResult = result, .word = std::make_shared<WordVo>(result->learningWord->word)});
    expectNear(lineAt(0.05), c.left, "left");
    expectNear(lineAt(0.95), c.right, "right");
  }
  // Guards the cases above: if the track matched the bare page, they could not tell a drawn track
  // from a missing one.
  EXPECT_NE(track, right) << "the track is visible on the light page";
}

TEST_F(ProgressStripTest, OnDarkStylesTheTrackIsAFaintWhite) {
  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);
  source.script.push_back(ok(withProgress("apple", std::vector<std::int64_t>{0, 0})));
  openPage();
  // The first result has a total of 0 and so no line, which makes this the page's own colour to
  // blend the expected track over.
  const unsigned page = lineAt(0.9);
  auto result = std::make_shared<GetWordResult>(withProgress("pear", std::vector<std::int64_t>{1, 2}));
  show({.currentGetWordResult = result, .word = std::make_shared<WordVo>(result->learningWord->word)});
  const unsigned track = lineAt(0.9);
  expectNear(track, over(kDarkTrack, page), "track");
  EXPECT_GT(test::colourChannel(track, 8), test::colourChannel(page, 8)) << "lighter than the dark page";
  expectNear(lineAt(0.1), rgbOf(AppThemeConfig::of(AppThemeStyle::midnight).primary), "bar");
}

TEST_F(ProgressStripTest, TwoTapsAndAPauseToggleTheFpsBadgeWhichFollowsTheEstimateAcrossScreens) {
  source.script.push_back(ok(withProgress("apple", std::vector<std::int64_t>{0, 0})));  // no line: taps still count
  source.script.push_back(ok(withProgress("apple", std::vector<std::int64_t>{3, 10})));
  openPage();
  ASSERT_EQ(find("e2e_fps_badge"), nullptr);
  tap();
  tap();
  EXPECT_EQ(notifier->state().progressBarTapCount, 2) << "the count is the session's";
  // The pause runs from the second tap and ends at 300 ms: nothing may happen at 299, and the next
  // millisecond toggles the flag.
  clockScheduler->advance(299);
  test::settleWithin(20ms);
  EXPECT_FALSE(PerformanceWatchdog::showFpsOverlay.get()) << "a third tap may still come";
  clockScheduler->advance(1);
  settle();
  ASSERT_TRUE(PerformanceWatchdog::showFpsOverlay.get());
  EXPECT_EQ(notifier->state().progressBarTapCount, 0);
  auto* badge = dynamic_cast<Gtk::Label*>(find("e2e_fps_badge"));
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(std::regex_match(std::string(badge->get_text()), std::regex(R"(FPS: \d+\.\d)"))) << badge->get_text();
  EXPECT_EQ(badge->get_text(), "FPS: 60.0");
  snapshot("kivo_page_fps_badge.png");

  PerformanceWatchdog::currentFps.set(31.25);
  settle();
  // Looked up again, because the old pointer would dangle if the change had rebuilt the badge.
  badge = dynamic_cast<Gtk::Label*>(find("e2e_fps_badge"));
  ASSERT_NE(badge, nullptr);
  // 31.25 is exact in binary, so one decimal is a true tie, and it goes to the even digit: 31.2,
  // not 31.3.
  EXPECT_EQ(badge->get_text(), "FPS: 31.2");
  int x = 0, y = 0;
  // A point near the badge's corner, to read its background and not the digits.
  badge->translate_coordinates(ui.window, 3, 3, x, y);
  const unsigned px = test::pixelAt(ui.window, x, y);
  EXPECT_GT(test::colourChannel(px, 16), 200u) << std::hex << px << ": red below 45";
  EXPECT_LT(test::colourChannel(px, 8), 120u) << std::hex << px;
  snapshot("kivo_page_fps_badge_slow.png");

  closePage();
  openPage();
  EXPECT_NE(find("e2e_fps_badge"), nullptr) << "the flag stays on across screens";

  play({0, 100});
  EXPECT_FALSE(PerformanceWatchdog::showFpsOverlay.get());
  EXPECT_EQ(find("e2e_fps_badge"), nullptr);
}

TEST_F(ProgressStripTest, TapRunsThatEndInAPauseOtherwiseDoNothing) {
  source.script.push_back(ok(withProgress("apple", std::vector<std::int64_t>{2, 9})));
  openPage();
  // A pause of 300 ms already ends a run, so taps 300 ms apart are two runs of one, while 250 ms
  // keeps them together. In {0, 100, 400, 100} the first pair turns the badge on and the second
  // turns it off, which is why the expected end is false.
  const struct {
    const char* name;
    std::vector<int> pauses;
    bool fps;
  } cases[] = {
      {"one tap", {0}, false},
      {"three taps", {0, 100, 100}, false},
      {"four taps", {0, 100, 100, 100}, false},
      {"two taps 300 ms apart count as two single taps", {0, 300}, false},
      {"two taps, a pause, two taps: on and off", {0, 100, 400, 100}, false},
      {"two taps", {0, 250}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is toggled, not set, so each case has to start from off.
    PerformanceWatchdog::showFpsOverlay.set(false);
    play(c.pauses);
    EXPECT_EQ(PerformanceWatchdog::showFpsOverlay.get(), c.fps);
    EXPECT_EQ(pipelineOverlays(), 0);
    EXPECT_EQ(notifier->state().progressBarTapCount, 0);
    EXPECT_FALSE(notifier->progressTapPending());
  }
}

TEST_F(ProgressStripTest, FiveQuickTapsOpenTheOverlayOnceAndTheSixthStartsANewCount) {
  source.script.push_back(ok(withProgress("apple", std::vector<std::int64_t>{2, 9})));
  openPage();
  for (int i = 0; i < 5; ++i) {
    // The five taps span 480 ms, longer than one 300 ms pause, so the count survives because the
    // pause starts over with each tap. The fifth tap acts at once: the checks below come before
    // the clock moves again.
    clockScheduler->advance(120);
    tap();
  }
  EXPECT_EQ(notifier->state().progressBarTapCount, 0);
  EXPECT_FALSE(notifier->progressTapPending());
  ASSERT_TRUE(pumpUntil([this] { return pipelineOverlays() > 0; }));
  settle();
  EXPECT_EQ(pipelineOverlays(), 1);
  EXPECT_FALSE(PerformanceWatchdog::showFpsOverlay.get());

  // The overlay covers the strip until it is closed; the next tap on the strip counts from one.
  ASSERT_TRUE(ui.tapButton("我知道了"));
  ASSERT_TRUE(pumpUntil([this] { return pipelineOverlays() == 0; }));
  tap();
  EXPECT_EQ(notifier->state().progressBarTapCount, 1);
  EXPECT_TRUE(notifier->progressTapPending());
  clockScheduler->advance(400);
  settle();
  EXPECT_EQ(notifier->state().progressBarTapCount, 0);
  EXPECT_EQ(pipelineOverlays(), 0) << "one tap opens nothing";
}

TEST_F(ProgressStripTest, ATapTimerEndingAfterThePageWentAwayDoesNothing) {
  source.script.push_back(ok(withProgress("apple", std::vector<std::int64_t>{2, 9})));
  openPage();
  tap();
  tap();
  // The pause is still running when the page closes. The session outlives the page, so its count
  // stays at 2: the timer's end neither resets it nor toggles the badge.
  closePage();
  clockScheduler->advance(400);
  test::settleWithin(20ms);
  EXPECT_FALSE(PerformanceWatchdog::showFpsOverlay.get());
  EXPECT_EQ(notifier->state().progressBarTapCount, 2) << "nothing of the gone page's gesture runs";
}

}  // namespace
}  // namespace vokra

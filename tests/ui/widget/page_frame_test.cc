// The page frame in a test window: background colours at sampled pixels (narrow and wide), the
// frosted card around scrolling, the app bars, the back arrow, the flow button and the clock.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/state/frame/frame_looks.h"
#include "app/state/frame/page_navigator.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/theme_css_gtk.h"
#include "app/util/app_clock.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/app_theme_background.h"
#include "app/widget/frame/dynamic_clock_text.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "app/widget/frame/minimal_flow_button.h"
#include "app/widget/frame/page_back_button.h"
#include "app/util/image_blur.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Channels stay on the 0 to 255 scale but as doubles, so that mixing several layers adds no
// rounding before the one comparison with a pixel.
struct Rgb {
  double r, g, b;
};
// Any byte above the lowest 24 bits is dropped, so a pixel with alpha and one without give the
// same colour: 0xDEE9ED becomes (222, 233, 237).
Rgb rgb(uint32_t v) { return {double(v >> 16 & 0xFF), double(v >> 8 & 0xFF), double(v & 0xFF)}; }
// Linear from a at t = 0 to b at t = 1. t is not clamped, so callers must keep it within that
// range.
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Returns an AssertionResult, so EXPECT_TRUE prints both colours when it fails. The tolerance
// holds per channel and is inclusive: with the default 2, a channel of 100 passes for an expected
// 98 to 102.
testing::AssertionResult near(unsigned pixel, Rgb want, double tolerance = 2) {
  const Rgb got = rgb(pixel);
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return testing::AssertionSuccess();
  char buf[96];
  std::snprintf(buf, sizeof buf, "pixel #%06x, expected (%.1f, %.1f, %.1f)", pixel, want.r, want.g, want.b);
  return testing::AssertionFailure() << buf;
}

// The three-stop vertical gradient at y of h.
Rgb gradientAt(const uint32_t (&stops)[3], double y, double h) {
  // Callers pass the pixel's centre, y + 0.5. The middle stop sits at 0.55 of the height: for h =
  // 800, row 200 gives t = 0.2506, which is 0.456 of the way from the first stop to the second,
  // while row 440 gives 0.5506 and falls just into the second part.
  const double t = y / h;
  return t < 0.55 ? mix(rgb(stops[0]), rgb(stops[1]), t / 0.55) : mix(rgb(stops[1]), rgb(stops[2]), (t - 0.55) / 0.45);
}

// How far two images of one size differ, channel by channel: the largest difference and the share of
// channels more than a level apart.
struct Difference {
  // The largest gap catches one bad spot, the share catches a slight error spread over the image;
  // expectClose puts a limit on both.
  int largest = 0;
  double overOne = 0;
};
// The offset moves the reading point in b both right and down, to skip a margin of that width. b
// must reach at least the size of a plus the offset, as nothing here checks the bounds.
Difference differenceOf(const Cairo::RefPtr<Cairo::ImageSurface>& a, const Cairo::RefPtr<Cairo::ImageSurface>& b,
                        int offsetInB = 0) {
  // Cairo may still hold drawing back; the bytes are only valid to read directly after a flush.
  a->flush();
  b->flush();
  Difference d;
  long long over = 0, all = 0;
  for (int y = 0; y < a->get_height(); ++y)
    for (int x = 0; x < a->get_width(); ++x) {
      // The stride counts bytes, not pixels, so the row is found on the byte pointer before the
      // cast to 32-bit pixels.
      const uint32_t pa = reinterpret_cast<const uint32_t*>(a->get_data() + static_cast<size_t>(y) * a->get_stride())[x];
      const uint32_t pb = reinterpret_cast<const uint32_t*>(b->get_data() + static_cast<size_t>(y + offsetInB) *
                                                                                b->get_stride())[x + offsetInB];
      // The shift of 24 is the alpha byte, so two images with equal colours but different opacity
      // also count as different.
      for (int shift : {0, 8, 16, 24}) {
        const int apart = std::abs(static_cast<int>(pa >> shift & 0xFF) - static_cast<int>(pb >> shift & 0xFF));
        d.largest = std::max(d.largest, apart);
        // A gap of exactly one level is let through as rounding and only shows in the largest
        // difference.
        over += apart > 1;
        ++all;
      }
    }
  // The share is of channels, four to a pixel. An image without pixels would give NaN, which fails
  // the comparison in expectClose.
  d.overOne = static_cast<double>(over) / static_cast<double>(all);
  return d;
}

// The whole painting's own gradient steps are up to two levels apart where a stretched one runs smooth.
void expectClose(const Difference& d) {
  // For a 1280 × 720 image there are 3,686,400 channels, so fewer than 36,864 of them may be more
  // than one level apart, and none more than four.
  EXPECT_LE(d.largest, 4);
  EXPECT_LT(d.overOne, 0.01);
}

// A coarse image stretched over w × h.
Cairo::RefPtr<Cairo::ImageSurface> stretched(const Cairo::RefPtr<Cairo::ImageSurface>& coarse, int margin, int w, int h) {
  // The margin has to belong to the coarse image passed in: the blurred copy brings its own, and
  // the plain coarse background is stretched with 1.
  auto out = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
  auto cr = Cairo::Context::create(out);
  frame::paintCoarse(cr, coarse, margin);
  return out;
}

// Each test gets a fresh window, but the theme style and the installed navigator are shared by the
// whole process, so SetUp and TearDown put them back to a known state.
class PageFrame : public testing::Test {
 protected:
  // With animations on, a sampled pixel could be caught halfway through a transition.
  static void SetUpTestSuite() { Gtk::Settings::get_default()->property_gtk_enable_animations() = false; }
  // Tests leave other styles behind, and the expected colours of most of them are worked out for
  // emerald, so the style is set before each one.
  void SetUp() override { DarkMode::instance().setThemeStyle(AppThemeStyle::emerald); }
  void TearDown() override {
    if (HasFailure())
      test::saveSnapshot(window, std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                     "-failed.png");
    // A navigator left installed would be seen by the next test's widgets.
    PageNavigator::install(nullptr);
  }
  void show(Gtk::Widget& content, int w, int h) {
    // The default size only counts when a window is first shown; resize also covers a window that
    // is already up, as when one test calls show several times.
    window.set_default_size(w, h);
    window.resize(w, h);
    window.add(content);
    window.show_all();
    // Pixels mean nothing before the first frame is drawn. The short settling after it leaves time
    // for work queued by that frame.
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    test::settleWithin(50ms);
    // The expected colours are computed from w and h, so a window of any other size would make
    // every comparison wrong.
    ASSERT_EQ(window.get_width(), w);
    ASSERT_EQ(window.get_height(), h);
  }
  unsigned pixel(int x, int y) { return test::pixelAt(window, x, y); }

  // Outlives the widgets a test body declares, since a fixture's members are destroyed after the
  // body's locals.
  Gtk::Window window;
};

TEST_F(PageFrame, NarrowBackgroundIsTheMutedGradient) {
  // Under the app's own theme, whose windows have a solid base: the page stays transparent over the
  // painted backdrop.
  ThemeCssProvider themeCss(DarkMode::instance());
  Gtk::Label body("页面");
  AppScaffold scaffold({.body = &body});
  show(scaffold, 360, 800);
  test::saveSnapshot(window, "frame-background-narrow.png");
  // Emerald, default page vibrancy: hue of the primary at saturation 0.14, lightness 0.725/0.675/0.625,
  // lifted by 1.6.
  const uint32_t stops[3] = {0xEEF4F6, 0xDEE9ED, 0xCDDFE4};
  // The rows take in both ends and the middle stop, which lies at 0.55 × 800 = 440. They are read
  // at x = 10, well away from the centred label.
  for (int y : {0, 200, 440, 600, 799}) EXPECT_TRUE(near(pixel(10, y), gradientAt(stops, y + 0.5, 800))) << y;
  // A plain vertical gradient gives one colour to a whole row, so the two edges must match
  // exactly, with no tolerance. A glow would tint them by their distance from its centre.
  EXPECT_EQ(pixel(5, 300), pixel(350, 300)) << "no glows in a narrow layout";
  EXPECT_EQ(pixel(5, 400), pixel(350, 400));
}

TEST_F(PageFrame, WideBackgroundCarriesThreeGlows) {
  // No body, no bars: nothing but the background can reach the sampled pixels.
  AppScaffold scaffold({});
  show(scaffold, 1280, 720);
  test::saveSnapshot(window, "frame-background-wide.png");
  const double w = 1280, h = 720;
  const uint32_t stops[3] = {0xF8FAFB, 0xDEE9ED, 0xC3D8DF};  // tablet deltas ±0.08
  const Rgb glow = rgb(0x1CCBFF);                            // the lifted primary
  // Comes to 1.096 and scales the strength of the glows: a base alpha of 0.10 becomes 0.1096.
  const double f = 1 + 0.06 * 1.6;
  // Centre and radius are in pixels of the window; a is the alpha at the very centre.
  struct G {
    double cx, cy, a, r;
  };
  // Radii follow the width only. The first glow sits at (204.8, 158.4) with radius 896; the third
  // is centred on the bottom edge with radius 1024, so only its upper half is visible.
  const G glows[] = {{0.16 * w, 0.22 * h, 0.10 * f, 0.70 * w}, {0.94 * w, 0.26 * h, 0.09 * f, 0.68 * w},
                     {0.50 * w, 1.00 * h, 0.10 * f, 0.80 * w}};
  // (200, 150), (1200, 190) and (640, 700) lie close to the three centres, where a wrong strength
  // shows most; the others test the overlap and the fading towards the edges.
  for (auto [x, y] : {std::pair{200, 150}, {640, 360}, {1200, 190}, {640, 700}, {20, 700}, {1270, 5}}) {
    Rgb want = gradientAt(stops, y + 0.5, h);
    for (const G& g : glows) {
      const double t = std::hypot(x + 0.5 - g.cx, y + 0.5 - g.cy) / g.r;
      // Past the radius the formula below would turn negative and push the colour away from the
      // glow.
      if (t >= 1) continue;
      // Falls in two straight parts that meet at half the radius: a at the centre, 0.55 a at t =
      // 0.5, nothing at t = 1. For the first glow at t = 0.25 that is 0.1096 × 0.775 = 0.085.
      const double alpha = t < 0.5 ? g.a * (1 - 0.45 * t / 0.5) : 0.55 * g.a * (1 - (t - 0.5) / 0.5);
      // The glows share one colour, so laying them over each other in any order gives the same
      // result.
      want = mix(want, glow, alpha);
    }
    EXPECT_TRUE(near(pixel(x, y), want)) << x << "," << y;
  }
}

TEST_F(PageFrame, DarkStyleAndStyleChangesRepaint) {
  AppScaffold scaffold({});
  show(scaffold, 1280, 720);
  // The style changes while the window is already up, so the new colours can only appear if the
  // shown background repaints itself.
  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);
  test::settleWithin(30ms);
  test::saveSnapshot(window, "frame-background-midnight.png");
  const uint32_t stops[3] = {0x0B1D18, 0x091511, 0x060E0B};
  // Row 396 is the middle stop, 0.55 × 720. The expected values have no glow term even though the
  // layout is wide.
  for (int y : {0, 396, 719}) EXPECT_TRUE(near(pixel(640, y), gradientAt(stops, y + 0.5, 720))) << y;
}

// The backgrounds of the app share their painted surfaces by plan and size: a page that opens after
// another of the same look shows what its own plan paints, also after the look changed in between.
TEST_F(PageFrame, APageOpenedAfterALookChangePaintsItsOwnLook) {
  // The colours of the first midnight round, which the later rounds are compared with.
  std::vector<unsigned> first;
  // Going through both looks twice makes the last two rounds open pages whose look was already
  // painted once, with the other look in between.
  for (AppThemeStyle style : {AppThemeStyle::midnight, AppThemeStyle::emerald, AppThemeStyle::midnight,
                              AppThemeStyle::emerald}) {
    DarkMode::instance().setThemeStyle(style);
    auto* scaffold = Gtk::make_managed<AppScaffold>(AppScaffoldParts{});
    show(*scaffold, 1280, 720);
    std::vector<unsigned> shown;
    for (auto [x, y] : {std::pair{640, 0}, {200, 150}, {640, 396}, {1200, 700}}) {
      auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1, 1);
      // The background paints just this one pixel into a 1 × 1 surface, giving the colour its
      // present plan asks for, independent of what the window shows.
      scaffold->background().paintRegion(Cairo::Context::create(surface), x, y, 1, 1);
      surface->flush();
      // The top byte is alpha and is masked off, leaving a value to compare with the window's
      // pixel.
      const unsigned want = *reinterpret_cast<const uint32_t*>(surface->get_data()) & 0xFFFFFF;
      EXPECT_TRUE(near(pixel(x, y), rgb(want), 1)) << style.code() << " at " << x << "," << y;
      shown.push_back(pixel(x, y));
    }
    if (first.empty()) first = shown;
    // Checks both directions: the second midnight page must match the first exactly, and the
    // emerald pages must not. Without the second half, a page stuck on one look would pass.
    EXPECT_EQ(shown == first, style == AppThemeStyle::midnight) << style.code();
    // A window holds a single child, so the page has to be gone before the next round's show adds
    // another.
    gtk_widget_destroy(GTK_WIDGET(scaffold->gobj()));
  }
}

TEST_F(PageFrame, ScaffoldLaysOutBarBodyBottomAndButton) {
  for (bool extend : {false, true}) {
    SCOPED_TRACE(extend ? "body behind the app bar" : "body below the app bar");
    // Each round has its own window, declared before the widgets so that they are destroyed first.
    Gtk::Window w;
    AppAppBar bar("页面");
    Gtk::Label body("内容"), bottom("底栏");
    Gtk::Button fab("+");
    bottom.set_size_request(-1, 60);
    fab.set_size_request(56, 56);
    AppScaffold scaffold({.appBar = &bar, .body = &body, .bottomNavigationBar = &bottom,
                          .floatingActionButton = &fab, .extendBodyBehindAppBar = extend});
    w.set_default_size(400, 700);
    w.add(scaffold);
    w.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(w.gobj()));
    test::settleWithin(30ms);
    // Where a widget's top left corner lies in window coordinates, whatever containers are in
    // between.
    auto origin = [&](Gtk::Widget& widget) {
      int x = 0, y = 0;
      widget.translate_coordinates(w, 0, 0, x, y);
      return std::pair{x, y};
    };
    EXPECT_EQ(origin(bar).second, 0);
    EXPECT_EQ(origin(body).second, extend ? 0 : 56);
    // 640 units when the body runs behind the app bar, 584 when it starts below it. The bottom bar
    // takes its 60 off in both cases.
    EXPECT_EQ(body.get_allocated_height(), extend ? 700 - 60 : 700 - 60 - 56);
    EXPECT_EQ(origin(bottom).second, 700 - 60);
    // 16 units in from the window's own right and bottom edges, (328, 628), not from the top of
    // the bottom bar: the button spans rows 628 to 684 and so overlaps the bar, which starts at
    // 640.
    EXPECT_EQ(origin(fab), (std::pair{400 - 16 - 56, 700 - 16 - 56}));
  }
}

// Stands in for the router: it keeps only a page count and tells listeners after changing it, so
// that a listener asking for pageCount already reads the new value.
class PopRecordingNavigator : public PageNavigator {
 public:
  size_t pages = 1;
  int pops = 0;
  engine::Signal<> changed;
  size_t pageCount() const override { return pages; }
  engine::Subscription listen(std::function<void()> fn) override { return changed.listen(std::move(fn)); }
  void push(const std::string&) override {
    ++pages;
    changed.emit();
  }
  void pop() override {
    ++pops;
    // The count is unsigned and not checked here, so pop needs a page to take away.
    --pages;
    changed.emit();
  }
};

TEST_F(PageFrame, BackArrowOnlyWithAPageToGoBackTo) {
  auto navigator = std::make_shared<PopRecordingNavigator>();
  PageNavigator::install(navigator);
  Gtk::Box box;
  PageBackButton button(Color(0xFF17262D), 20);
  box.pack_start(button, false, false);
  show(box, 200, 100);
  // show calls show_all on the window, so this also proves that the button stays hidden through
  // it.
  EXPECT_FALSE(button.get_visible()) << "the first page has nothing to go back to";
  navigator->push("/second");
  // Checked without running the loop: the button has to react within the emit itself.
  EXPECT_TRUE(button.get_visible()) << "shown after a push, same widget";
  // A widget that has just become visible gets its size in a later layout pass, and the click
  // below needs that size.
  test::settleWithin(30ms);
  EXPECT_EQ(button.get_allocated_width(), 28);
  test::clickOn(window, button);
  EXPECT_EQ(navigator->pops, 1);
  // The pop took the count from 2 back to 1, which leaves nothing to return to.
  EXPECT_FALSE(button.get_visible());
  PageNavigator::install(nullptr);
  PageBackButton orphan(Color(0xFF000000), 20, nullptr);
  EXPECT_FALSE(orphan.get_visible()) << "without a router there is no page stack to pop";
}

TEST_F(PageFrame, AppBarsPaintTheirGradients) {
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  AppAppBar bar("词典管理");
  Gtk::Widget* fallback = AppTheme::createGradientAppBar("导入");
  // Built with the theme state, unlike the bar above, so it takes the colours of the current style
  // instead of the fixed fallback ones.
  Gtk::Widget* themed = AppTheme::createGradientAppBar("AI", &DarkMode::instance());
  column.pack_start(bar, false, false);
  column.pack_start(*fallback, false, false, 20);
  column.pack_start(*themed, false, false);
  show(column, 400, 300);
  test::saveSnapshot(window, "frame-app-bars.png");
  EXPECT_EQ(bar.get_allocated_height(), 56);
  EXPECT_EQ(bar.title().get_text(), "词典管理");
  // Compares one pixel just inside each of two opposite corners with the gradient's end colours.
  // The tolerance is 3 because the gradient has already moved on a little there.
  auto corners = [&](Gtk::Widget& w, uint32_t topLeft, uint32_t bottomRight) {
    int x = 0, y = 0;
    w.translate_coordinates(window, 0, 0, x, y);
    EXPECT_TRUE(near(pixel(x + 1, y + 1), rgb(topLeft), 3));
    // The last pixel is at width - 1, so - 2 is one pixel in: for a bar 400 wide, x + 398.
    EXPECT_TRUE(near(pixel(x + w.get_allocated_width() - 2, y + w.get_allocated_height() - 2), rgb(bottomRight), 3));
  };
  corners(bar, 0x0B7C9E, 0x0A6B8C);
  corners(*fallback, 0x18BA7C, 0x109E69);
  corners(*themed, 0x0B7C9E, 0x0A6B8C);
  DarkMode::instance().setThemeStyle(AppThemeStyle::twilight);
  test::settleWithin(30ms);
  corners(bar, 0xA855F7, 0x9333EA);
  // The bar made without the theme state keeps its colours when the style changes.
  corners(*fallback, 0x18BA7C, 0x109E69);
}

TEST_F(PageFrame, FlowButtonTapsOnlyWhenEnabled) {
  int taps = 0;
  Gtk::Box box;
  MinimalFlowButton button({.label = "下一组", .onTap = [&] { ++taps; }, .enabled = false,
                            .semanticsIdentifier = "e2e_study_next_group"});
  box.pack_start(button, false, false);
  show(box, 300, 120);
  test::saveSnapshot(window, "frame-flow-button.png");
  EXPECT_EQ(button.get_name(), "e2e_study_next_group");
  // The faded look is the widget's own opacity, which setEnabled has to bring back to 1.
  EXPECT_DOUBLE_EQ(button.get_opacity(), 0.4);
  auto click = [&] {
    test::clickOn(window, button);  // refused by an insensitive widget
    test::settleWithin(350ms);  // a button shows its press for 250 ms before it reports the click
  };
  click();
  EXPECT_EQ(taps, 0);
  button.setEnabled(true);
  EXPECT_DOUBLE_EQ(button.get_opacity(), 1.0);
  click();
  EXPECT_EQ(taps, 1);
}

TEST_F(PageFrame, ClockShowsTheAppClock) {
  // 400 days is more than a year, so the shown date can never happen to equal the system's.
  AppClock::setOffsetForTesting(std::chrono::hours(24 * 400));
  Gtk::Box box;
  DynamicClockText clock;
  box.pack_start(clock, true, true);
  show(box, 300, 60);
  // Taken a second early, as the lower bound for what the refreshed clock may show.
  const std::string before = clockText(AppClock::now().subtract(std::chrono::seconds(1)));
  clock.refresh();
  const std::string after = clockText(AppClock::now());
  // The second may tick over between the refresh and the reading of after; a text one second older
  // is therefore accepted too.
  EXPECT_TRUE(clock.get_text() == after || clock.get_text() >= before) << clock.get_text().raw();
  EXPECT_EQ(clock.get_text().raw().substr(0, 10), after.substr(0, 10)) << "the shifted app clock, not the system's";
  EXPECT_DOUBLE_EQ(clock.get_xalign(), 1.0);
  // The offset belongs to the process, so it is set back to zero for the tests that follow.
  AppClock::setOffsetForTesting({});
}

// Adds a scrolling column of cards to the page fixture. The cards are managed by the list; the
// vector only keeps plain pointers to reach them by index.
class FrostedCardTest : public PageFrame {
 protected:
  void build(int cards) {
    // Never scrolling sideways makes the list take the width of the viewport, so only the vertical
    // position of a card changes.
    scrolled.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scrolled.add(list);
    // With eight cards the list needs at least 20 + 8 × 140 + 7 × 24 = 1308 units, more than the
    // 800 of the window, so there is room to scroll.
    list.set_spacing(24);
    list.set_margin_start(20);
    list.set_margin_end(20);
    list.set_margin_top(20);
    for (int i = 0; i < cards; ++i) {
      auto* card = Gtk::make_managed<FrostedGlassCard>();
      auto* label = Gtk::make_managed<Gtk::Label>("卡片 " + std::to_string(i + 1));
      card->setChild(*label);
      card->set_size_request(-1, 140);
      list.pack_start(*card, false, false);
      // The parameter hides the member of the same name, hence this->.
      this->cards.push_back(card);
    }
  }
  Gtk::ScrolledWindow scrolled;
  Gtk::Box list{Gtk::ORIENTATION_VERTICAL};
  std::vector<FrostedGlassCard*> cards;
};

TEST_F(FrostedCardTest, BlursTheBackgroundAndPausesWhileScrolling) {
  build(8);
  AppScaffold scaffold({.body = &scrolled});
  show(scaffold, 360, 800);
  test::saveSnapshot(window, "frame-frosted-cards.png");
  // The third card starts at about 20 + 2 × 164 = 348, so its sampled point stays inside the
  // window both now and after scrolling by 200.
  FrostedGlassCard& first = *cards[2];
  ASSERT_TRUE(first.blurEnabled());
  // Blurred off the main loop: it joins a few frames after the card shows.
  test::iterateUntil([&] { return first.backdropRenders() >= 1; }, 2s);
  ASSERT_GE(first.backdropRenders(), 1);
  test::settleWithin(30ms);
  // Inside the card: its white fill at 0.5 over the blurred background (a smooth gradient, so the
  // blur keeps its colour at that height).
  int x = 0, y = 0;
  first.translate_coordinates(window, 60, 70, x, y);
  ASSERT_LT(y, 800);
  const uint32_t stops[3] = {0xEEF4F6, 0xDEE9ED, 0xCDDFE4};
  const Rgb under = gradientAt(stops, y + 0.5, 800);
  // An opacity of 0.5 as a byte is 128, so the share is 0.502: a background channel of 222 comes
  // out near 238.6.
  const double a = 128 / 255.0;
  EXPECT_TRUE(near(pixel(x, y), mix(under, rgb(0xFFFFFF), a)));
  const int renders = first.backdropRenders();
  // Forces a redraw with the card in the same place, which must not cost another blur.
  first.queue_draw();
  test::settleWithin(30ms);
  EXPECT_EQ(first.backdropRenders(), renders) << "nothing moved: the blurred copy is reused";

  const auto started = std::chrono::steady_clock::now();
  // The adjustment reports its change at once, so the blur has to be off before the loop runs
  // again.
  scrolled.get_vadjustment()->set_value(120);
  EXPECT_FALSE(first.blurEnabled()) << "off as soon as the list moves";
  EXPECT_FALSE(cards[5]->blurEnabled()) << "every card of the list";
  test::settleWithin(60ms);
  // A second move during the pause has to start the waiting time anew. That is why the elapsed
  // time below is at least the 60 ms before it plus the full delay.
  scrolled.get_vadjustment()->set_value(200);
  test::iterateUntil([&] { return first.blurEnabled(); }, 2s);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 60ms + FrostedBlurState::kRestoreDelay);
  test::iterateUntil([&] { return first.backdropRenders() > renders; }, 2s);
  EXPECT_GT(first.backdropRenders(), renders) << "moved: blurred again at its new place";
  test::settleWithin(30ms);
  // The card has moved up with the list, so the point and the gradient colour behind it are worked
  // out again.
  first.translate_coordinates(window, 60, 70, x, y);
  ASSERT_GE(y, 0);
  EXPECT_TRUE(near(pixel(x, y), mix(gradientAt(stops, y + 0.5, 800), rgb(0xFFFFFF), a)));
}

TEST_F(FrostedCardTest, CardOutsideAScrollableKeepsItsBlur) {
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  // Black at alpha 0x40, about a quarter: a background channel of 200 comes out near 150.
  FrostedGlassCard card({.borderRadius = 16, .backgroundColor = Color(0x40000000)});
  Gtk::Label label("固定卡片");
  card.setChild(label);
  card.set_size_request(-1, 100);
  column.pack_start(card, false, false, 30);
  AppScaffold scaffold({.body = &column});
  show(scaffold, 1280, 720);
  EXPECT_TRUE(card.blurEnabled());
  test::iterateUntil([&] { return card.backdropRenders() >= 1; }, 2s);
  ASSERT_GE(card.backdropRenders(), 1);
  test::settleWithin(30ms);
  int x = 0, y = 0;
  // Close to the left edge and halfway down the 100 units, where the rounding of the 16-unit
  // corners does not reach.
  card.translate_coordinates(window, 8, 50, x, y);
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1, 1);
  // The wide layout has glows, so the colour behind the card is read from the background itself
  // instead of from the gradient formula. It is the unblurred colour; the tolerance of 3 takes up
  // the small change the blur makes.
  scaffold.background().paintRegion(Cairo::Context::create(surface), x, y, 1, 1);
  surface->flush();
  const Rgb bg = rgb(*reinterpret_cast<const uint32_t*>(surface->get_data()) & 0xFFFFFF);
  EXPECT_TRUE(near(pixel(x, y), mix(bg, rgb(0), 0x40 / 255.0), 3)) << "the given fill over the backdrop";
}

// The cards cut their backdrops from one blurred copy of the background, worked out at the coarse size: it
// is the whole background (carried on past the window) blurred whole, to within a level nearly everywhere.
TEST_F(PageFrame, TheCardsBlurredCopyIsTheWholeBackgroundBlurredWhole) {
  AppScaffold scaffold({});
  show(scaffold, 1280, 720);
  for (AppThemeStyle style : {AppThemeStyle::emerald, AppThemeStyle::sunset, AppThemeStyle::midnight}) {
    SCOPED_TRACE(style.code());
    DarkMode::instance().setThemeStyle(style);
    test::settleWithin(30ms);
    AppThemeBackground& bg = scaffold.background();
    const double sigma = FrostedGlassCardOptions{}.blurSigma;
    const AppThemeBackground::Blurred blurred = bg.blurred(sigma);
    ASSERT_TRUE(blurred.image);
    // Pixels near the window's edge draw on what lies outside it when blurred, so the reference is
    // painted larger on each side; past four sigma the weights hardly count. A sigma of 10 would
    // give 40 pixels.
    const int w = 1280, h = 720, m = static_cast<int>(std::ceil(4 * sigma));
    auto whole = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w + 2 * m, h + 2 * m);
    {
      auto cr = Cairo::Context::create(whole);
      // Moves the window's origin to (m, m), so that the region starting at (-m, -m) fills the
      // surface from its corner.
      cr->translate(m, m);
      frame::paintBackgroundOver(cr, bg.plan(), h, -m, -m, w + 2 * m, h + 2 * m);
    }
    whole->flush();
    gaussianBlur32(whole->get_data(), whole->get_width(), whole->get_height(), whole->get_stride(), sigma);
    // The blur wrote to the bytes behind Cairo's back: flush has to come before such a change and
    // mark_dirty after it.
    whole->mark_dirty();
    // The offset m skips the painted margin, so pixel (0, 0) of the stretched copy meets (m, m) of
    // the reference.
    expectClose(differenceOf(stretched(blurred.image, blurred.margin, w, h), whole, m));
  }
}

// A shadow made from the shared blur of a small box has every pixel of the shadow blurred whole, for
// boxes of every size, either device scale, offsets and the looks the cards use; so has a box too
// small for it.
TEST(BoxShadowImage, IsTheShadowBlurredWhole) {
  // Box, radius and shadow are in layout units; scale is the number of device pixels to a unit.
  struct Case {
    const char* name;
    int w, h;
    double radius;
    BoxShadow shadow;
    int scale;
  };
  const BoxShadow card{Color(0x14000000), 0, 8, 24};
  const Case cases[] = {
      {"a wide card", 1240, 96, 16, card, 1},
      {"a tall card", 120, 700, 20, card, 1},
      {"a large card", 800, 400, 20, card, 1},
      {"the smallest box that takes the small blur", 123, 123, 16, card, 1},
      {"one unit smaller", 122, 300, 16, card, 1},
      {"too small for it", 60, 40, 16, card, 1},
      {"twice the pixels", 500, 90, 16, card, 2},
      {"an offset, a fractional radius", 300, 200, 12.5, BoxShadow{Color(0x3300AA44), 3.5, -2, 10}, 1},
      {"no radius", 200, 150, 0, BoxShadow{Color(0x80000000), 0, 0, 6}, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The room the shadow takes up around the box on each side, rounded up to whole units.
    const double m = std::ceil(3 * frame::shadowSigma(k.shadow.blurRadius));
    auto made = frame::boxShadowImage(k.w, k.h, k.radius, k.shadow, k.scale);
    // With a margin of 36 units, for example, a box 500 wide at scale 2 needs (500 + 72) × 2 =
    // 1144 pixels.
    ASSERT_EQ(made->get_width(), static_cast<int>((k.w + 2 * m) * k.scale));
    ASSERT_EQ(made->get_height(), static_cast<int>((k.h + 2 * m) * k.scale));
    auto whole = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, made->get_width(), made->get_height());
    {
      auto cr = Cairo::Context::create(whole);
      cr->scale(k.scale, k.scale);
      BoxShadow still = k.shadow;
      // The made image holds the shadow without its offset, so the reference is painted unmoved as
      // well.
      still.dx = still.dy = 0;
      frame::paintBoxShadow(cr, m, m, k.w, k.h, k.radius, still, k.scale);
    }
    whole->flush();
    made->flush();
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < whole->get_height(); ++y)
      for (int x = 0; x < whole->get_width(); ++x) {
        const auto at = [&](const Cairo::RefPtr<Cairo::ImageSurface>& s) {
          return reinterpret_cast<const uint32_t*>(s->get_data() + static_cast<size_t>(y) * s->get_stride())[x];
        };
        // The count goes up at each differing pixel, but only the first finds it at zero and has
        // its place recorded.
        if (at(made) != at(whole) && differing++ == 0) firstX = x, firstY = y;
      }
    // Exact equality, alpha included, and reported once instead of pixel by pixel.
    EXPECT_EQ(differing, 0) << "first at " << firstX << "," << firstY;
  }
}

// The background worked out at the coarse size and stretched is the whole painting to within a level of a
// channel nearly everywhere, for every style, wide and narrow, at sizes the coarseness does and does not
// divide.
TEST(CoarseBackground, IsTheWholePaintingToWithinALevel) {
  const std::pair<int, int> sizes[] = {{1600, 900}, {1283, 717}, {390, 844}};
  for (AppThemeStyle style : AppThemeStyle::values())
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(std::string(style.code()) + " " + std::to_string(w) + "x" + std::to_string(h));
      BackgroundSpec spec;
      spec.themeStyle = style;
      // Set by hand, as there is no window or theme state here to supply it.
      spec.vibrancy = 1.6;
      const BackgroundPlan plan = spec.plan(w, h);
      auto whole = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
      frame::paintBackground(Cairo::Context::create(whole), plan, w, h);
      // The whole painting has no margin, so the two images are compared from the same corner.
      expectClose(differenceOf(stretched(frame::coarseBackground(plan, w, h, 1, false), 1, w, h), whole));
    }
}

}  // namespace
}  // namespace vokra

// The page frame's state without a display: the frosted card's blur around scrolling, the looks of
// the small elements and the clock text.
#include <gtest/gtest.h>

#include "app/state/frame/frame_looks.h"
#include "app/state/frame/frosted_blur_state.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "tests/support/fake_scheduler.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Checks when the frosted card gives up its blur and gets it back, and then what the small frame
// elements look like in given themes. The card's state listens to a scrolling flag and uses a
// scheduler for the delayed return, so the tests switch the flag and move fake time by hand. The
// rest are plain calls from theme and arguments to a look or a text, compared with fixed values.
class FrostedBlur : public testing::Test {
 protected:
  test::FakeScheduler timers;
  engine::Observable<bool> scrolling{false};
  int redraws = 0;
  // Declared last, so it is destroyed first, while the scheduler and the flag it is tied to still
  // exist.
  FrostedBlurState state{[this] { ++redraws; }, timers};
};

TEST_F(FrostedBlur, DropsAtOnceAndReturns250msAfterRest) {
  state.bind(&scrolling);
  EXPECT_TRUE(state.blurEnabled());
  scrolling.set(true);
  EXPECT_FALSE(state.blurEnabled());
  // Dropping the blur takes one redraw and no waiting. The second redraw belongs to its return.
  EXPECT_EQ(redraws, 1);
  scrolling.set(false);
  timers.advance(249ms);
  EXPECT_FALSE(state.blurEnabled());
  timers.advance(1ms);
  EXPECT_TRUE(state.blurEnabled());
  EXPECT_EQ(redraws, 2);
}

TEST_F(FrostedBlur, ScrollingAgainWithinTheWaitKeepsItOff) {
  state.bind(&scrolling);
  scrolling.set(true);
  scrolling.set(false);
  timers.advance(200ms);
  scrolling.set(true);  // cancels the pending restore
  // The first wait would have ended 50 ms into this advance. The blur stays off because the flag
  // is on again.
  timers.advance(300ms);
  EXPECT_FALSE(state.blurEnabled());
  scrolling.set(false);
  timers.advance(249ms);
  EXPECT_FALSE(state.blurEnabled()) << "every change restarts the wait";
  timers.advance(1ms);
  EXPECT_TRUE(state.blurEnabled());
}

TEST_F(FrostedBlur, UnboundCardKeepsItsBlurAndRebindingIsQuiet) {
  state.bind(nullptr);
  timers.advance(1s);
  EXPECT_TRUE(state.blurEnabled());
  state.bind(&scrolling);
  state.bind(&scrolling);  // the same flag: still one listener
  scrolling.set(true);
  EXPECT_EQ(redraws, 1);
  // Taken out of the scrolling list, the card gets its blur back after the wait.
  state.bind(nullptr);
  // The card no longer hears the flag. Its wait began when it was unbound, so the blur returns 250
  // ms later without this change playing a part.
  scrolling.set(false);
  EXPECT_FALSE(state.blurEnabled());
  timers.advance(250ms);
  EXPECT_TRUE(state.blurEnabled());
}

TEST_F(FrostedBlur, DestroyedCardLeavesNoTimerOrListener) {
  // A card of its own, because the fixture's card can't be destroyed in the middle of a test.
  auto card = std::make_unique<FrostedBlurState>([] {}, timers);
  card->bind(&scrolling);
  scrolling.set(true);
  scrolling.set(false);
  EXPECT_EQ(timers.pending(), 1u);
  card.reset();
  EXPECT_EQ(timers.pending(), 0u);
  scrolling.set(true);  // must not reach the destroyed card
  timers.advance(1s);
}

TEST(ScrollActivity, SetWhileMovingClearedWhenStill) {
  test::FakeScheduler timers;
  // The flag clears 100 ms after the last movement. Movements at 0 and 60 ms keep it set at 120
  // and clear it at 160. The second movement doesn't notify again, so the listener sees one true
  // and one false.
  ScrollActivity activity(timers, 100ms);
  std::vector<bool> seen;
  auto sub = activity.isScrolling().listen([&](const bool& v) { seen.push_back(v); });
  activity.positionChanged();
  timers.advance(60ms);
  activity.positionChanged();
  timers.advance(60ms);
  EXPECT_TRUE(activity.isScrolling().get());
  timers.advance(40ms);
  EXPECT_FALSE(activity.isScrolling().get());
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(FrameLooks, FlowButtonDefaultsAndDisabledState) {
  struct Case {
    const char* name;
    AppThemeStyle style;
    // Left empty, these fall back to the theme's own text and primary colours.
    std::optional<Color> text, accent;
    bool enabled;
    Color wantText, wantAccent;
    double shadowOpacity, opacity;
  };
  const AppThemeConfig emerald = AppThemeConfig::of(AppThemeStyle::emerald);
  const AppThemeConfig midnight = AppThemeConfig::of(AppThemeStyle::midnight);
  const Case cases[] = {
      {"light defaults", AppThemeStyle::emerald, {}, {}, true, emerald.textPrimary, emerald.primary, 0.3, 1.0},
      {"dark defaults", AppThemeStyle::midnight, {}, {}, true, midnight.textPrimary, midnight.primary, 0.45, 1.0},
      {"given colours, disabled", AppThemeStyle::emerald, Color(0xFF112233), Color(0xFFFF0000), false,
       Color(0xFF112233), Color(0xFFFF0000), 0.3, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FlowButtonLook look = flowButtonLook(AppThemeConfig::of(c.style), c.text, c.accent, c.enabled);
    EXPECT_EQ(look.text, c.wantText);
    EXPECT_EQ(look.accent, c.wantAccent);
    // The shadow follows the accent actually used, so a given accent colours it too. Its strength
    // differs between the light and dark cases, 0.3 and 0.45.
    EXPECT_EQ(look.underlineShadow, (BoxShadow{c.wantAccent.withOpacity(c.shadowOpacity), 0, 1, 4}));
    EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
    EXPECT_EQ(look.acceptsInput, c.enabled);
  }
}

TEST(FrameLooks, CardAndAppBar) {
  DarkMode holder;
  holder.setThemeStyle(AppThemeStyle::twilight);
  const AppThemeContext theme(holder, 1280, 720);
  const FrostedCardLook plain = frostedCardLook(theme, {}, {}, {});
  EXPECT_EQ(plain.fill, Color(0xFF18202F).withOpacity(0.5));
  EXPECT_EQ(plain.border, Color(0));
  // Half a step of an 8-bit alpha is 1/510, about 0.00196, so this tolerance leaves room for
  // rounding.
  EXPECT_NEAR(plain.shadow.color.opacity(), 0.091, 0.002);
  const FrostedCardLook given = frostedCardLook(theme, Color(0x11223344), Color(0xFF00FF00), BoxShadow{Color(1), 1, 2, 3});
  // A given fill keeps its own alpha; the halving applies to the default colour.
  EXPECT_EQ(given.fill, Color(0x11223344));
  EXPECT_EQ(given.border, Color(0xFF00FF00));
  EXPECT_EQ(given.shadow, (BoxShadow{Color(1), 1, 2, 3}));

  const AppBarLook bar = appBarLook(AppThemeConfig::of(AppThemeStyle::emerald));
  EXPECT_EQ(bar.gradient, (std::array<Color, 2>{Color(0xFF0B7C9E), Color(0xFF0A6B8C)}));
  EXPECT_EQ(bar.shadow, (BoxShadow{Color(0xFF0B7C9E).withOpacity(0.25), 0, 3, 8}));

  // Without a theme holder a default gradient is returned. With one, the colours follow its
  // current style, here twilight.
  EXPECT_EQ(AppTheme::gradientAppBarColors(nullptr), (std::array<Color, 2>{Color(0xFF18BA7C), Color(0xFF109E69)}));
  EXPECT_EQ(AppTheme::gradientAppBarColors(&holder), (std::array<Color, 2>{Color(0xFFA855F7), Color(0xFF9333EA)}));
}

TEST(FrameLooks, ClockTextIsZeroPadded24Hour) {
  EXPECT_EQ(clockText(DateTime::local(2026, 3, 5, 7, 8, 9)), "2026-03-05 07:08:09");
  // Milliseconds are cut off, not rounded: 59.999 seconds stays 59 and does not carry into the new
  // year.
  EXPECT_EQ(clockText(DateTime::local(2026, 12, 31, 23, 59, 59, 999)), "2026-12-31 23:59:59");
  EXPECT_EQ(clockText(DateTime::utc(2026, 1, 1, 0, 0, 0)), "2026-01-01 00:00:00") << "in the value's own zone";
}

}  // namespace
}  // namespace vokra

/*
 * Checks the theme layer from the stored style code to the generated style sheet. A code resolves
 * to a style, the style to a palette, and the palette feeds card colours, shadows and CSS.
 * DarkMode holds the chosen style and font scale and tells its listeners about changes;
 * AppThemeContext joins that holder with a window size. Rules common to the palettes are tested in
 * loops over the styles, with single values pinned beside them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "app/theme/app_theme.h"
#include "app/theme/app_theme_context.h"
#include "app/theme/dark_mode.h"
#include "app/model/font_scale.h"
#include "app/theme/page_vibrancy.h"
#include "app/theme/vote_colors.h"
#include "app/theme/theme_css.h"

namespace vokra {
namespace {

// Relative luminance (sRGB), enough to tell dark text from light.
double luminance(Color c) {
  // Undoes the sRGB transfer curve, because the channel weights below apply to linear light. Very
  // dark channels lie on the curve's straight part and are simply divided by 12.92.
  auto lin = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

TEST(ThemeStyle, CodesAndLegacyNames) {
  // An old code still resolves to a present style, whereas an unknown or absent one falls back to
  // emerald.
  EXPECT_EQ(AppThemeStyle::fromCode("jade"), AppThemeStyle::sunset);
  EXPECT_EQ(AppThemeStyle::fromCode(std::nullopt), AppThemeStyle::emerald);
  EXPECT_EQ(AppThemeStyle::fromCode("neon"), AppThemeStyle::emerald);
  EXPECT_EQ(AppThemeStyle::fromCode("Midnight"), AppThemeStyle::emerald) << "codes are case-sensitive";
  int index = 0;
  for (AppThemeStyle s : AppThemeStyle::values()) {
    // The enum values must count up from 0 in the order of values(), so inserting or moving a
    // style in one place alone fails here.
    EXPECT_EQ(static_cast<int>(static_cast<AppThemeStyle::Value>(s)), index++);
    // Going from style to code and back must give the same style, which also rules out two styles
    // sharing a code.
    EXPECT_EQ(AppThemeStyle::fromCode(s.code()), s);
    EXPECT_FALSE(s.label().empty());
    EXPECT_FALSE(s.icon().empty());
  }
  EXPECT_EQ(AppThemeStyle(AppThemeStyle::plum).toString(), "AppThemeStyle.plum");
  EXPECT_EQ(AppThemeStyle(AppThemeStyle::sage).label(), "鼠尾草森");
  EXPECT_EQ(AppThemeStyle(AppThemeStyle::twilight).description(), "曜石深空霓虹紫");
}

TEST(ThemeStyle, FontScales) {
  EXPECT_EQ(AppFontScale::fromCode("large"), AppFontScale::large);
  EXPECT_EQ(AppFontScale::fromCode("huge"), AppFontScale::medium);
  EXPECT_EQ(AppFontScale::fromCode(std::nullopt), AppFontScale::medium);
  EXPECT_DOUBLE_EQ(AppFontScale(AppFontScale::small).factor(), 0.9);
  EXPECT_EQ(AppFontScale(AppFontScale::small).label(), "小");
  EXPECT_EQ(AppFontScale(AppFontScale::large).toString(), "AppFontScale.large");
}

TEST(ThemeStyle, ComposeFontScale) {
  auto system = std::make_shared<LinearTextScaler>(1.0);
  // Compares pointers, not values: the medium scale adds nothing, so the system scaler is handed
  // back without a wrapper.
  EXPECT_EQ(AppFontScale::compose(system, AppFontScale::medium).get(), system.get()) << "the very same scaler";

  auto large = AppFontScale::compose(system, AppFontScale::large);
  EXPECT_DOUBLE_EQ(large->textScaleFactor(), 1.15);
  EXPECT_DOUBLE_EQ(large->scale(20), 23);

  auto desktop = std::make_shared<LinearTextScaler>(1.25);
  auto small = AppFontScale::compose(desktop, AppFontScale::small);
  // The two factors multiply: 1.25 × 0.9 = 1.125, so a size of 16 becomes 18.
  EXPECT_DOUBLE_EQ(small->textScaleFactor(), 1.125);
  EXPECT_DOUBLE_EQ(small->scale(16), 18);

  auto again = AppFontScale::compose(std::make_shared<LinearTextScaler>(1.0), AppFontScale::large);
  // The two scalers are separate objects built from separate system scalers. They must still be
  // equal by value and hash alike.
  EXPECT_TRUE(*large == *again);
  EXPECT_EQ(large->hash(), again->hash());
  EXPECT_FALSE(*large == *small);
  EXPECT_FALSE(*large == *AppFontScale::compose(system, AppFontScale::small));
  EXPECT_FALSE(*large == LinearTextScaler(1.15)) << "a plain scaler of the same factor is another kind";
}

TEST(ThemePalette, CommonRules) {
  // New styles are covered by this loop without further work, but a new dark style also has to be
  // named in the condition below.
  for (AppThemeStyle s : AppThemeStyle::values()) {
    SCOPED_TRACE(std::string(s.code()));
    const AppThemeConfig p = AppThemeConfig::of(s);
    const bool dark = s == AppThemeStyle::twilight || s == AppThemeStyle::midnight;
    EXPECT_EQ(p.isDark, dark);
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(p.cardShadows.size(), 1u);
    EXPECT_EQ(p.cardShadows[0], (BoxShadow{Color(0x08000000), 0, 4, 16}));
    EXPECT_EQ(p.cardBase, Color(dark ? 0xB818202F : 0x80FFFFFF));
    EXPECT_EQ(p.appBarGradient()[0], p.primary);
    EXPECT_EQ(p.appBarGradient()[1], p.primaryDeep);
    // The alphas 115 and 92 are about 45 % and 36 % of 255, so dark styles get the stronger tint.
    EXPECT_EQ(p.dakaStudiedColor(), p.primary.withAlpha(dark ? 115 : 92));
    EXPECT_EQ(p.textNeutral(), Color(dark ? 0xFF94A3B8 : 0xFF64748B));
    // The pattern of the open values: light and deep variants around the primary, readable text.
    EXPECT_GT(luminance(p.primaryLight), luminance(p.primary));
    EXPECT_LT(luminance(p.primaryDeep), luminance(p.primary));
    if (dark) {
      EXPECT_GT(luminance(p.textPrimary), 0.7);
      EXPECT_EQ(p.cardBorder, Color(0x00000000));
      // 0x1F is 31 of 255, about 12 % of the style's own primary.
      EXPECT_EQ(p.subtleBg, p.primary.withAlpha(0x1F));
    } else {
      // On light backgrounds the text grows lighter as it matters less: primary, then secondary,
      // then muted.
      EXPECT_LT(luminance(p.textPrimary), 0.03);
      EXPECT_LT(luminance(p.textPrimary), luminance(p.textSecondary));
      EXPECT_LT(luminance(p.textSecondary), luminance(p.textMuted));
    }
  }
  EXPECT_EQ(AppThemeConfig::of(AppThemeStyle::sage).cardBorder, Color(0x14000000));
  EXPECT_EQ(AppThemeConfig::of(AppThemeStyle::plum).cardBorder, Color(0x26000000));
  // Light styles do not share one rule for this tint. Emerald's is not its primary, minimal's is
  // black, and crimson's is its primary at alpha 0x14.
  EXPECT_EQ(AppThemeConfig::of(AppThemeStyle::emerald).subtleBg, Color(0x140891B2));
  EXPECT_EQ(AppThemeConfig::of(AppThemeStyle::minimal).subtleBg, Color(0x10000000));
  EXPECT_EQ(AppThemeConfig::of(AppThemeStyle::crimson).subtleBg, Color(0x14E11D48));
}

TEST(ThemePalette, ReferenceRows) {
  struct Row {
    AppThemeStyle style;
    uint32_t primary, accent;
  };
  const Row rows[] = {
      {AppThemeStyle::emerald, 0xFF0B7C9E, 0xFFFF7B40}, {AppThemeStyle::sunset, 0xFFF97316, 0xFFEA580C},
      {AppThemeStyle::minimal, 0xFF18181B, 0xFF71717A}, {AppThemeStyle::crimson, 0xFFE11D48, 0xFFD97706},
      {AppThemeStyle::indigo, 0xFF6366F1, 0xFFFB923C},  {AppThemeStyle::amber, 0xFFF59E0B, 0xFFE8543B},
      {AppThemeStyle::sage, 0xFF0D9488, 0xFFF97316},    {AppThemeStyle::twilight, 0xFFA855F7, 0xFFEC4899},
      {AppThemeStyle::midnight, 0xFF2CD88F, 0xFFF59E0B}, {AppThemeStyle::plum, 0xFFC44BE0, 0xFFFF9E5C},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(AppThemeConfig::of(r.style).primary, Color(r.primary)) << r.style.code();
    EXPECT_EQ(AppThemeConfig::of(r.style).accent, Color(r.accent)) << r.style.code();
  }
  const AppThemeConfig twilight = AppThemeConfig::of(AppThemeStyle::twilight);
  EXPECT_EQ(twilight.primaryLight, Color(0xFFD8B4FE));
  EXPECT_EQ(twilight.primaryDeep, Color(0xFF9333EA));
  EXPECT_EQ(twilight.textPrimary, Color(0xFFFAF5FF));
  EXPECT_EQ(twilight.textMuted, Color(0xFFC084FC));
  const AppThemeConfig minimal = AppThemeConfig::of(AppThemeStyle::minimal);
  EXPECT_EQ(minimal.textSecondary, Color(0xFF52525B));
  EXPECT_EQ(minimal.textMuted, Color(0xFF8E8E93));
}

TEST(ThemeDarkMode, NotifiesOnlyOnChange) {
  DarkMode holder;
  EXPECT_EQ(holder.themeStyle(), AppThemeStyle::emerald);
  EXPECT_EQ(holder.fontScale(), AppFontScale::medium);
  int notified = 0;
  // The listener counts calls through a reference, so the counter is declared first and outlives
  // the subscription. Subscribing does not itself call the listener, as the zero below shows.
  auto sub = holder.listen([&] { ++notified; });
  // Setting the values the holder already has must stay silent.
  holder.setThemeStyle(AppThemeStyle::emerald);
  holder.setFontScale(AppFontScale::medium);
  EXPECT_EQ(notified, 0);
  holder.setThemeStyle(AppThemeStyle::plum);
  EXPECT_EQ(notified, 1);
  holder.setThemeStyle(AppThemeStyle::plum);
  EXPECT_EQ(notified, 1);
  holder.setFontScale(AppFontScale::large);
  EXPECT_EQ(notified, 2);
  // Dropping the handle ends the subscription, so the next change goes uncounted.
  sub.reset();
  holder.setThemeStyle(AppThemeStyle::sage);
  EXPECT_EQ(notified, 2);

  int dark = 0;
  for (AppThemeStyle s : AppThemeStyle::values()) {
    holder.setThemeStyle(s);
    // The bool adds 0 or 1, so the final count also catches a style that turned dark unnoticed.
    dark += holder.isDarkMode();
    EXPECT_EQ(holder.isDarkMode(), s == AppThemeStyle::twilight || s == AppThemeStyle::midnight) << s.code();
  }
  EXPECT_EQ(dark, 2);
}

TEST(ThemeVibrancy, CardColourAndShadow) {
  const AppThemeConfig light = AppThemeConfig::of(AppThemeStyle::emerald);
  const AppThemeConfig dark = AppThemeConfig::of(AppThemeStyle::midnight);
  const PageVibrancyConfig def = PageVibrancyConfig::defaults();
  EXPECT_EQ(def, (PageVibrancyConfig{1.6, 0.675, 0.05, -0.05, 0.5}));

  // The tablet copy widens the two lightness deltas by 1.6 and leaves vibrancy and card opacity
  // alone.
  const PageVibrancyConfig tablet = def.forTablet();
  EXPECT_DOUBLE_EQ(tablet.topLightnessDelta, 0.08);
  EXPECT_DOUBLE_EQ(tablet.bottomLightnessDelta, -0.08);
  EXPECT_DOUBLE_EQ(tablet.vibrancy, 1.6);
  EXPECT_DOUBLE_EQ(tablet.cardOpacity, 0.5);

  EXPECT_EQ(def.cardColor(light), Color(0x80FFFFFF));
  // The config's opacity replaces the palette's own alpha of B8: 0.5 × 255 = 127.5, rounded up to
  // 0x80.
  EXPECT_EQ(def.cardColor(dark), Color(0x8018202F));
  EXPECT_EQ(def.cardColor(dark, false), def.cardColor(dark, true));
  const BoxShadow darkShadow = def.cardShadow(dark);
  // At card opacity 0.5 the shadow has 0.65 of its full strength, here 0.14 × 0.65 = 0.091. The
  // tolerance is half a step of an 8-bit alpha, the most that rounding can take away.
  EXPECT_NEAR(darkShadow.color.opacity(), 0.091, 0.5 / 255);
  // Clearing the alpha leaves zero, which proves that the shadow's colour is pure black.
  EXPECT_EQ(darkShadow.color.withAlpha(0), Color(0));
  EXPECT_EQ(darkShadow.dy, 4);
  EXPECT_EQ(darkShadow.blurRadius, 16);
  EXPECT_NEAR(def.cardShadow(light).color.opacity(), 0.05 * 0.65, 0.5 / 255);
  EXPECT_EQ(def.cardShadow(light, false), def.cardShadow(light, true));

  // Opacity is clamped before it shapes colour and shadow.
  const PageVibrancyConfig over{1, 0.5, 0, 0, 1.7};
  const PageVibrancyConfig under{1, 0.5, 0, 0, -3};
  EXPECT_EQ(over.cardColor(light).alpha(), 255);
  EXPECT_EQ(under.cardColor(light).alpha(), 0);
  // An opacity of −3 counts as 0. The shadow does not vanish then but keeps 0.3 of its strength.
  EXPECT_NEAR(under.cardShadow(dark).color.opacity(), 0.14 * 0.3, 0.5 / 255);
}

TEST(ThemeVibrancy, NarrowAndWide) {
  EXPECT_TRUE(isNarrowLayout(600, 1000));
  EXPECT_FALSE(isNarrowLayout(620, 1000));  // exactly 0.62 is wide
  EXPECT_FALSE(isNarrowLayout(1280, 720));
  EXPECT_FALSE(isNarrowLayout(0, 0));  // not a number: wide
  EXPECT_FALSE(isNarrowLayout(std::numeric_limits<double>::quiet_NaN(), 1));

  DarkMode holder;
  holder.setThemeStyle(AppThemeStyle::twilight);
  // 390 / 844 is about 0.46, below the limit of 0.62. The context takes its style from the holder,
  // so twilight is set beforehand.
  const AppThemeContext phone(holder, 390, 844);
  EXPECT_TRUE(phone.isNarrow());
  EXPECT_TRUE(phone.isDarkMode());
  EXPECT_EQ(phone.textNeutral(), Color(0xFF94A3B8));
  EXPECT_EQ(phone.cardBg(), Color(0x8018202F));
  EXPECT_NEAR(phone.pageCardShadow().color.opacity(), 0.091, 0.5 / 255);
  // A config passed in replaces the default one: 0.65 × 255 = 165.75 rounds to 166, which is 0xA6.
  EXPECT_EQ(phone.pageCardBg({1, 0.675, 0, 0, 0.65}), Color(0xA618202F));
}

// ---------------------------------------------------------------------------------------------

TEST(ThemeCss, TenDistinctThemes) {
  // Sets drop duplicates, so two styles with the same sheet or window colour would leave fewer
  // than ten entries.
  std::set<std::string> sheets;
  std::set<uint32_t> backgrounds;
  for (AppThemeStyle s : AppThemeStyle::values()) {
    const std::string css = AppTheme::getThemeCss(s, 14.67);
    const AppThemeConfig p = AppThemeConfig::of(s);
    SCOPED_TRACE(std::string(s.code()));
    EXPECT_NE(css.find(cssColor(p.primary)), std::string::npos);
    EXPECT_NE(css.find("background-color: " + cssColor(AppTheme::windowBackground(p))), std::string::npos);
    EXPECT_NE(css.find("font-size: 14.67px"), std::string::npos);
    EXPECT_NE(css.find("\"NotoSansSC\""), std::string::npos);
    // A cheap check that no rule block was left open, since an unclosed one would swallow the
    // rules after it.
    EXPECT_EQ(std::count(css.begin(), css.end(), '{'), std::count(css.begin(), css.end(), '}'));
    sheets.insert(css);
    backgrounds.insert(AppTheme::windowBackground(p).argb);
  }
  EXPECT_EQ(sheets.size(), 10u);
  EXPECT_EQ(backgrounds.size(), 10u) << "every style has its own window colour";
}

// The tint is laid over an opaque base, so the result is opaque. Emerald's red is 255 − 247 ×
// 20/255 = 235.6, or 0xEC; twilight's is 20 + 148 × 31/255 = 38, or 0x26.
TEST(ThemeCss, WindowBackgroundAndColourText) {
  // 0x140891B2 over white: each channel 255 + (c − 255) × 20/255.
  EXPECT_EQ(AppTheme::windowBackground(AppThemeConfig::of(AppThemeStyle::emerald)), Color(0xFFECF6F9));
  // 0x1FA855F7 over 0xFF14201D.
  EXPECT_EQ(AppTheme::windowBackground(AppThemeConfig::of(AppThemeStyle::twilight)), Color(0xFF262638));
  EXPECT_EQ(cssColor(Color(0xFF0B7C9E)), "#0b7c9e");
  // Opaque colours are written as hex, others as rgba with the alpha as a fraction: 128 / 255
  // gives 0.502.
  EXPECT_EQ(cssColor(Color(0x80FFFFFF)), "rgba(255,255,255,0.502)");
  EXPECT_EQ(cssColor(Color(0x00000000)), "rgba(0,0,0,0)");
}

TEST(ThemeCss, FontSizeComposesDesktopAndChosenScale) {
  auto desktop = std::make_shared<LinearTextScaler>(1.0);
  // 12 points are 16 pixels at 96 per inch. The desktop scale and the chosen one are then
  // multiplied in: 16 × 1.5 × 0.9 = 21.6.
  EXPECT_DOUBLE_EQ(AppTheme::fontSizePx(12, desktop, AppFontScale::medium), 16);
  EXPECT_DOUBLE_EQ(AppTheme::fontSizePx(12, desktop, AppFontScale::large), 16 * 1.15);
  EXPECT_DOUBLE_EQ(AppTheme::fontSizePx(12, std::make_shared<LinearTextScaler>(1.5), AppFontScale::small),
                   16 * 1.5 * 0.9);
}

}  // namespace
TEST(VoteColours, DarkStylesGetTheLighterGrey) {
  EXPECT_EQ(voteColorDisabled(AppThemeStyle::midnight), Color(0x55888888));
  EXPECT_EQ(voteColorDisabled(AppThemeStyle::twilight), Color(0x55888888));
  // Both greys have alpha 0x55 and differ in brightness alone. Plum counts as light and gets the
  // darker one.
  EXPECT_EQ(voteColorDisabled(AppThemeStyle::plum), Color(0x55666666));
  EXPECT_EQ(voteColorEnabled(AppThemeStyle::plum), voteColorEnabled(AppThemeStyle::midnight));
}

}  // namespace vokra

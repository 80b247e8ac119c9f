// The theme CSS restyles an open window when the style, the font scale or the desktop's text
// scaling changes. Snapshots of every style land in <build>/tests/theme_*.png.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/theme_css_gtk.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"

namespace vokra {
namespace {

// A pixel (0xRRGGBB) within one step per channel of the expected colour.
testing::AssertionResult near(unsigned actual, Color expected) {
  // Each channel is cut out by shift and mask: 0x0B7C9E gives 11, 124 and 158. Against an expected
  // red of 11, a drawn 10 or 12 passes and 13 fails.
  const int r = actual >> 16 & 0xFF, g = actual >> 8 & 0xFF, b = actual & 0xFF;
  if (std::abs(r - expected.red()) <= 1 && std::abs(g - expected.green()) <= 1 && std::abs(b - expected.blue()) <= 1)
    return testing::AssertionSuccess();
  char buf[96];
  std::snprintf(buf, sizeof buf, "pixel #%06x, expected #%02x%02x%02x", actual, expected.red(), expected.green(),
                expected.blue());
  return testing::AssertionFailure() << buf;
}

// One window, one provider and one appearance holder per test. A test changes the holder, calls
// waitForDraw() and only then reads pixels or font sizes; read earlier, they could still belong to
// the previous look.
class ThemeCssWindow : public testing::Test {
 protected:
  // The GTK settings object belongs to the whole process, so setting this once serves each window
  // the suite opens.
  static void SetUpTestSuite() {
    // The snapshot right after a change must show the end state, not the start of a CSS transition.
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
  }

  void SetUp() override {
    provider = std::make_unique<ThemeCssProvider>(holder);
    window = std::make_unique<Gtk::Window>();
    window->set_name("e2e_theme_window");
    window->set_default_size(360, 240);
    // Start alignment and the 40 px margins keep the box off the window's edges, so that pixel (5,
    // 5) shows bare background.
    box.set_halign(Gtk::ALIGN_START);
    box.set_valign(Gtk::ALIGN_START);
    box.set_margin_start(40);
    box.set_margin_top(40);
    // This class gives the button the palette's primary colour as its fill, which buttonPixel()
    // reads.
    button.get_style_context()->add_class("suggested-action");
    box.pack_start(label, false, false);
    box.pack_start(button, false, false);
    window->add(box);
    window->show_all();
    waitForDraw();
  }

  void TearDown() override {
    // The window goes first, while the provider and the child widgets, which are plain members of
    // the fixture, still exist.
    window.reset();
    provider.reset();
  }

  unsigned pixel(int x, int y) { return test::pixelAt(*window, x, y); }
  unsigned buttonPixel() {  // inside the raised button's left padding
    const Gtk::Allocation a = button.get_allocation();
    // Six pixels in from the left edge at half height misses both the border and the text: a
    // button starting at x 40 is read at x 46.
    return pixel(a.get_x() + 6, a.get_y() + a.get_height() / 2);
  }
  void snapshot(const std::string& name) { test::saveSnapshot(*window, "theme_" + name + ".png"); }

  void waitForDraw() {
    window->queue_draw();
    // Runs the main loop through a frame, so that pending style and size changes have reached the
    // screen.
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window->gobj()));
  }

  double labelFontPx() { return test::fontPx(label); }

  // Declared before the provider, which is built from it, so that it also outlives it.
  DarkMode holder;
  std::unique_ptr<ThemeCssProvider> provider;
  std::unique_ptr<Gtk::Window> window;
  Gtk::Box box{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Label label{"主题 Theme"};
  Gtk::Button button{"开始学习"};
};

TEST_F(ThemeCssWindow, StyleChangeRestylesTheOpenWindow) {
  ASSERT_EQ(holder.themeStyle(), AppThemeStyle::emerald);
  const Color emeraldBg = AppTheme::windowBackground(AppThemeConfig::of(AppThemeStyle::emerald));
  const Color twilightBg = AppTheme::windowBackground(AppThemeConfig::of(AppThemeStyle::twilight));
  snapshot("a_emerald");
  EXPECT_TRUE(near(pixel(5, 5), emeraldBg));
  EXPECT_TRUE(near(pixel(window->get_allocated_width() - 5, window->get_allocated_height() - 5), emeraldBg));
  // The colour is written out here, so a changed palette fails this check; EveryStyleHasItsOwnLook
  // compares with the palette itself and would follow the change.
  EXPECT_TRUE(near(buttonPixel(), Color(0xFF0B7C9E)));

  holder.setThemeStyle(AppThemeStyle::twilight);
  waitForDraw();
  snapshot("b_twilight");
  EXPECT_TRUE(near(pixel(5, 5), twilightBg));
  EXPECT_TRUE(near(buttonPixel(), Color(0xFFA855F7)));
  EXPECT_TRUE(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value());
  EXPECT_EQ(provider->parseErrorCount(), 0);
}

TEST_F(ThemeCssWindow, EveryStyleHasItsOwnLook) {
  // The same window goes through the styles one after another, so leftovers of the previous style
  // would show as well.
  for (AppThemeStyle s : AppThemeStyle::values()) {
    SCOPED_TRACE(std::string(s.code()));
    holder.setThemeStyle(s);
    waitForDraw();
    // The style converts to its nested enum first and then to a number; number and code together
    // name the snapshot.
    snapshot("style_" + std::to_string(static_cast<int>(static_cast<AppThemeStyle::Value>(s))) + "_" +
             std::string(s.code()));
    const AppThemeConfig palette = AppThemeConfig::of(s);
    EXPECT_TRUE(near(pixel(5, 5), AppTheme::windowBackground(palette)));
    EXPECT_TRUE(near(buttonPixel(), palette.primary));
    EXPECT_EQ(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value(), palette.isDark);
  }
  EXPECT_EQ(provider->parseErrorCount(), 0) << "every generated sheet parses";
}

TEST_F(ThemeCssWindow, FontScaleComposesWithDesktopScaling) {
  // Measured at the desktop's present scaling, whatever that is, so the later expectations are
  // ratios to it.
  const double medium = labelFontPx();
  EXPECT_NEAR(medium, provider->fontSizePx(), 0.01);

  holder.setFontScale(AppFontScale::large);
  waitForDraw();
  EXPECT_NEAR(labelFontPx(), medium * 1.15, 0.01);

  // The desktop turns its text scaling up to 125 %: both factors apply.
  auto settings = Gtk::Settings::get_default();
  const int savedDpi = settings->property_gtk_xft_dpi().get_value();
  // GTK counts this setting in 1024ths of a dot per inch, with 96 dpi as factor 1: 125 % is
  // 122880.
  settings->property_gtk_xft_dpi() = static_cast<int>(96 * 1024 * 1.25);
  waitForDraw();
  EXPECT_NEAR(desktopTextScaleFactor(), 1.25, 1e-9);
  // `medium` already holds the desktop's earlier factor, so that is divided out first; a setting
  // of zero or less means no value and counts as 1. From 96 dpi, a 16 px label becomes 16 * 1.25 *
  // 1.15 = 23 px.
  EXPECT_NEAR(labelFontPx(), medium / (savedDpi > 0 ? savedDpi / 1024.0 / 96.0 : 1.0) * 1.25 * 1.15, 0.01);
  EXPECT_NEAR(labelFontPx(), provider->fontSizePx(), 0.01);
  snapshot("font_large_desktop125");

  // The setting outlives this fixture, so later tests would inherit the 125 %. The checks above
  // are EXPECTs, which do not end the test, so a failed one still gets here.
  settings->property_gtk_xft_dpi() = savedDpi;
  holder.setFontScale(AppFontScale::medium);
  waitForDraw();
  EXPECT_NEAR(labelFontPx(), medium, 0.01);
}

}  // namespace
}  // namespace vokra

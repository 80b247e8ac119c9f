// The theme and font-size pickers in a window with the app's theme CSS and a real database file.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/services/dialogs/appearance_choice.h"
#include "app/theme/theme_css.h"
#include "app/widget/appearance_dialogs.h"
#include "tests/support/db_file_test.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// The colour seen through a black barrier of the given opacity.
unsigned throughBarrier(Color c, double opacity) {
  // Black adds nothing, so each channel is just scaled; the 0.5 rounds to the nearest value. A
  // channel of 255 under 0.18 becomes 209.
  auto ch = [&](int v) { return static_cast<unsigned>(v * (1 - opacity) + 0.5); };
  return (ch(c.red()) << 16) | (ch(c.green()) << 8) | ch(c.blue());
}
void expectNear(unsigned got, unsigned want) {
  // The channels are compared one by one, because in the packed number a single step of red would
  // count as 65536.
  for (int shift : {16, 8, 0}) {
    EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 3)
        << std::hex << got << " vs " << want;
  }
}

class AppearanceDialogs : public test::DbFileTest {
 protected:
  void TearDown() override {
    // The picture is taken first, while the window and the database are both still there.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    test::DbFileTest::TearDown();
  }
  std::string storedParam(const std::string& name) {
    // Reads the database itself, so a match shows that the choice was stored and not merely
    // applied in memory.
    return scalar("SELECT value FROM local_params WHERE name = '" + name + "'");
  }
  test::DialogTestWindow ui;
};

TEST_F(AppearanceDialogs, ChoosingMidnightRedrawsDarkWhileTheDialogStaysOpenAndStoresIt) {
  bool closed = false;
  engine::startTask(ThemeSelectDialog::show(DarkMode::instance(), &ui.overlay), [&](std::exception_ptr) { closed = true; });
  ui.settle();
  ui.snapshot("theme-dialog-emerald.png");
  ASSERT_NE(ui.find("dismiss_theme_select"), nullptr);
  EXPECT_TRUE(ui.showsText("外观主题"));
  EXPECT_TRUE(ui.showsText("深邃曜黑"));
  const Color emeraldBg = AppTheme::windowBackground(AppThemeConfig::of(AppThemeStyle::emerald));
  // The point (4, 4) lies in the window's corner, away from the dialog's card, so it shows the
  // page through the barrier alone.
  expectNear(test::pixelAt(ui.window, 4, 4), throughBarrier(emeraldBg, 0.18));

  ASSERT_TRUE(ui.tap("e2e_theme_tile_midnight"));
  ui.settle();
  ui.snapshot("theme-dialog-midnight.png");
  EXPECT_EQ(DarkMode::instance().themeStyle(), AppThemeStyle::midnight);
  EXPECT_FALSE(closed);
  ASSERT_NE(ui.find("e2e_theme_select_dialog"), nullptr) << "the dialog stays open";
  // The page below is dark now; the barrier keeps the opacity chosen at opening.
  const Color midnightBg = AppTheme::windowBackground(AppThemeConfig::of(AppThemeStyle::midnight));
  expectNear(test::pixelAt(ui.window, 4, 4), throughBarrier(midnightBg, 0.18));
  // The new look applies at once, but the write ends later, so the stored value is waited for.
  test::iterateUntil([&] { return storedParam("themeStyle") == "midnight"; }, 3s);

  ASSERT_TRUE(ui.tapButton("完成"));
  test::iterateUntil([&] { return closed; }, 2s);
  ui.settle();
  EXPECT_EQ(ui.find("dismiss_theme_select"), nullptr);
  EXPECT_EQ(DarkMode::instance().themeStyle(), AppThemeStyle::midnight) << "closing keeps the choice";
}

// The chosen tile's soft shadow falls round it on the card, below it too; cut at the tile's rectangle it
// would stand as a square halo behind the rounded tile and leave the gap below it bare.
TEST_F(AppearanceDialogs, TheChosenThemeTilesShadowFallsOutsideItsRectangle) {
  engine::startTask(ThemeSelectDialog::show(DarkMode::instance(), &ui.overlay), [](std::exception_ptr) {});
  ui.settle();
  auto below = [&](const std::string& name) {
    Gtk::Widget* tile = ui.find(name);
    EXPECT_NE(tile, nullptr) << name;
    int x = 0, y = 0;
    // Takes the point under the middle of the tile, 2 pixels below its lower edge: outside the
    // tile's rectangle but close enough for the shadow to reach.
    if (tile) tile->translate_coordinates(ui.window, tile->get_allocated_width() / 2, tile->get_allocated_height() + 2, x, y);
    return test::pixelAt(ui.window, x, y);
  };
  // Emerald is the style in force when the dialog opens, so its tile is the chosen one, and
  // sunset's serves as the plain one to compare with.
  const unsigned chosen = below("e2e_theme_tile_emerald"), plain = below("e2e_theme_tile_sunset");
  int difference = 0;
  // Adds up the differences of the three channels: 245, 246, 247 against 250, 250, 250 gives 5 + 4
  // + 3 = 12, just enough to pass.
  for (int shift : {16, 8, 0}) difference += std::abs(static_cast<int>((chosen >> shift) & 0xFF) - static_cast<int>((plain >> shift) & 0xFF));
  EXPECT_GE(difference, 12) << std::hex << chosen << " below the chosen tile, " << plain << " below a plain one";
  ASSERT_TRUE(ui.tapButton("完成"));
  ui.settle();
}

TEST_F(AppearanceDialogs, TheFontDialogClosesByTheBarrierAndKeepsTheChoice) {
  bool closed = false;
  engine::startTask(FontScaleDialog::show(DarkMode::instance(), &ui.overlay), [&](std::exception_ptr) { closed = true; });
  ui.settle();
  ASSERT_TRUE(ui.tap("e2e_font_tile_large"));
  ui.settle();
  ui.snapshot("font-dialog-large.png");
  EXPECT_EQ(DarkMode::instance().fontScale(), AppFontScale::large);
  EXPECT_FALSE(closed);
  test::iterateUntil([&] { return storedParam("fontScale") == "large"; }, 3s);
  // Each tile still previews its own size.
  auto* small = dynamic_cast<Gtk::Label*>(test::DialogTestWindow::find(*ui.find("e2e_font_tile_small"), "font_tile_label"));
  // The labels have the same name in both tiles, so each is looked for inside its own tile and not
  // in the whole window.
  auto* large = dynamic_cast<Gtk::Label*>(test::DialogTestWindow::find(*ui.find("e2e_font_tile_large"), "font_tile_label"));
  ASSERT_TRUE(small && large);
  int minSmall = 0, natSmall = 0, minLarge = 0, natLarge = 0;
  small->get_preferred_height(minSmall, natSmall);
  large->get_preferred_height(minLarge, natLarge);
  // The natural height follows the font size. If both tiles took on the chosen scale, the two
  // heights would be equal.
  EXPECT_LT(natSmall, natLarge);

  Gtk::Widget* barrier = ui.find("dismiss_font_scale");
  ASSERT_NE(barrier, nullptr);
  // A point near the barrier's corner is clear of the card, so the tap lands on the barrier and
  // not on the dialog.
  ui.tapAt(*barrier, 5, 5);
  test::iterateUntil([&] { return closed; }, 2s);
  EXPECT_EQ(DarkMode::instance().fontScale(), AppFontScale::large);
}

// The icon names of the shown images under `w`.
void shownIcons(Gtk::Widget& w, std::vector<std::string>& out) {
  // Only mapped images count, so an icon that is hidden at the moment is left out. The storage
  // type is checked because an image made from a pixbuf has no icon name to look up.
  if (auto* image = dynamic_cast<Gtk::Image*>(&w); image && image->get_mapped() &&
                                                   image->get_storage_type() == Gtk::IMAGE_ICON_NAME)
    out.push_back(image->property_icon_name().get_value());
  if (auto* c = dynamic_cast<Gtk::Container*>(&w))
    for (Gtk::Widget* child : c->get_children()) shownIcons(*child, out);
}

TEST_F(AppearanceDialogs, EveryIconOfBothDialogsIsOneTheInstalledThemeHas) {
  for (const bool theme : {true, false}) {
    SCOPED_TRACE(theme ? "theme" : "font");
    bool closed = false;
    engine::startTask(theme ? ThemeSelectDialog::show(DarkMode::instance(), &ui.overlay)
                            : FontScaleDialog::show(DarkMode::instance(), &ui.overlay),
                      [&](std::exception_ptr) { closed = true; });
    ui.settle();
    Gtk::Widget* dialog = ui.find(theme ? "e2e_theme_select_dialog" : "e2e_font_scale_dialog");
    ASSERT_TRUE(dialog);
    std::vector<std::string> icons;
    shownIcons(*dialog, icons);
    // Without this check an empty list would skip the loop below and the test would pass having
    // looked at nothing.
    ASSERT_FALSE(icons.empty());
    // For a name the theme lacks, GTK draws its missing-image picture and raises no error, so the
    // name has to be asked for.
    for (const auto& icon : icons) EXPECT_TRUE(Gtk::IconTheme::get_default()->has_icon(icon)) << icon;
    Gtk::Widget* close = ui.find("e2e_dialog_close");
    ASSERT_TRUE(close);
    test::clickOn(ui.window, *close);
    // The callback writes to `closed`, a local of this round, so the dialog must have ended before
    // the round does. It also leaves the window free for the second dialog.
    test::iterateUntil([&] { return closed; }, 2s);
    ui.settle();
  }
}

}  // namespace
}  // namespace vokra

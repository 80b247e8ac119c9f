// The first frame's text laid out ahead: the settings worked out before the toolkit's settings exist
// match the ones it then puts on the screen, and the warm-up's font map is taken only under them.
#include "engine/text_warm_up.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <string>

#include "tests/support/test_env.h"

namespace vokra::engine {
namespace {

// A first-frame text file holding `content`, in a directory of its own.
struct TextFile {
  // The member `dir` is built before the constructor body runs, so path() can already be used
  // here.
  explicit TextFile(const std::string& content) { test::writeFile(path(), content); }
  std::string path() const { return dir.file("first_frame_text.txt"); }
  test::TempDir dir;
};

// A tab parts the font description from the text to lay out; a line without one gives the warm-up
// nothing to start on.
const char* const kOneText = "Sans Bold 19.5\t嘟嘟单词 WORD\n";

TEST(TextContextSettings, WorkedOutFromTheDesktopTheyAreWhatTheToolkitPutsOnTheScreen) {
  GdkScreen* screen = gdk_screen_get_default();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(TextContextSettings::fromDesktop(screen) == TextContextSettings::ofScreen(screen));
}

// The font map is handed over once: the first adopt replaces the default, the second returns false
// and leaves the adopted map in place.
TEST(TextWarmUp, ItsFontMapBecomesTheDefaultOnceUnderTheSettingsItUsed) {
  GdkScreen* screen = gdk_screen_get_default();
  TextFile file(kOneText);
  TextWarmUp warmUp(file.path(), screen);
  ASSERT_TRUE(warmUp.started());
  PangoFontMap* before = pango_cairo_font_map_get_default();
  EXPECT_TRUE(warmUp.adopt(screen));
  PangoFontMap* after = pango_cairo_font_map_get_default();
  EXPECT_NE(after, before);
  EXPECT_FALSE(warmUp.adopt(screen));
  EXPECT_EQ(pango_cairo_font_map_get_default(), after);
}

TEST(TextWarmUp, OtherSettingsOnTheScreenLeaveTheDefaultAlone) {
  GdkScreen* screen = gdk_screen_get_default();
  TextFile file(kOneText);
  TextWarmUp warmUp(file.path(), screen);
  ASSERT_TRUE(warmUp.started());
  // The screen owns the options it returns and drops them when new ones are set, so a copy is
  // needed to restore them later.
  cairo_font_options_t* saved = cairo_font_options_copy(gdk_screen_get_font_options(screen));
  cairo_font_options_t* other = cairo_font_options_copy(saved);
  // The antialias mode is picked to differ from the current one whatever that is: NONE becomes
  // GRAY, and anything else becomes NONE.
  cairo_font_options_set_antialias(other, cairo_font_options_get_antialias(saved) == CAIRO_ANTIALIAS_NONE
                                              ? CAIRO_ANTIALIAS_GRAY
                                              : CAIRO_ANTIALIAS_NONE);
  // The change comes after the warm-up has started, so its layouts were made under settings the
  // screen no longer has.
  gdk_screen_set_font_options(screen, other);
  PangoFontMap* before = pango_cairo_font_map_get_default();
  EXPECT_FALSE(warmUp.adopt(screen));
  EXPECT_EQ(pango_cairo_font_map_get_default(), before);
  // The screen is shared by the tests of this process, so its options go back. The checks above
  // are EXPECTs, which don't leave the test early and skip this.
  gdk_screen_set_font_options(screen, saved);
  cairo_font_options_destroy(other);
  cairo_font_options_destroy(saved);
}

// An empty file, a line without a tab and a missing file are all quiet cases: the warm-up reports
// that it hasn't started instead of failing, and for the first two adopt is also checked to
// refuse.
TEST(TextWarmUp, AFileWithoutTextsStartsNothing) {
  GdkScreen* screen = gdk_screen_get_default();
  for (const char* content : {"", "no tab here\n"}) {
    SCOPED_TRACE(content);
    TextFile file(content);
    TextWarmUp warmUp(file.path(), screen);
    EXPECT_FALSE(warmUp.started());
    EXPECT_FALSE(warmUp.adopt(screen));
  }
  TextWarmUp missing("/nonexistent/first_frame_text.txt", screen);
  EXPECT_FALSE(missing.started());
}

}  // namespace
}  // namespace vokra::engine

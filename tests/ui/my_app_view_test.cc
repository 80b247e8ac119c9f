// The root view in a window of its own, as the start-up builds it: the saved look after the first
// frame, the resume, and the release when the window closes.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <filesystem>

#include "app/db/dao/local_params_dao.h"
#include "app/db/db.h"
#include "app/my_app.h"
#include "app/router/app_router.h"
#include "app/socket_io/socket_io_client.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/theme_css_gtk.h"
#include "app/ui/my_app_view.h"
#include "app/widget/frame/app_theme_background.h"
#include "app/widget/router/router_view.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Within 2/255 per channel.
testing::AssertionResult near(unsigned actual, Color expected) {
  // Each channel is eight bits of 0xRRGGBB, so 0x1E88E5 splits into r = 30, g = 136 and b = 229.
  // The shift binds tighter than the mask, so no brackets are needed.
  const int r = actual >> 16 & 0xFF, g = actual >> 8 & 0xFF, b = actual & 0xFF;
  if (std::abs(r - expected.red()) <= 2 && std::abs(g - expected.green()) <= 2 && std::abs(b - expected.blue()) <= 2)
    return testing::AssertionSuccess();
  char buf[96];
  // The expected value loses its top byte here, because `argb` carries alpha above the colour and
  // the message prints six digits for both.
  std::snprintf(buf, sizeof buf, "pixel #%06x, expected #%06x", actual, expected.argb & 0xFFFFFF);
  return testing::AssertionFailure() << buf;
}

// The weights 3, 6 and 1 add up to 10, so the result stays within 0 to 255: white gives 2550 / 10
// = 255 and pure green 1530 / 10 = 153.
int luminance(unsigned px) { return ((px >> 16 & 0xFF) * 3 + (px >> 8 & 0xFF) * 6 + (px & 0xFF)) / 10; }

// Nothing is on screen until a test calls open(), so a test can first write settings to the
// database file. The service callbacks capture `this`, so the view has to be gone before the
// fixture is.
class MyAppViewTest : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    // This setting belongs to the whole process, not to one window, which is why TearDown turns it
    // on again for the tests that follow.
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
  }
  void TearDown() override {
    // A null window means that the test never opened one or has already seen it close. Otherwise
    // it is destroyed here, while the holder, router and socket that the view was built with still
    // exist.
    if (window) gtk_widget_destroy(window);
    Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
    DbFileTest::TearDown();
  }

  MyAppServices services() {
    // The process's own services are the base. Four of them are replaced: the socket, two calls
    // that are only counted, and the queue for work after the first frame.
    auto s = MyAppServices::forProcess();
    s.socket = &socket;
    s.requestSync = [this] { ++syncRequests; };
    s.applyFullScreen = [this]() -> Task<void> {
      ++fullScreenApplied;
      co_return;
    };
    // Callbacks are kept instead of run, so a test can examine the first frame as long as it likes
    // and then let the start-up continue with drawFirstFrame().
    s.afterFirstFrame = [this](std::function<void()> fn) { firstFrame.push_back(std::move(fn)); };
    return s;
  }

  // A toplevel like the runner's: closing it destroys it and the root view inside.
  void open() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 400);
    view = Gtk::make_managed<MyAppView>(holder, router, services());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->gobj()));
    gtk_widget_show_all(window);
    draw();
  }
  void draw() {
    gtk_widget_queue_draw(window);
    gtk_test_widget_wait_for_draw(window);
  }
  void drawFirstFrame() {
    // The list is moved out before it is walked, so a callback that registers another one adds to
    // the empty member and does not disturb the loop. The new one waits for the next call.
    auto callbacks = std::move(firstFrame);
    firstFrame.clear();
    for (auto& fn : callbacks) fn();
  }
  Gtk::Window& win() { return *Glib::wrap(GTK_WINDOW(window)); }
  // The window gets or loses the X focus, as when the learner goes to another program and back.
  void focus(bool in) {
    if (in) {
      test::focusWindow(win());
      EXPECT_TRUE(win().has_toplevel_focus());
      return;
    }
    // Focus is lost by giving it to a second window. The change comes through the event loop, so
    // the helper waits up to 5 s for the main window to notice.
    other.set_default_size(50, 50);
    test::focusWindow(other);
    test::iterateUntil([&] { return !win().has_toplevel_focus(); }, 5s);
  }
  Gtk::Widget* placeholder() { return test::findWidget(win(), "e2e_route_placeholder"); }

  // The holder comes first because `css` is built on it, and members are destroyed in reverse
  // order, so it also outlives `css`.
  DarkMode holder;
  ThemeCssProvider css{holder};
  AppRouter router;
  SocketIoClient socket{std::make_shared<test::FakeSocketEnvironment>("http://127.0.0.1:9")};
  std::vector<std::function<void()>> firstFrame;
  int syncRequests = 0;
  int fullScreenApplied = 0;
  GtkWidget* window = nullptr;
  MyAppView* view = nullptr;
  Gtk::Window other;  // another program's window
};

TEST_F(MyAppViewTest, StartsOnFirstUnderTheAppsTitle) {
  open();
  EXPECT_EQ(test::labelText(win(), "e2e_route_placeholder"), "/first");
  EXPECT_EQ(test::findWidget(win(), "e2e_page_back"), nullptr);
  EXPECT_STREQ(g_get_application_name(), "嘟嘟单词");
}

TEST_F(MyAppViewTest, SavedMidnightAtLargeIsDrawnAfterTheFirstFrame) {
  auto db = MyDatabase::instance();
  test::runUntilComplete(db->localParamsDao().saveThemeStyle(AppThemeStyle::midnight));
  test::runUntilComplete(db->localParamsDao().saveFontScale(AppFontScale::large));
  // Closing the database after the two writes means that the look checked below has to come back
  // from the file, not from the instance that saved it.
  MyDatabase::closeDatabase();

  open();
  auto* background = dynamic_cast<AppThemeBackground*>(test::findWidget(win(), "e2e_root_background"));
  ASSERT_NE(background, nullptr);
  // The expected plan is worked out for the background's current size at each call, so the
  // comparison stays valid if the allocation changes between the two frames.
  const auto rootPlan = [&](AppThemeStyle style) {
    BackgroundSpec spec;
    spec.themeStyle = style;
    return spec.plan(background->get_allocated_width(), background->get_allocated_height());
  };
  EXPECT_EQ(background->plan(), rootPlan(AppThemeStyle::emerald)) << "the first frame shows the holder's initial look";
  const int firstH = gtk_widget_get_allocated_height(window);
  EXPECT_GT(luminance(test::pixelAt(win(), 5, firstH / 2)), 140) << "emerald's light page under the placeholder";
  // The size before the saved scale is applied is the base for the 1.15 check further down, so it
  // must be read before drawFirstFrame().
  const double mediumPx = test::fontPx(*placeholder());
  test::saveSnapshot(win(), "my_app_first_frame_emerald.png");

  drawFirstFrame();
  // The saved look is loaded asynchronously. The wait is for the holder to change, and the draw
  // after it puts the new style into the pixels that are sampled.
  test::iterateUntil([&] { return holder.themeStyle() == AppThemeStyle::midnight; }, 5s);
  draw();
  const auto shot = Gdk::Pixbuf::create_from_file(test::saveSnapshot(win(), "my_app_midnight_large.png"));
  const AppThemeConfig midnight = AppThemeConfig::of(AppThemeStyle::midnight);
  EXPECT_EQ(background->plan(), rootPlan(AppThemeStyle::midnight)) << "the root background follows the style";
  const int w = gtk_widget_get_allocated_width(window), h = gtk_widget_get_allocated_height(window);
  for (auto [x, y] : {std::pair{w - 5, h / 2}, {w / 2, h - 5}, {5, h / 2}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_LT(luminance(test::pixelAt(win(), x, y)), 90) << "midnight's dark page";
  }
  // The text is drawn in the palette's light text colour, scaled by 1.15.
  Gtk::Widget* label = placeholder();
  EXPECT_NEAR(test::fontPx(*label), mediumPx * 1.15, 0.01);
  EXPECT_NEAR(test::fontPx(*label), css.fontSizePx(), 0.01);
  int lx = 0, ly = 0;
  ASSERT_TRUE(label->translate_coordinates(win(), 0, 0, lx, ly));
  // Smoothed glyph edges are blends of text and dark page, so the brightest pixel in the label's
  // rectangle is the one that shows the unblended text colour.
  unsigned brightest = 0;
  const guint8* pixels = shot->get_pixels();
  for (int y = ly; y < ly + label->get_allocated_height(); ++y)
    for (int x = lx; x < lx + label->get_allocated_width(); ++x) {
      // Rows are stepped by the row stride, which can include padding, and pixels by the channel
      // count, since a picture may or may not carry alpha.
      const guint8* p = pixels + y * shot->get_rowstride() + x * shot->get_n_channels();
      const unsigned px = unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
      if (luminance(px) > luminance(brightest)) brightest = px;
    }
  EXPECT_TRUE(near(brightest, midnight.textPrimary)) << "the text's full-strength strokes";
}

TEST_F(MyAppViewTest, AResumeOfTheWindowRequestsExactlyOneSync) {
  open();
  focus(true);  // the window's first focus: the app was resumed already
  EXPECT_EQ(syncRequests, 0);
  focus(false);
  focus(true);
  // The pause gives a second, unwanted sync time to show up before the count is compared with 1.
  test::settleWithin(10ms);
  EXPECT_EQ(syncRequests, 1);
  EXPECT_EQ(fullScreenApplied, 1);
  EXPECT_EQ(view->lifecycle().state(), AppLifecycleState::resumed);
}

TEST_F(MyAppViewTest, ClosingTheWindowDisposesTheSocketAndClosesTheCheckpointedDatabase) {
  open();
  drawFirstFrame();
  test::iterateUntil([&] { return MyDatabase::hasInstance() && MyDatabase::instance()->isOpen(); }, 5s);
  test::runUntilComplete(MyDatabase::instance()->localParamsDao().saveFontScale(AppFontScale::small));
  const std::string file = path();
  // A log that is not empty proves that the write has not reached the main file yet, so the
  // checkpoint test after closing has something to prove.
  ASSERT_GT(fs::file_size(file + "-wal"), 0u);

  gtk_window_close(GTK_WINDOW(window));
  test::iterateUntil([&] { return socket.isDisposed(); }, 2s);
  // The pointer is cleared so that TearDown does not destroy the same window again.
  window = nullptr;  // destroyed with the root view
  EXPECT_FALSE(MyDatabase::hasInstance());
  EXPECT_TRUE(walCheckpointed()) << "the log was folded into the file";
  // A separate read-only connection reads the row, so the value is checked in the file itself and
  // not through the app's database layer.
  SQLite::Database raw(file, SQLite::OPEN_READONLY);
  EXPECT_EQ(scalar(raw, "SELECT value FROM local_params WHERE name = 'fontScale'"), "small");
}

}  // namespace
}  // namespace vokra

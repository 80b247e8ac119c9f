// The root state over a real database file: the saved look brought into the holder, the lifecycle
// reactions and the order of the release.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/db/dao/local_params_dao.h"
#include "app/db/db.h"
#include "app/my_app.h"
#include "app/socket_io/socket_io_client.h"
#include "app/theme/dark_mode.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Holds the fakes and the shared event list for the tests. The services capture the fixture, so an
// app built from them must not outlive it.
class MyAppTest : public test::DbFileTest {
 protected:
  // The hooks write to one list in the order they are called, so a test can compare what happened
  // and in which order with a single vector.
  MyAppServices services() {
    return {
        .database = [] { return MyDatabase::instance(); },
        .closeDatabase =
            [this] {
              // The text records the state of the socket at the moment of closing, which turns the
              // order of the two releases into something a test can compare.
              events.push_back(socket.isDisposed() ? "close database after socket" : "close database first");
              MyDatabase::closeDatabase();
            },
        .socket = &socket,
        .requestSync = [this] { events.push_back("sync"); },
        .fullScreenWanted = [this] { return fullScreen; },
        .applyFullScreen = [this]() -> Task<void> {
          events.push_back("full screen");
          co_return;
        },
        .afterFirstFrame = [this](std::function<void()> fn) { firstFrame.push_back(std::move(fn)); },
    };
  }

  // An absent value writes no row, so the load meets a missing setting and not an empty one. The
  // writes are finished on return.
  void saveParams(std::optional<std::string> style, std::optional<std::string> scale) {
    auto db = MyDatabase::instance();
    if (style) test::runUntilComplete(db->localParamsDao().setValue(LocalParamsDao::kThemeStyle, *style));
    if (scale) test::runUntilComplete(db->localParamsDao().setValue(LocalParamsDao::kFontScale, *scale));
  }

  // The frame is "drawn" when the test runs these.
  void drawFirstFrame() {
    // The list is moved out before it is run, so a callback that registers another one does not
    // change the vector being walked; the new one waits for the next call.
    auto callbacks = std::move(firstFrame);
    firstFrame.clear();
    for (auto& fn : callbacks) fn();
  }

  std::vector<std::function<void()>> firstFrame;
  std::vector<std::string> events;
  // Read through the lambda when the app asks, so a test may change it after building the
  // services.
  bool fullScreen = true;
  DarkMode holder;
  AppLifecycle lifecycle;
  SocketIoClient socket{std::make_shared<test::FakeSocketEnvironment>("http://127.0.0.1:9")};
};

TEST_F(MyAppTest, LoadsTheSavedStyleAndScaleIntoTheHolder) {
  struct Case {
    const char* name;
    std::optional<std::string> style, scale;
    AppThemeStyle expectedStyle;
    AppFontScale expectedScale;
  } cases[] = {
      {"midnight at large", "midnight", "large", AppThemeStyle::midnight, AppFontScale::large},
      {"nothing saved", std::nullopt, std::nullopt, AppThemeStyle::emerald, AppFontScale::medium},
      {"the old code of sunset, small", "jade", "small", AppThemeStyle::sunset, AppFontScale::small},
      {"unknown codes", "neon", "huge", AppThemeStyle::emerald, AppFontScale::medium},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Closing comes before deleting, as the files must not be open when they go. The next access
    // then starts from an empty database, free of the rows of the previous case.
    MyDatabase::closeDatabase();
    fs::remove_all(fs::path(path()).parent_path());
    saveParams(c.style, c.scale);
    DarkMode fresh;
    fresh.setThemeStyle(AppThemeStyle::plum);  // shows that the load sets even the defaults
    fresh.setFontScale(AppFontScale::small);
    int notifications = 0;
    auto sub = fresh.listen([&] { ++notifications; });
    MyApp app(fresh, lifecycle, services());
    // Gives a load that started too early the chance to show itself; the holder must still be
    // untouched.
    test::iterateFor(10ms);
    EXPECT_EQ(fresh.themeStyle(), AppThemeStyle::plum) << "the first frame shows what the holder had";
    EXPECT_EQ(notifications, 0);
    drawFirstFrame();
    // The scale alone would not do as a signal: in the "jade" case the expected scale is small,
    // which the holder has from the start. There the notification proves that the load has
    // arrived.
    test::iterateUntil([&] { return notifications >= 1 && fresh.fontScale() == c.expectedScale; }, 5s);
    // One more short run lets the rest of the load and any late change land before the values are
    // compared.
    test::iterateFor(10ms);
    EXPECT_EQ(fresh.themeStyle(), c.expectedStyle);
    EXPECT_EQ(fresh.fontScale(), c.expectedScale);
  }
}

TEST_F(MyAppTest, ARootViewGoneBeforeTheReadSetsNothing) {
  saveParams("midnight", "large");
  {
    MyApp app(holder, lifecycle, services());
    // Disposed with its first-frame callback still queued: the callback runs next but must leave
    // the holder at its defaults.
    app.dispose();
    drawFirstFrame();
    test::iterateFor(20ms);
    EXPECT_EQ(holder.themeStyle(), AppThemeStyle::emerald);
    // Destroyed at the end of the scope without a frame drawn, so its callback outlives it and
    // must cope with the object being gone.
    MyApp gone(holder, lifecycle, services());
  }
  drawFirstFrame();  // after the view itself was destroyed
  test::iterateFor(20ms);
  EXPECT_EQ(holder.themeStyle(), AppThemeStyle::emerald);
  EXPECT_EQ(holder.fontScale(), AppFontScale::medium);
}

TEST_F(MyAppTest, AResumeRequestsOneSyncAndReappliesFullScreenWhenWanted) {
  struct Case {
    const char* name;
    bool fullScreen;
    std::vector<WindowEvent> events;
    std::vector<std::string> expected;
  } cases[] = {
      {"focus comes back", true, {WindowEvent::focusOut, WindowEvent::focusIn}, {"sync", "full screen"}},
      {"full screen turned off", false, {WindowEvent::focusOut, WindowEvent::focusIn}, {"sync"}},
      {"restored from the task bar: one resume for the whole walk",
       true,
       {WindowEvent::iconify, WindowEvent::deiconify, WindowEvent::focusIn},
       {"sync", "full screen"}},
      {"paused, inactive and hidden do nothing",
       true,
       {WindowEvent::focusOut, WindowEvent::unmap, WindowEvent::map},
       {}},
      {"the first focus at start is no resume", true, {WindowEvent::focusIn}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    fullScreen = c.fullScreen;
    // A new lifecycle for each case, since what counts as a resume depends on the earlier events:
    // a first focusIn is none, but one after focusOut is.
    AppLifecycle fresh;
    MyApp app(holder, fresh, services());
    for (auto e : c.events) fresh.onWindowEvent(e);
    test::iterateFor(10ms);
    EXPECT_EQ(events, c.expected);
    // Disposing after the comparison keeps the entry for closing the database out of it; the next
    // pass clears the list.
    app.dispose();
  }
}

TEST_F(MyAppTest, DisposeLeavesTheLifecycleThenDisposesTheSocketThenClosesTheCheckpointedDatabase) {
  saveParams("midnight", "large");
  const std::string file = path();
  ASSERT_TRUE(fs::exists(file + "-wal"));
  ASSERT_GT(fs::file_size(file + "-wal"), 0u) << "the write sits in the write-ahead log";
  {
    MyApp app(holder, lifecycle, services());
    drawFirstFrame();
    // Waits for the load to finish, so that the dispose below does not meet a read still under
    // way.
    test::iterateUntil([&] { return holder.themeStyle() == AppThemeStyle::midnight; }, 5s);
    app.dispose();
    // The second call must add nothing: the list compared next holds one entry, not two.
    app.dispose();
    EXPECT_EQ(events, std::vector<std::string>{"close database after socket"});
    // This pair of events would count as a resume and request a sync if the app were still
    // listening.
    lifecycle.onWindowEvent(WindowEvent::focusOut);
    lifecycle.onWindowEvent(WindowEvent::focusIn);
    EXPECT_EQ(events.size(), 1u) << "no sync after the lifecycle was left";
  }
  EXPECT_EQ(events.size(), 1u) << "the destructor does not dispose twice";
  EXPECT_TRUE(socket.isDisposed());
  EXPECT_FALSE(MyDatabase::hasInstance());
  EXPECT_TRUE(walCheckpointed()) << "the log was folded into the file";
  // A separate read-only connection, opened after the app's own is closed, finds both saved rows
  // in the file.
  SQLite::Database raw(file, SQLite::OPEN_READONLY);
  EXPECT_EQ(scalar(raw, "SELECT COUNT(*) FROM local_params WHERE name IN ('themeStyle', 'fontScale')"), "2");
}

}  // namespace
}  // namespace vokra

// Starts the real vokra program on private X servers and looks at what it shows.
#include <gtest/gtest.h>
// Xlib defines macros (None, Bool) that gtest's own headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "runner/my_application.h"
#include "tests/support/test_env.h"

using namespace vokra::test;
using namespace std::chrono_literals;

namespace {


// Base environment of each start: the program draws on the given private display, and GTK is held
// to its X11 backend whatever session the tests run in. NO_AT_BRIDGE keeps GTK from looking for an
// accessibility bus. The broadway test takes this map and overwrites the backend.
std::map<std::string, std::string> runnerEnv(const std::string& display) {
  return {{"DISPLAY", display}, {"VOKRA_ENGINE_TRACE", "1"}, {"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}};
}

// The ids of the visible windows titled exactly `name`, empty if there are none. xdotool takes the
// name as a regular expression, so the anchors keep out longer titles; the name also sits inside
// single quotes in a shell command, so it must be a plain word.
std::vector<std::string> windowsNamed(const std::string& display, const std::string& name) {
  std::istringstream ids(runCommand("DISPLAY=" + display + " xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null"));
  std::vector<std::string> out;
  for (std::string id; std::getline(ids, id);) {
    if (!id.empty()) out.push_back(id);
  }
  return out;
}

struct TimingLine {
  std::string step;
  long long ms;
};

// The start-up timings in the order they were printed. The dot stops at a line end, so a match
// stays within one line: "[启动耗时] Prefs.init: 42ms" gives the step "Prefs.init" and 42.
std::vector<TimingLine> timingLines(const std::string& out) {
  std::vector<TimingLine> lines;
  static const std::regex re(R"(\[启动耗时\] (.+): (\d+)ms)");
  for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) {
    lines.push_back({(*it)[1], std::stoll((*it)[2])});
  }
  return lines;
}

TEST(Runner, PlainTitleWindowUnderAnOrdinaryWindowManager) {
  XServer x(true);
  // The middle argument holds a space, so splitting or joining on the way to the entry point would
  // change the count or the brackets checked below.
  ChildProcess app({kRunner, "a", "b c", "d"}, runnerEnv(x.display()));
  ASSERT_TRUE(app.waitForOutput("首帧回调完毕", 20s)) << app.out() << app.err();

  // One copy taken after the last start-up step: the offsets compared further down must all belong
  // to the same text.
  const std::string out = app.out();
  EXPECT_NE(out.find("[engine] title bar: plain title"), std::string::npos);
  EXPECT_NE(out.find("[engine] entry arguments (3): [a] [b c] [d]"), std::string::npos) << out;

  auto windows = windowsNamed(x.display(), "vokra");
  ASSERT_EQ(windows.size(), 1u);
  const std::string info = runCommand("DISPLAY=" + x.display() + " xwininfo -id " + windows[0]);
  EXPECT_NE(info.find("Width: 1280"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 720"), std::string::npos) << info;
  // A header bar would make GTK draw its own frame and announce its extents.
  const std::string frame = runCommand("DISPLAY=" + x.display() + " xprop -id " + windows[0] + " _GTK_FRAME_EXTENTS");
  // xprop words an absent property in two ways: "not found" if the atom exists but this window
  // lacks it, "no such atom" if nobody on this server has created the atom.
  EXPECT_TRUE(frame.find("not found") != std::string::npos || frame.find("no such atom") != std::string::npos)
      << frame;
  const std::string wmName = runCommand("DISPLAY=" + x.display() + " xprop -id " + windows[0] + " _NET_WM_NAME");
  EXPECT_NE(wmName.find("\"vokra\""), std::string::npos) << wmName;

  // The plugins were registered in their fixed order.
  std::vector<std::string> order;
  static const std::regex reg(R"(\[engine\] registrar for (\w+))");
  for (std::sregex_iterator it(out.begin(), out.end(), reg), end; it != end; ++it) order.push_back((*it)[1]);
  // Comparing whole vectors also fails on a plugin that is missing, extra or registered twice.
  EXPECT_EQ(order, (std::vector<std::string>{"AudioPlayerPlugin", "FileSelectorPlugin", "TimezonePlugin",
                                             "OpenFilePlugin", "Sqlite3LoaderPlugin", "UrlLauncherPlugin"}));

  // Start-up timings: in order, cumulative, and the first-frame callback after the frame was drawn.
  auto lines = timingLines(out);
  std::vector<std::string> steps;
  for (auto& l : lines) steps.push_back(l.step);
  EXPECT_EQ(steps, (std::vector<std::string>{"Binding.ensureInitialized", "initAndroidDeviceInfo",
                                             "PerformanceWatchdog.init", "Prefs.init", "initPrepopulatedDb",
                                             "runApp 调用完成", "首帧回调(第一帧已渲染)", "ensureDatabaseIntegrity",
                                             "loadUserFromDb + handleAutoLogin",
                                             "NotificationUtil.init + scheduleDailyReminder", "首帧回调完毕"}));
  // Equal values are allowed, as two neighbouring steps can end within the same millisecond.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i - 1].ms, lines[i].ms) << lines[i].step;
  const auto drawn = out.find("[engine] first frame drawn");
  // This must stop the test: npos is the largest offset, so a missing line would pass the check
  // that it comes after runApp.
  ASSERT_NE(drawn, std::string::npos);
  EXPECT_LT(drawn, out.find("首帧回调(第一帧已渲染)"));
  EXPECT_GT(drawn, out.find("runApp 调用完成"));
  EXPECT_TRUE(app.running());
}

TEST(Runner, NoArgumentsGiveAnEmptyListAndTwoStartsGiveTwoWindows) {
  XServer x(true);
  ChildProcess first({kRunner}, runnerEnv(x.display()));
  ChildProcess second({kRunner}, runnerEnv(x.display()));
  ASSERT_TRUE(first.waitForOutput("首帧回调完毕", 20s)) << first.err();
  ASSERT_TRUE(second.waitForOutput("首帧回调完毕", 20s)) << second.err();
  EXPECT_NE(first.out().find("[engine] entry arguments (0):"), std::string::npos);
  // Two processes on one display, each with its own window: the second start does not hand over to
  // the first and exit.
  EXPECT_NE(first.pid(), second.pid());
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(second.running());
  EXPECT_EQ(windowsNamed(x.display(), "vokra").size(), 2u);
}

TEST(Runner, NoWindowManagerStillGetsThePlainTitle) {
  XServer x(false);
  ChildProcess app({kRunner}, runnerEnv(x.display()));
  ASSERT_TRUE(app.waitForOutput("首帧回调完毕", 20s)) << app.err();
  EXPECT_NE(app.out().find("[engine] title bar: plain title"), std::string::npos);
}

// Announces a window manager named `name` on the root window, as a window manager does.
class FakeWindowManagerName {
 public:
  // Follows the window manager hints convention: the root window points to a small check window,
  // the check window points to itself, and the name is read from the check window. The
  // self-reference lets a reader tell a live announcement from a stale one.
  FakeWindowManagerName(const std::string& display, const std::string& name) {
    _dpy = XOpenDisplay(display.c_str());
    if (!_dpy) throw std::runtime_error("cannot open " + display);
    Window root = DefaultRootWindow(_dpy);
    _check = XCreateSimpleWindow(_dpy, root, 0, 0, 1, 1, 0, 0, 0);
    Atom supporting = XInternAtom(_dpy, "_NET_SUPPORTING_WM_CHECK", False);
    Atom wmName = XInternAtom(_dpy, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(_dpy, "UTF8_STRING", False);
    for (Window w : {root, _check}) {
      // Xlib reads format 32 data as an array of longs, which is the size of a Window, so the id's
      // own address can be passed.
      XChangeProperty(_dpy, w, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&_check), 1);
    }
    XChangeProperty(_dpy, _check, wmName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
    // Waits until the server has handled the requests; the program reads the properties over
    // another connection and must find them there.
    XSync(_dpy, False);
  }
  ~FakeWindowManagerName() {
    XDestroyWindow(_dpy, _check);
    XCloseDisplay(_dpy);
  }

 private:
  Display* _dpy = nullptr;
  Window _check = 0;
};

TEST(Runner, GnomeShellOnX11GetsAHeaderBar) {
  XServer x(false);
  // Declared between the server and the program: the name is up before the program starts, and on
  // leaving, the program goes first and the server last, so this connection still has a server
  // when it closes.
  FakeWindowManagerName gnome(x.display(), "GNOME Shell");
  ChildProcess app({kRunner}, runnerEnv(x.display()));
  ASSERT_TRUE(app.waitForOutput("首帧回调完毕", 20s)) << app.err();
  EXPECT_NE(app.out().find("[engine] title bar: header bar"), std::string::npos) << app.out();
}

TEST(Runner, ScreenThatIsNotX11GetsAHeaderBar) {
  // A display number from 40 to 89 taken from the process id, so that test processes running side
  // by side seldom meet: pid 12345 gives 40 + 45 = 85.
  const int display = 40 + getpid() % 50;
  ChildProcess broadway({"broadwayd", ":" + std::to_string(display)});
  auto env = runnerEnv("");
  env["GDK_BACKEND"] = "broadway";
  env["BROADWAY_DISPLAY"] = ":" + std::to_string(display);
  bool found = false;
  // broadwayd needs a moment before it accepts clients; retry the start a few times.
  for (int attempt = 0; attempt < 20 && !found; ++attempt) {
    ChildProcess app({kRunner}, env, {"DISPLAY"});
    // Waits only for the part both title bars share. A plain title thus ends the retries and fails
    // the check inside, instead of passing for a program that never started.
    if (app.waitForOutput("title bar:", 3s)) {
      EXPECT_NE(app.out().find("[engine] title bar: header bar"), std::string::npos) << app.out();
      found = true;
    } else {
      std::this_thread::sleep_for(100ms);
    }
  }
  EXPECT_TRUE(found) << "the runner never started on the broadway backend";
}

// The app library loads on a thread of its own while the window opens; a program without one beside
// it keeps running and says why its window shows nothing more.
TEST(Runner, AMissingAppLibraryIsReportedInTheWindow) {
  XServer x(true);
  TempDir dir;
  const std::string program = dir.file("vokra");
  // Only the executable is copied, so the folder has no lib/libapp.so, the path the message must
  // name.
  std::filesystem::copy_file(kRunner, program);
  ChildProcess app({program}, runnerEnv(x.display()));
  ASSERT_TRUE(app.waitForOutput("Failed to load the app library: " + dir.file("lib/libapp.so"), 20s, true))
      << app.out() << app.err();
  EXPECT_TRUE(app.running());
  app.terminate();
}

TEST(Runner, FailedRegistrationWarnsAndExitsWithStatusOne) {
  // A private session bus where the application's object path is already taken.
  ChildProcess bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  ASSERT_TRUE(bus.waitForOutput("unix:", 5s));
  std::string address = bus.out();
  address = address.substr(0, address.find('\n'));
  // Must come before the first use of the session bus in this process, since GLib reads the
  // address when it connects and then shares that one connection.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_TRUE(connection) << (error ? error->message : "");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml("<node><interface name='org.gtk.Actions'/></node>", nullptr);
  // The path is the application id with slashes for dots, where GApplication exports its actions
  // under this same interface. A second registration of one interface on one path of a connection
  // fails.
  const guint taken = g_dbus_connection_register_object(connection, "/com/zq/vokra/vokra", node->interfaces[0],
                                                        nullptr, nullptr, nullptr, nullptr);
  ASSERT_GT(taken, 0u);

  TempDir dir;
  const std::string errPath = dir.file("stderr");
  fflush(stderr);
  const int saved = dup(2);
  FILE* capture = fopen(errPath.c_str(), "w");
  dup2(fileno(capture), 2);
  // Run inside the test process, not as a child: a child would have its own bus connection, on
  // which the path is still free.
  MyApplication* app = my_application_new();
  char arg0[] = "vokra";
  char* argv[] = {arg0, nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, argv);
  // Flushed before descriptor 2 is put back, so that buffered text lands in the capture file and
  // not on the real standard error.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  fclose(capture);

  EXPECT_EQ(status, 1);
  const std::string err = readFile(errPath);
  EXPECT_NE(err.find("WARNING"), std::string::npos) << err;
  EXPECT_NE(err.find("Failed to register: "), std::string::npos) << err;
  EXPECT_EQ(gtk_application_get_windows(GTK_APPLICATION(app)), nullptr);  // never activated
  EXPECT_STREQ(g_get_prgname(), "com.zq.vokra.vokra");
  EXPECT_STREQ(g_application_get_application_id(G_APPLICATION(app)), "com.zq.vokra.vokra");
  // Without this flag a second start would only activate the first one, and the two-window test
  // above could not hold.
  EXPECT_TRUE(g_application_get_flags(G_APPLICATION(app)) & G_APPLICATION_NON_UNIQUE);
  g_object_unref(app);
  g_dbus_connection_unregister_object(connection, taken);
  g_dbus_node_info_unref(node);
  g_object_unref(connection);
}

}  // namespace

// The real vokra program: closing its window ends the app cleanly, the database file whole. (That
// the root view releases the socket and the database when its window closes is shown in-process,
// tests/ui/my_app_view_test.cc: at exit the process would close the database anyway.)
#include <gtest/gtest.h>
// Xlib defines macros (None, Bool) that gtest's own headers must not see.
#include <X11/Xlib.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

using namespace vokra::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {


// Asks the window to close as a window manager's close button does.
void sendDeleteWindow(const std::string& display, unsigned long window) {
  Display* dpy = XOpenDisplay(display.c_str());
  ASSERT_NE(dpy, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, window, False, NoEventMask, &event);
  XFlush(dpy);
  XCloseDisplay(dpy);
}

// The program on its own X server with a fresh HOME, with `args` after its name and `extraEnv` added
// to its environment.
struct RunningApp {
  explicit RunningApp(std::map<std::string, std::string> extraEnv = {}, std::vector<std::string> args = {})
      : x(true), app(argvOf(std::move(args)), envOf(std::move(extraEnv))) {}

  static std::vector<std::string> argvOf(std::vector<std::string> args) {
    args.insert(args.begin(), kRunner);
    return args;
  }
  std::map<std::string, std::string> envOf(std::map<std::string, std::string> env) const {
    return programEnv(x.display(), home, std::move(env));
  }

  // Closes the window as a window manager's close button does.
  void close() {
    std::istringstream ids(runCommand("DISPLAY=" + x.display() + " xdotool search --onlyvisible --name '^vokra$'"));
    std::string id;
    ASSERT_TRUE(std::getline(ids, id)) << "no vokra window";
    sendDeleteWindow(x.display(), std::stoul(id));
  }

  XServer x;
  TempDir home;
  ChildProcess app;
};

TEST(WindowClose, EndsTheAppWithStatusZeroAndTheDatabaseClosed) {
  RunningApp run;
  auto& app = run.app;
  ASSERT_TRUE(app.waitForOutput("首帧回调完毕", 20s)) << app.out() << app.err();
  const fs::path db = fs::path(run.home.file("data")) / "com.zq.vokra.vokra/documents/db.sqlite";
  ASSERT_TRUE(fs::exists(db));
  ASSERT_TRUE(fs::exists(db.string() + "-wal")) << "the open database writes ahead";

  ASSERT_NO_FATAL_FAILURE(run.close());

  const auto status = app.wait(10s);
  ASSERT_TRUE(status.has_value()) << "the app did not end";
  EXPECT_EQ(*status, 0) << app.err();
  EXPECT_FALSE(fs::exists(db.string() + "-wal") && fs::file_size(db.string() + "-wal") > 0)
      << "the database was closed, its log folded into the file";
  EXPECT_TRUE(fs::exists(db));
}

// Every GLib warning or critical aborts the program here: the close touches nothing already freed,
// on the start page and on screens whose widgets restyle as the program ends.
TEST(WindowClose, RaisesNoGLibWarningWhenEveryWarningIsFatal) {
  for (const char* route : {"", "/reminder_settings", "/index"}) {
    SCOPED_TRACE(*route ? route : "plain start");
    RunningApp run({{"G_DEBUG", "fatal-warnings"}},
                   *route ? std::vector<std::string>{std::string("--route=") + route} : std::vector<std::string>{});
    auto& app = run.app;
    ASSERT_TRUE(app.waitForOutput("首帧回调完毕", 20s)) << app.out() << app.err();
    ASSERT_NO_FATAL_FAILURE(run.close());
    const auto status = app.wait(10s);
    ASSERT_TRUE(status.has_value()) << "the app did not end";
    EXPECT_EQ(*status, 0) << app.err();
    EXPECT_EQ(app.err().find("CRITICAL **"), std::string::npos) << app.err();
    EXPECT_EQ(app.err().find("WARNING **"), std::string::npos) << app.err();
  }
}

}  // namespace

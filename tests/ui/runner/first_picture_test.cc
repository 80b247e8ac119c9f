// The real vokra program's window opens with the app's first screen already in it: from the moment it
// maps, a point of it shows what lay beneath (the screen's own colour, not yet painted over) or the
// splash, never the toolkit's empty window nor black.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

// Last: Xlib's macros (None, Status, True) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vokra::test;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kBeneath = 0xFF00FF;       // the screen's own colour, painted by the test
constexpr std::uint32_t kEmptyWindow = 0xF6F5F4;   // the toolkit theme's background of a window with nothing in it
constexpr std::uint32_t kBlack = 0x000000;

TEST(FirstPicture, TheWindowsFirstPictureIsTheSplash) {
  XServer x(false);
  Display* display = XOpenDisplay(x.display().c_str());
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, kBeneath);
  XClearWindow(display, root);
  XSync(display, False);
  const auto pixelAt = [&](int px, int py) -> std::uint32_t {
    XImage* image = XGetImage(display, root, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) return kBeneath;
    const std::uint32_t pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  };

  TempDir home;
  ChildProcess app({kRunner}, programEnv(x.display(), home));
  // Two points of the window (it opens at the screen's corner without a window manager), away from the
  // splash's logo and texts, read over and over until both have been painted for a while.
  const std::vector<std::pair<int, int>> points = {{100, 100}, {1180, 620}};
  std::vector<std::vector<std::uint32_t>> seen(points.size());
  const auto until = std::chrono::steady_clock::now() + 30s * kSanitizerSlowdown;
  int paintedReads = 0;
  while (std::chrono::steady_clock::now() < until && paintedReads < 200) {
    bool painted = true;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::uint32_t pixel = pixelAt(points[i].first, points[i].second);
      if (seen[i].empty() || seen[i].back() != pixel) seen[i].push_back(pixel);
      painted = painted && pixel != kBeneath;
    }
    if (painted) ++paintedReads;
    std::this_thread::sleep_for(1ms);  // a read each millisecond: a frame lasts sixteen
  }
  XCloseDisplay(display);
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE("at " + std::to_string(points[i].first) + "," + std::to_string(points[i].second));
    std::string sequence;
    for (std::uint32_t c : seen[i]) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%06x ", c);
      sequence += hex;
    }
    ASSERT_GE(seen[i].size(), 2u) << "never painted: " << sequence << "\n" << app.err();
    EXPECT_EQ(seen[i].front(), kBeneath) << sequence;
    EXPECT_NE(seen[i][1], kEmptyWindow) << "the empty window showed first: " << sequence;
    EXPECT_NE(seen[i][1], kBlack) << "a black window showed first: " << sequence;
  }
  app.terminate();
}

}  // namespace

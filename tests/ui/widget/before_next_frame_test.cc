// Deferred work must run while an animation keeps the frame clock due on every turn of the loop, as a
// spinner does on a machine too slow to paint a frame in time.
#include "app/widget/before_next_frame.h"

#include <gdk/gdk.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>

namespace vokra {
namespace {

TEST(RunBeforeNextFrame, RunsWhileTheFrameClockIsAlwaysDueWhereADefaultIdleStarves) {
  // Stands for a frame clock whose next frame is due again as soon as one is painted.
  auto frames = Glib::signal_idle().connect([] { return true; }, GDK_PRIORITY_REDRAW);
  bool ran = false, defaultIdleRan = false;
  auto plain = Glib::signal_idle().connect([&] {
    defaultIdleRan = true;
    return false;
  });
  auto soon = runBeforeNextFrame([&] { ran = true; });
  EXPECT_TRUE(soon.connected());
  auto context = Glib::MainContext::get_default();
  for (int i = 0; i < 200 && !ran; ++i) context->iteration(false);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(soon.connected()) << "a finished run reads as no longer pending";
  for (int i = 0; i < 200; ++i) context->iteration(false);
  EXPECT_FALSE(defaultIdleRan) << "the fault the helper avoids is real: a default idle never runs";
  frames.disconnect();
  plain.disconnect();
}

TEST(RunBeforeNextFrame, ADisconnectedRunDoesNothing) {
  bool ran = false;
  auto soon = runBeforeNextFrame([&] { ran = true; });
  soon.disconnect();
  auto context = Glib::MainContext::get_default();
  while (context->pending()) context->iteration(false);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vokra

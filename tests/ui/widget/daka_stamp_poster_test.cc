/*
 * Checks the stamp animation's timeline, the badge that starts it after a delay, and the calendar
 * texts of the poster. Timeline progress is passed in by hand and the badge's delay runs on a fake
 * scheduler, so no case waits for real time.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include "app/widget/daka_poster.h"
#include "app/widget/daka_stamp_badge.h"
#include "tests/support/fake_scheduler.h"

namespace vokra {
namespace {

TEST(DakaStampTimelineTest, HitFiresOnceEvenWhenFramesJumpPastTheLanding) {
  int sounds = 0;
  DakaStampTimeline timeline([&] { ++sounds; });
  const DakaStampFrame before = timeline.tick(0.50);
  EXPECT_EQ(sounds, 0);
  EXPECT_GT(before.scale, 1.0);
  EXPECT_FALSE(before.ring);
  // The ticks step from 0.50 to 0.60 and skip 0.52, the landing sampled in the next test. The
  // callback must still run, and later ticks must not repeat it.
  timeline.tick(0.60);
  timeline.tick(0.80);
  timeline.tick(1.0);
  EXPECT_EQ(sounds, 1);
}

TEST(DakaStampTimelineTest, RingAndFinalState) {
  const DakaStampFrame landing = DakaStampTimeline::frameAt(0.52);
  EXPECT_TRUE(landing.ring);
  EXPECT_DOUBLE_EQ(landing.ringScale, 0.8);
  EXPECT_DOUBLE_EQ(landing.ringAlpha, 0.65);
  EXPECT_DOUBLE_EQ(landing.scale, 1.0);
  EXPECT_FALSE(DakaStampTimeline::frameAt(0.95).ring);
  const DakaStampFrame end = DakaStampTimeline::frameAt(1.0);
  EXPECT_DOUBLE_EQ(end.scale, 1.0);
  // Ten degrees anticlockwise in radians: -10 * pi / 180.
  EXPECT_NEAR(end.rotation, -0.17453292519943295, 1e-12);
  EXPECT_DOUBLE_EQ(end.opacity, 1.0);
}

TEST(DakaStampBadgeTest, RemovedBeforeTheDelayNeverStartsNorSounds) {
  test::FakeScheduler scheduler;
  int sounds = 0;
  {
    DakaStampBadge badge(DakaStampLook{}, [&] { ++sounds; }, scheduler);
    scheduler.advance(std::chrono::milliseconds(149));
    EXPECT_FALSE(badge.started());
  }
  // The badge is destroyed by now, so a start left in the scheduler would run here.
  scheduler.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(sounds, 0);
}

TEST(DakaPosterTest, CalendarTexts) {
  // std::tm counts months from 0 and weekdays from Sunday as 0, so {31, 11, 0} reads 31, DEC, 周日.
  struct Case {
    int mday, mon, wday;
    const char *day, *month, *weekday;
  } cases[] = {{5, 0, 1, "05", "JAN", "周一"}, {31, 11, 0, "31", "DEC", "周日"}, {12, 5, 6, "12", "JUN", "周六"}};
  for (const auto& c : cases) {
    std::tm t{};
    t.tm_mday = c.mday, t.tm_mon = c.mon, t.tm_wday = c.wday;
    const PosterCalendarTexts texts = posterCalendarTexts(t);
    EXPECT_EQ(texts.day, c.day);
    EXPECT_EQ(texts.month, c.month);
    EXPECT_EQ(texts.weekday, c.weekday);
  }
}

}  // namespace
}  // namespace vokra

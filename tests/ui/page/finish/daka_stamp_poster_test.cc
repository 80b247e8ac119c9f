/*
 * Checks the check-in stamp and the poster through numbers, printed strings and pixels. The
 * timeline tests pass progress values from 0 to 1 straight in, while the badge tests reach the
 * same values through a FakeScheduler, so the start delay and late frames fall on exact
 * milliseconds without real waiting. The painting tests draw on in-memory cairo surfaces with a
 * CairoTextLog created before the drawing starts, then compare the strings it caught. Where bytes
 * are read, the context is gone and the surface flushed first.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <gtkmm.h>

#include "app/widget/cairo_text.h"
#include "app/page/finish/daka_poster.h"
#include "app/page/finish/daka_stamp_badge.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

TEST(DakaStampTimelineTest, HitFiresOnceEvenWhenFramesJumpPastTheLanding) {
  int sounds = 0;
  DakaStampTimeline timeline([&] { ++sounds; });
  const DakaStampFrame before = timeline.tick(0.50);
  EXPECT_EQ(sounds, 0);
  EXPECT_GT(before.scale, 1.0);
  EXPECT_FALSE(before.ring);
  // The step from 0.50 to 0.60 passes the landing at 0.52 without touching it, so the hit has to
  // fire on crossing that point, not on being equal to it. The two later ticks are also past the
  // landing and must add nothing.
  timeline.tick(0.60);
  timeline.tick(0.80);
  timeline.tick(1.0);
  EXPECT_EQ(sounds, 1);
}

TEST(DakaStampTimelineTest, RingAndFinalState) {
  // frameAt is called without an instance, so a frame depends on the progress value alone; the
  // once-only hit belongs to tick.
  const DakaStampFrame landing = DakaStampTimeline::frameAt(0.52);
  EXPECT_TRUE(landing.ring);
  EXPECT_DOUBLE_EQ(landing.ringScale, 0.8);
  EXPECT_DOUBLE_EQ(landing.ringAlpha, 0.65);
  EXPECT_DOUBLE_EQ(landing.scale, 1.0);
  EXPECT_FALSE(DakaStampTimeline::frameAt(0.95).ring);
  const DakaStampFrame end = DakaStampTimeline::frameAt(1.0);
  EXPECT_DOUBLE_EQ(end.scale, 1.0);
  // About -0.1745 radians is a tilt of 10 degrees, anticlockwise in cairo, where positive angles
  // turn from the x axis towards the downward y axis.
  EXPECT_NEAR(end.rotation, -0.17453292519943295, 1e-12);
  EXPECT_DOUBLE_EQ(end.opacity, 1.0);
}

TEST(DakaStampBadgeTest, RemovedBeforeTheDelayNeverStartsNorSounds) {
  test::FakeScheduler scheduler;
  int sounds = 0;
  {
    // The badge lives only inside this block and is destroyed one millisecond before its 150 ms
    // delay runs out. The counter and the scheduler are declared outside, so both are still there
    // if a leftover callback were to run.
    DakaStampBadge badge(DakaStampLook{}, [&] { ++sounds; }, scheduler);
    scheduler.advance(std::chrono::milliseconds(149));
    EXPECT_FALSE(badge.started());
  }
  // Goes well past the delay and the whole animation, so a start that outlived the badge would
  // show up as a sound.
  scheduler.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(sounds, 0);
}

// The stamp in a window on the fake clock: frames at chosen times, as a slow frame clock would give them.
TEST(DakaStampBadgeTest, ALateFrameJumpsPastTheLandingAndSoundsOnce) {
  using namespace std::chrono_literals;
  // The scheduler and the counter are declared before the window, so they are destroyed after it
  // and after the managed badge it owns.
  test::FakeScheduler scheduler;
  int sounds = 0;
  Gtk::Window window;
  auto* badge = Gtk::make_managed<DakaStampBadge>(DakaStampLook{}, [&] { ++sounds; }, scheduler);
  window.add(*badge);
  window.show_all();
  scheduler.advance(149ms);
  EXPECT_FALSE(badge->started());
  scheduler.advance(1ms);
  ASSERT_TRUE(badge->started());
  // Progress counts from the start at 150 ms, not from construction, and a full run takes 620 ms:
  // 310 / 620 = 0.50, and after 62 ms more 372 / 620 = 0.60.
  scheduler.advance(310ms);  // 0.50
  badge->onFrame();
  EXPECT_DOUBLE_EQ(badge->value(), 0.5);
  EXPECT_EQ(sounds, 0);
  EXPECT_FALSE(badge->frame().ring);
  EXPECT_GT(badge->frame().scale, 1.0);
  scheduler.advance(62ms);  // 0.60: the landing at 0.52 was never a frame
  badge->onFrame();
  EXPECT_EQ(sounds, 1);
  EXPECT_TRUE(badge->frame().ring);
  scheduler.advance(100ms);
  badge->onFrame();
  // By now 1472 ms have passed since the start, more than twice the run, and the value must stop
  // at 1.0 instead of growing to about 2.37.
  scheduler.advance(1s);
  badge->onFrame();
  EXPECT_EQ(sounds, 1);
  EXPECT_DOUBLE_EQ(badge->value(), 1.0);
  EXPECT_FALSE(badge->frame().ring);
  EXPECT_DOUBLE_EQ(badge->frame().scale, 1.0);
}

TEST(DakaStampBadgeTest, BothTextSetsPaint) {
  for (bool extra : {false, true}) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 120, 120);
    {
      // The block ends the context before the surface is read. The log compares a whole vector, so
      // the order in which the strings are drawn counts as well as their wording.
      auto cr = Cairo::Context::create(surface);
      CairoTextLog log;
      DakaStampBadge::paint(cr, DakaStampLook{.isExtra = extra, .ink = Color(0xFFEF4444), .text = Color(0xFFFFFFFF)},
                            DakaStampTimeline::frameAt(1.0), 60, 60);
      const std::vector<std::string> want = extra ? std::vector<std::string>{"DUDU", "已加量", "SUPER HERO"}
                                                  : std::vector<std::string>{"DUDU", "已打卡", "VERIFIED"};
      EXPECT_EQ(log.texts(), want);
    }
    // Cairo requires a flush before the pixel memory is read directly, since drawing may still be
    // pending.
    surface->flush();
    // The ink reaches the disc: the stamp is drawn, not only measured.
    const unsigned char* px = surface->get_data();
    const int stride = surface->get_stride();
    // On a little-endian machine an ARGB32 pixel lies in memory as blue, green, red, alpha, so
    // offset 2 is red and offset 1 green. The ink 0xFFEF4444 has red 239 and green 68 and is
    // counted; the white text has green 255 and is not.
    int inked = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 120; ++x) inked += px[y * stride + x * 4 + 2] > 200 && px[y * stride + x * 4 + 1] < 120;
    EXPECT_GT(inked, 200) << extra;
    surface->write_to_png(std::string(VOKRA_BUNDLE_DIR) + "/../tests/daka-stamp-" + (extra ? "extra" : "daily") + ".png");
  }
}

TEST(DakaPosterTest, CalendarTexts) {
  // Months count from 0 and weekdays from Sunday as 0, as in std::tm, so {31, 11, 0} is 31 DEC on
  // 周日. The day 5 must be padded to "05".
  struct Case {
    int mday, mon, wday;
    const char *day, *month, *weekday;
  } cases[] = {{5, 0, 1, "05", "JAN", "周一"}, {31, 11, 0, "31", "DEC", "周日"}, {12, 5, 6, "12", "JUN", "周六"}};
  for (const auto& c : cases) {
    // The year stays 0, and the weekday is whatever tm_wday says; it is not worked out from the
    // date.
    std::tm t{};
    t.tm_mday = c.mday, t.tm_mon = c.mon, t.tm_wday = c.wday;
    const PosterCalendarTexts texts = posterCalendarTexts(t);
    EXPECT_EQ(texts.day, c.day);
    EXPECT_EQ(texts.month, c.month);
    EXPECT_EQ(texts.weekday, c.weekday);
  }
}

// Digits print in the text's own colour and font: a colour-emoji face must not take them.
TEST(DakaPosterTest, DigitsPrintInTheirColour) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 200, 60);
  CairoTextSize size;
  {
    auto cr = Cairo::Context::create(surface);
    size = drawCairoText(cr->cobj(), "1,234,567", 0, 0, {.size = 24, .weight = 700, .color = Color(0xFFFF0000)});
  }
  surface->flush();
  EXPECT_LT(size.width, 130);  // proportional digits, not wide keycap bases
  int red = 0, other = 0;
  const unsigned char* px = surface->get_data();
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      const unsigned char* p = px + y * surface->get_stride() + x * 4;
      // Only fully opaque pixels are judged: ARGB32 colours are premultiplied by alpha, so a
      // half-covered red edge has a red byte near 128 and would wrongly land in the other count.
      if (p[3] != 255) continue;  // the edges blend
      (p[2] > 200 && p[1] < 60 && p[0] < 60 ? red : other)++;
    }
  EXPECT_GT(red, 100);
  EXPECT_EQ(other, 0);
}

// The heroes' printed texts, read off the painter: the numbers in the medal and calendar heroes, and
// no mastered count in the movie and sound-wave heroes.
TEST(DakaPosterTest, HeroesPrintTheirNumbers) {
  std::tm sunday{};
  sunday.tm_year = 125, sunday.tm_mon = 11, sunday.tm_mday = 5, sunday.tm_wday = 0;
  // Each hides entry guards a near miss: 999 must not turn into "1,000", and 1234567 must not
  // appear without its separators.
  struct Case {
    PosterThemeType theme;
    std::int64_t mastered;
    std::vector<std::string> shows, hides;
  } cases[] = {
      {PosterThemeType::streakMedal, 999, {"999", "12", "30 词", "98%", "DAYS STREAK"}, {"1,000"}},
      {PosterThemeType::streakMedal, 1234567, {"1,234,567"}, {"1234567"}},
      {PosterThemeType::dailyCalendar, 1000, {"05", "DEC · 周日", "第 12 天", "累计掌握：1,000 词", "已开口"}, {}},
      {PosterThemeType::movieCard, 1234567, {"🌅 DAWN · 晨光微熹", "12 天", "30 词", "98%"}, {"1,234,567"}},
      {PosterThemeType::soundWave, 1234567, {"12 天", "98%", "🔊 发音主动记忆"}, {"1,234,567"}},
  };
  for (const Case& c : cases) {
    const PosterData data{.name = "学习者", .streakDays = 12, .wordsPerDay = 30, .dakaRatioPercent = 98,
                          .masteredWords = c.mastered, .dateText = "2025.12.05"};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 270, 480);
    cairo_t* cr = cairo_create(surface);
    // A new log for each case keeps the strings of one theme from satisfying the next. It holds
    // the texts itself, so the checks can run after the surface is destroyed.
    CairoTextLog log;
    paintDakaPoster(cr, data, c.theme, sunday, "http://127.0.0.1/app");
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const auto label = posterThemeConfig(c.theme).name;
    for (const std::string& t : c.shows) EXPECT_TRUE(log.contains(t)) << label << ": " << t;
    for (const std::string& t : c.hides) EXPECT_FALSE(log.contains(t)) << label << ": " << t;
    // Every theme has the same top bar and footer.
    for (const char* t : {"嘟嘟单词", "2025.12.05", "学习者", "扫码体验", "发音主动记忆 · 记得更牢"})
      EXPECT_TRUE(log.contains(t)) << label << ": " << t;
  }
}

}  // namespace
}  // namespace vokra

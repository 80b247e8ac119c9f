// The farm scene's growth clock, stop day, label, tree seed and view matrix, driven by a fake
// scheduler whose time the scene reads as its clock (and AppClock's where the test moves that).
#include "app/state/farm/plant_growth_scene_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/manual_scheduler.h"

namespace vokra {

// The scene's own steps: the seed, the fitted matrix and its comparison, a matrix put straight in.
struct PlantGrowthSceneProbe {
  static int computeBranchSeed(const std::optional<std::string>& userId) {
    return PlantGrowthSceneState::_computeBranchSeed(userId);
  }
  // Takes the viewport size, then the canvas size. As the tests below show, the result centres the
  // canvas horizontally, (vw - cw) / 2, and lines up the bottom edges, vh - ch.
  static ViewMatrix computeBaseViewMatrix(double vw, double vh, double cw, double ch) {
    return PlantGrowthSceneState::_computeBaseViewMatrix(vw, vh, cw, ch);
  }
  static bool matricesTranslationClose(const ViewMatrix& a, const ViewMatrix& b) {
    return PlantGrowthSceneState::_matricesTranslationClose(a, b);
  }
  // Goes through the validity check without a layout or growth tick, so a test can offer a matrix
  // the scene would not compute.
  static void applyViewMatrix(PlantGrowthSceneState& scene, const ViewMatrix& m) { scene._applyViewMatrix(m); }
};

namespace {

using FarmSceneState = PlantGrowthSceneState;

// Drives the scene in virtual time: one scheduler both fires the growth timer and supplies the
// time the scene reads, so elapsed days are exact and can be compared without tolerance. Warnings
// and change notifications are collected for the tests to check.
class FarmScene : public testing::Test {
 protected:
  FarmScene() {
    _logSub = log.listen([this](const LogEntry& e) {
      if (e.level == LogLevel::warning) warnings.push_back(e.message);
    });
  }
  // Builds the scene on the first call, which also fixes the moment its clock starts. The listener
  // is attached afterwards, so `published` leaves out anything announced during construction.
  FarmSceneState& scene() {
    if (!_scene) {
      // The scheduler's own time, without the real time the test takes.
      _scene = std::make_unique<FarmSceneState>(clock, log, std::optional<std::string>("u1"), [this] {
        return DateTime::fromMillisecondsSinceEpoch(1'800'000'000'000 + clock.nowMs());
      });
      _sub = _scene->listen([this] { ++published; });
    }
    return *_scene;
  }
  void seconds(int n) { clock.advance(n * 1000LL); }
  // Types the text and submits it, the two steps a learner takes.
  void apply(const std::string& text) {
    scene().dayTextEdited(text);
    scene().applyStopDay();
  }
  double scale() { return scene().viewMatrix().maxScaleOnAxis(); }

  test::ManualScheduler clock;  // declared first: it outlives the scene that holds its calls
  Logger log{false};
  std::vector<std::string> warnings;
  int published = 0;

 private:
  engine::Subscription _logSub;
  std::unique_ptr<FarmSceneState> _scene;
  // Declared last and so destroyed first: the listener is released before the scene it listens to.
  engine::Subscription _sub;
};

// Starting from 17, each UTF-16 code unit gives seed * 31 + unit. For "u1" that is 17 * 31 + 117 =
// 644, then 644 * 31 + 49 = 20013. No user counts as "guest", while an empty id adds nothing and
// stays at 17. The long id runs over the int range and must still give a non-negative seed.
TEST(FarmBranchSeed, FollowsTheUserIdCodeUnits) {
  struct Case {
    const char* name;
    std::optional<std::string> id;
    int seed;
  };
  const Case cases[] = {
      {"nobody", std::nullopt, 585404519},
      {"guest", std::string("guest"), 585404519},
      {"empty id", std::string(""), 17},
      {"short id", std::string("u1"), 20013},
      // Two CJK units and a surrogate pair: four UTF-16 code units, well past 31 bits on the way.
      {"non-ASCII", std::string("学生😀"), 743336237},
      {"long id", std::string("0123456789abcdef-user"), 1384174687},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlantGrowthSceneProbe::computeBranchSeed(c.id), c.seed);
  }
}

TEST_F(FarmScene, UnplantedTheClockRunsButNothingGrows) {
  EXPECT_EQ(scene().label(), "生长时间：第0天0小时 · 当前高度：0.00米");
  seconds(5);
  // The timer keeps firing, but ticks of an unplanted scene notify nobody.
  EXPECT_EQ(published, 0);
  EXPECT_FALSE(scene().isGrowing());
  EXPECT_EQ(scene().elapsedDays(), 0);
  EXPECT_EQ(scene().painterInputs(false).growthProgress, 0);
  EXPECT_EQ(clock.pendingCalls(), 1u) << "one growth timer";
}

TEST_F(FarmScene, GrowsAMillionTimesFasterAndStopsAtTheDefaultStopDay) {
  scene().tapped();
  EXPECT_TRUE(scene().isGrowing());
  EXPECT_EQ(scene().label(), "生长时间：第0天0小时 · 当前高度：0.00米");
  seconds(1);
  // 1 s is 11.574 days (277.8 hours); the progress (0.56) is past 0.35, so the height counts.
  EXPECT_EQ(scene().label(), "生长时间：第11天13小时 · 当前高度：1.66米");
  // The curve is (days / 45 + 0.2 * sin(days / 10)) ^ 0.7.
  EXPECT_DOUBLE_EQ(scene().growthProgress(), std::pow(11.574074074074074 / 45 + 0.2 * std::sin(1.1574074074074074), 0.7));

  // 260 s would be day 3009, so the result has to come from the stop day.
  seconds(259);  // 260 s on the clock: past the 259.2 s that make 3000 days
  const std::string stopped = "生长时间：第3000天0小时 · 当前高度：300.50米";
  EXPECT_EQ(scene().label(), stopped);
  EXPECT_EQ(scene().elapsedDays(), 3000);
  const int before = published;
  const double progress = scene().growthProgress();
  seconds(30);
  EXPECT_EQ(published, before) << "a stopped tree publishes nothing";
  EXPECT_EQ(scene().label(), stopped);
  EXPECT_EQ(scene().growthProgress(), progress);
}

TEST_F(FarmScene, TheProgressCurveWobblesBetweenItsBoundsAfterDay45) {
  EXPECT_EQ(FarmSceneState::progressForDays(0), 0);
  // 25π is about day 78.5. The linear part is already full at 1 and sin(2.5π) adds the whole 0.2,
  // so the sum of 1.2 has to be cut.
  EXPECT_EQ(FarmSceneState::progressForDays(25 * M_PI), 1) << "the wobble at its top: clamped to exactly 1";
  // The wave repeats about every 63 days, so this range covers more than five of them.
  for (double d = 45; d < 400; d += 0.7) {
    const double p = FarmSceneState::progressForDays(d);
    // The lowest point is a full linear part less the whole wobble, 1 - 0.2 = 0.8, before the
    // power; the tiny margin allows for rounding.
    ASSERT_GE(p, std::pow(0.8, 0.7) - 1e-12) << d;
    ASSERT_LE(p, 1) << d;
  }
}

TEST_F(FarmScene, StopDayInputs) {
  struct Case {
    const char* text;
    int stopDay;
    const char* field;
  };
  // Values are limited to 0 to 3650, and the field is rewritten to the number in use. Surrounding
  // blanks, a plus sign and hexadecimal are accepted, and a leading zero doesn't mean octal.
  // Eleven nines are a readable number, so they are limited rather than refused.
  const Case cases[] = {
      {"3651", 3650, "3650"}, {" 12 ", 12, "12"}, {"-5", 0, "0"},     {"0x10", 16, "16"},
      {"012", 12, "12"},      {"+7", 7, "7"},     {"0X1f", 31, "31"}, {"99999999999", 3650, "3650"},
  };
  scene().tapped();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Grows the tree again, so that day 0 after applying is a real reset. This works after "-5"
    // too: it leaves stop day 0, which means no stop.
    seconds(2);
    ASSERT_GT(scene().elapsedDays(), 0);
    apply(c.text);
    EXPECT_EQ(scene().stopDay(), c.stopDay);
    EXPECT_EQ(scene().dayText(), c.field);
    EXPECT_EQ(scene().stopDayError(), std::nullopt);
    EXPECT_EQ(scene().elapsedDays(), 0) << "the tree regrows from day 0";
    EXPECT_TRUE(scene().isGrowing());
  }
}

TEST_F(FarmScene, AStopDayThatIsNoNumberChangesNothingElse) {
  // Two seconds bring the tree to day 23, short of 40, so it is still growing when the bad inputs
  // arrive.
  apply("40");
  scene().tapped();
  seconds(2);
  const double days = scene().elapsedDays();
  // The last entry doesn't fit a signed 64-bit integer and counts as no number, unlike the eleven
  // nines above, which are limited.
  for (const char* text : {"abc", "", "   ", "0x", "1.5", "- 5", "12a", "+-3", "0x-1", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    apply(text);
    EXPECT_EQ(scene().stopDayError(), std::optional<std::string>("请输入有效的数字"));
    EXPECT_EQ(scene().stopDay(), 40);
    EXPECT_EQ(scene().dayText(), text) << "the field keeps what was typed";
    EXPECT_EQ(scene().elapsedDays(), days);
  }
  apply("8");
  EXPECT_EQ(scene().stopDayError(), std::nullopt) << "the next good value clears the error";
}

TEST_F(FarmScene, ApplyingOnAnUnplantedSceneKeepsItUnplanted) {
  apply("5");
  EXPECT_FALSE(scene().isGrowing());
  seconds(3);
  EXPECT_EQ(scene().elapsedDays(), 0);
  scene().tapped();
  seconds(1);
  // One second is 11.6 days. Growth counts from the tap: the seconds before planting add nothing.
  EXPECT_EQ(scene().elapsedDays(), 5) << "clamped to the new stop day";
}

// AppClock moved by hand, so that "fast-forward one day" is not undone by the scheduler.
class FarmSceneTimeTravel : public testing::Test {
 protected:
  // The scene goes first, so it can't tick on the restored offset, which would otherwise leak into
  // later tests.
  ~FarmSceneTimeTravel() override {
    scene.reset();
    AppClock::setOffsetForTesting(_offset);
  }
  // Sets the offset to zero and returns the old one. It runs as a member initializer, before the
  // constructor body could, because the scene member reads the clock while it is being built.
  static std::chrono::microseconds pinOffset() {
    const auto before = AppClock::offset();
    AppClock::setOffsetForTesting(std::chrono::microseconds(0));
    return before;
  }
  std::chrono::microseconds _offset = pinOffset();  // first: the scene below starts on the pinned clock
  test::FakeScheduler clock;
  Logger log{false};
  // Given no clock function, so the scene reads `AppClock`; the fake scheduler decides when it
  // ticks, not what time it is.
  std::unique_ptr<FarmSceneState> scene = std::make_unique<FarmSceneState>(clock, log, std::nullopt);
};

TEST_F(FarmSceneTimeTravel, ADayForwardIsAMillionDaysUnlessAStopDayClampsIt) {
  scene->dayTextEdited("0");
  scene->applyStopDay();
  scene->tapped();
  AppClock::advanceDays();
  // Lets the growth timer fire so that the scene notices the jump. The second itself adds no days
  // here.
  clock.advance(std::chrono::seconds(1));
  // A day of clock time plus the real microseconds the test took.
  EXPECT_NEAR(scene->elapsedDays(), 1e6, 0.5);
  AppClock::advanceDays();
  clock.advance(std::chrono::seconds(1));
  EXPECT_NEAR(scene->elapsedDays(), 2e6, 1) << "stop day 0 never stops";

  // Applying restarts growth at day 0, so the next jump is a fresh million days, cut to 3000.
  scene->dayTextEdited("3000");
  scene->applyStopDay();
  AppClock::advanceDays();
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(scene->elapsedDays(), 3000);
  EXPECT_EQ(scene->label(), "生长时间：第3000天0小时 · 当前高度：300.50米");
}

TEST_F(FarmSceneTimeTravel, AClockSetBackLeavesTheDays) {
  scene->tapped();
  // An hour back would be about -41,667 days; the count stays at 0 instead.
  AppClock::setOffsetForTesting(std::chrono::hours(-1));
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(scene->elapsedDays(), 0);
}

TEST(FarmViewMatrix, BaseMatrixShowsTheBottomCentreAtScaleOne) {
  const ViewMatrix m = PlantGrowthSceneProbe::computeBaseViewMatrix(1280, 600, 128000, 60000);
  EXPECT_EQ(m.tx(), 640 - 64000);
  EXPECT_EQ(m.ty(), 600 - 60000);
  EXPECT_EQ(m.maxScaleOnAxis(), 1);
  const double nan = std::nan(""), inf = INFINITY;
  struct Case {
    const char* name;
    double vw, vh, cw, ch, tx, ty;
  };
  // Each axis is handled separately: a size that isn't finite sets its own translation to 0, while
  // the other axis is still computed, as in 600 - 100 = 500 in the first row.
  const Case cases[] = {
      {"width not a number", nan, 600, 100, 100, 0, 500},
      {"infinite canvas height", 400, 600, 1000, inf, -300, 0},
      {"all infinite", inf, inf, inf, inf, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewMatrix b = PlantGrowthSceneProbe::computeBaseViewMatrix(c.vw, c.vh, c.cw, c.ch);
    EXPECT_EQ(b.tx(), c.tx);
    EXPECT_EQ(b.ty(), c.ty);
    EXPECT_TRUE(b.isFinite());
  }
}

TEST(FarmViewMatrix, TranslationsWithinHalfAPixelAreClose) {
  const ViewMatrix a = ViewMatrix::translation(10, 20);
  // Differences of exactly 0.5 on both axes still count as close.
  EXPECT_TRUE(PlantGrowthSceneProbe::matricesTranslationClose(a, ViewMatrix::translation(10.5, 19.5)));
  EXPECT_FALSE(PlantGrowthSceneProbe::matricesTranslationClose(a, ViewMatrix::translation(10.51, 20)));
  EXPECT_FALSE(PlantGrowthSceneProbe::matricesTranslationClose(a, ViewMatrix::translation(10, 20.6)));
  EXPECT_TRUE(PlantGrowthSceneProbe::matricesTranslationClose(a, a.scaled(3))) << "only translations count";
}

TEST_F(FarmScene, InvalidMatricesAreNeverSet) {
  scene().layout(400, 600);
  const ViewMatrix base = scene().viewMatrix();
  EXPECT_EQ(base, PlantGrowthSceneProbe::computeBaseViewMatrix(400, 600, 40000, 60000));
  // Scaling by 0 leaves a finite matrix that can't be inverted; the NaN further down covers the
  // other reason for refusal.
  PlantGrowthSceneProbe::applyViewMatrix(scene(), base.scaled(0));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "尝试应用无效或不可逆的矩阵: determinant=0.0, finite=true");
  EXPECT_EQ(scene().viewMatrix(), base) << "the last valid matrix stays";
  ViewMatrix broken = base;
  broken.m[5] = std::nan("");
  PlantGrowthSceneProbe::applyViewMatrix(scene(), broken);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1], "尝试应用无效或不可逆的矩阵: determinant=NaN, finite=false");
  EXPECT_EQ(scene().viewMatrix(), base);

  // A current matrix that is itself unusable gives way to the identity.
  scene().viewController().set(base.scaled(1e-6));
  // This invalid matrix is just the trigger. On refusal the scene keeps its current matrix if that
  // is usable, and the one set directly above is not.
  PlantGrowthSceneProbe::applyViewMatrix(scene(), base.scaled(0));
  EXPECT_EQ(scene().viewMatrix(), ViewMatrix::identity());
}

TEST_F(FarmScene, TheCanvasBottomStaysOnTheSceneBottom) {
  scene().layout(400, 600);
  const ViewMatrix base = scene().viewMatrix();
  const auto limits = scene().viewerLimits();
  EXPECT_EQ(limits.boundaryMargin, 15000) << "a quarter of the larger canvas side";

  // At the base matrix the canvas bottom already lies on the scene bottom, so the 300 px down are
  // taken back and the 120 px sideways remain.
  scene().viewController().set(limits.pan(base, 120, 300));  // a drag down and to the right
  EXPECT_EQ(scene().viewMatrix().tx(), base.tx() + 120);
  EXPECT_EQ(scene().viewMatrix().ty(), base.ty()) << "the vertical part is undone";

  // Zooming by half about y = 200 would alone lift the bottom edge from 600 to 400. The limits
  // shift the canvas back down.
  scene().viewController().set(limits.zoom(scene().viewMatrix(), 0.5, {100, 200}));
  EXPECT_DOUBLE_EQ(scale(), 0.5);
  const ViewPoint bottom = scene().viewMatrix().toViewport({0, scene().canvasHeight()});
  EXPECT_NEAR(bottom.y, 600, 0.5);
}

TEST_F(FarmScene, DoubleTapAndNewSizesReturnToTheBaseMatrix) {
  scene().layout(400, 600);
  const auto limits = scene().viewerLimits();
  scene().interactionStarted();
  scene().viewController().set(limits.zoom(scene().viewMatrix(), 0.3, {50, 50}));
  scene().interactionEnded();
  scene().layout(400, 600);
  EXPECT_NEAR(scale(), 0.3, 1e-12) << "the same size keeps the zoom";

  scene().doubleTapped();
  EXPECT_EQ(scene().viewMatrix(), scene().baseViewMatrix());
  EXPECT_EQ(scale(), 1);
  EXPECT_FALSE(scene().userInteracting());

  scene().viewController().set(limits.zoom(scene().viewMatrix(), 0.3, {50, 50}));
  // A new size discards the zoom, and the canvas is again 100 times the viewport on each side.
  scene().layout(500, 700);
  EXPECT_EQ(scene().canvasWidth(), 50000);
  EXPECT_EQ(scene().canvasHeight(), 70000);
  EXPECT_EQ(scene().viewMatrix(), PlantGrowthSceneProbe::computeBaseViewMatrix(500, 700, 50000, 70000));
}

TEST_F(FarmScene, AGrowingTreeZoomsOutExceptRightAfterAnInteraction) {
  scene().layout(400, 600);
  scene().tapped();
  seconds(1);
  // At 1 s the tree is 66 px high and the formula below gives 1.34, which is cut to 1.
  EXPECT_EQ(scale(), 1) << "a small tree needs no zoom, and the zoom never zooms in";
  seconds(8);  // day 104: a tree of 10.9 m, 437 px
  // The smaller of two fits: the first leaves room around the tree, the second keeps it within 60%
  // of the viewport height. With 437 px they give 600 / 1005 = 0.60 and 360 / 437 = 0.82, so the
  // first applies.
  const auto expected = [this] {
    const double tree = (0.5 + 0.1 * scene().elapsedDays()) * 40;
    return std::min(600 / (5 * 40 + 1.5 * tree + 150), 0.6 * 600 / tree);
  };
  ASSERT_LT(scale(), 1);
  EXPECT_NEAR(scale(), expected(), 1e-9);
  // The bottom centre of the 40000 by 60000 canvas must stay at the bottom centre of the viewport
  // at any zoom.
  const ViewPoint foot = scene().viewMatrix().toViewport({20000, 60000});
  EXPECT_NEAR(foot.x, 200, 1e-6);
  EXPECT_NEAR(foot.y, 600, 1e-6);

  scene().interactionStarted();
  const double held = scale();
  seconds(5);
  EXPECT_EQ(scale(), held) << "not while the learner pans or zooms";
  scene().interactionEnded();
  seconds(2);
  EXPECT_EQ(scale(), held) << "nor within 3 s after";
  // Exactly 3 s after the end, the automatic zoom resumes and goes straight to the scale for the
  // current day, with nothing left over from the pause.
  seconds(1);
  EXPECT_LT(scale(), held);
  EXPECT_NEAR(scale(), expected(), 1e-9);

  scene().doubleTapped();
  seconds(1);
  EXPECT_NEAR(scale(), expected(), 1e-9) << "a double tap gives way to the next tick";
}

TEST_F(FarmScene, AVeryTallTreeKeepsItsLastScale) {
  // Without this the tree would stop at day 3000 and never get tall enough.
  apply("0");
  scene().layout(400, 600);
  scene().tapped();
  // The tree is about 370,000 px high by now, and 360 / 370,000 is 0.00097, below the limit. The
  // scale still in use was set some 220 s earlier, when the tree was under 360,000 px.
  seconds(8000);  // 92,600 days: a 9 km tree would need a scale below 0.001
  const double last = scale();
  EXPECT_GE(last, 0.001);
  seconds(100);
  EXPECT_EQ(scale(), last);
}

}  // namespace
}  // namespace vokra

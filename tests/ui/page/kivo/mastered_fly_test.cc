// The mastered animation on screen, over a real study session and a host page made here: the
// question area collapses, one bubble sound, the flight in the root overlay, the 掌握 pulse and then
// the next fetch; a flight that cannot start still ends the wait within 500 ms; the fallback start.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/widgets/mastered_fly.h"
#include "app/services/study/study_bo.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "engine/lifetime.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// The host is made of plain widgets, so the animations run against real allocations without the
// study page. SetUp has to pack, show and settle them before a test plays anything, because the
// flight's two ends are taken from laid-out widgets.
class MasteredFlyTest : public test::KivoFixture {
 protected:
  void SetUp() override {
    KivoFixture::SetUp();
    ui.window.resize(420, 760);
    question.set_name("e2e_test_question_area");
    auto* card = Gtk::make_managed<Gtk::Label>("apple");
    card->set_size_request(300, 220);
    setWidgetCss(*card, "background-color: #DBEAFE; font-size: 28px;");
    question.add(*card);
    button.set_name("e2e_test_master_button");
    button.set_halign(Gtk::ALIGN_END);
    auto* label = Gtk::make_managed<Gtk::Button>("掌握");
    button.add(*label);
    page.pack_start(button, Gtk::PACK_SHRINK);
    page.pack_start(question, Gtk::PACK_SHRINK);
    ui.root.pack_start(page, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    ui.settle();
  }
  // The failure picture is taken while the widgets are still in the window. The animations go
  // before the page is discarded, since their host's callbacks hand out pointers to those widgets,
  // and the base fixture goes last because its clock drives them.
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    animations.reset();
    ui.discard(page);
    KivoFixture::TearDown();
  }

  // An empty `root` means the window's own overlay and a null `start` means the question area. A
  // second call destroys the animations that the first one returned.
  MasteredFlyAnimations& make(std::function<Gtk::Overlay*()> root = {}, ScaleFadeBin* start = nullptr) {
    ScaleFadeBin* from = start ? start : &question;
    animations = std::make_unique<MasteredFlyAnimations>(MasteredFlyHost{
        .scheduler = clockScheduler.get(),
        .mounted = pageLifetime.token(),
        .questionArea = [from] { return from; },
        .masteredButton = [this] { return &button; },
        .playBubbleSound = [this] { bo.playMasteredBubbleSound(); },
        .rootOverlay = root ? root : [this] { return &ui.overlay; }});
    return *animations;
  }
  FlyTrajectory* layer() { return dynamic_cast<FlyTrajectory*>(ui.find(MasteredFlyAnimation::kLayerName)); }
  // The callback gets a null pointer on success. An exception that leaves the coroutine is turned
  // into a test failure here, as the tests do not await the task themselves.
  void startTask(Task<void> t) {
    engine::startTask(std::move(t), [](std::exception_ptr e) {
      if (e) ADD_FAILURE() << engine::describeError(e);
    });
  }
  void advance(std::int64_t ms) {
    clockScheduler->advance(ms);
    test::settleWithin(5ms);
  }

  test::DialogTestWindow ui;
  Gtk::Box page{Gtk::ORIENTATION_VERTICAL, 12};
  ScaleFadeBin question;
  ScaleFadeBin button;
  engine::Lifetime pageLifetime;  // the page the animations belong to
  std::vector<std::string> effects;
  // Writes one line per effect and keeps three characters of each number: 0.8 prints as "0.800000"
  // and is cut to "0.8". `effects` is declared above this member so that it outlives the callback.
  StudyBo bo{StudyBo::Collaborators{.playEffect = [this](std::string asset, double speed, double volume) {
    effects.push_back(asset + " " + std::to_string(speed).substr(0, 3) + " " + std::to_string(volume).substr(0, 3));
  }}};
  std::unique_ptr<MasteredFlyAnimations> animations;
};

// The collapse runs from 0 to 128 ms, the flight from 128 to 512 ms, and the pulse and the fetch
// follow. Two results are queued because loading uses up the first, so the number of source calls
// tells whether the next fetch has begun.
TEST_F(MasteredFlyTest, MasteringCollapsesPopsFliesPulsesAndThenFetches) {
  auto& n = loaded({ok(wordResult("apple")), ok(wordResult("pear"))});
  ASSERT_EQ(source.calls.size(), 1u);
  auto& anim = make();
  std::vector<std::string> steps;
  // The 掌握 action of the page, as the frame runs it.
  startTask([](KivoNotifier& n, MasteredFlyAnimations& anim, std::vector<std::string>& steps,
               test::ManualScheduler& clock) -> Task<void> {
    // Copied before the first suspension, so the flight does not depend on the state's word
    // staying the same while the coroutine waits.
    const std::string spelling = n.state().word ? n.state().word->spell : "";
    n.updateHasFinishedAnswering();
    n.updateIsWordMastered();
    co_await anim.playMasteredFlyAnimation(spelling);
    steps.push_back("landed at " + std::to_string(clock.nowMs()));
    co_await n.getNextWord(true);
    steps.push_back("fetched");
  }(n, anim, steps, *clockScheduler));

  // The clock has not moved yet, so the collapse must have begun inside startTask, before the
  // coroutine first gave up control.
  EXPECT_TRUE(anim.questionCollapse().isAnimating());
  advance(64);
  EXPECT_LT(question.scale(), 1.0);
  EXPECT_GT(question.scale(), 0.02);
  EXPECT_LT(question.fade(), 1.0);
  EXPECT_TRUE(effects.empty()) << "the sound waits for the collapse";
  EXPECT_EQ(layer(), nullptr);

  advance(64);  // 128 ms: the collapse is over
  EXPECT_NEAR(question.scale(), 0.02, 1e-9);
  EXPECT_EQ(effects, std::vector<std::string>{"bubble-pop.wav 1.0 0.8"});
  ASSERT_NE(layer(), nullptr) << "the flight is on the root overlay";
  EXPECT_TRUE(ui.overlay.get_overlay_pass_through(*layer())) << "the flight takes no input";
  EXPECT_TRUE(logged("🕊️ [Mastered-Fly] 触发掌握飞行动效: word=apple, start=Offset("));
  int qx = 0, qy = 0, bx = 0, by = 0;
  question.translate_coordinates(ui.overlay, question.get_allocated_width() / 2, question.get_allocated_height() / 2,
                                 qx, qy);
  button.translate_coordinates(ui.overlay, button.get_allocated_width() / 2, button.get_allocated_height() / 2, bx,
                               by);
  EXPECT_EQ(layer()->painter().start, (FlyPoint{double(qx), double(qy)}));
  EXPECT_EQ(layer()->painter().end, (FlyPoint{double(bx), double(by)}));

  // 176 of the flight's 384 ms is about 46 % of its time, so a progress above 0.5 also shows that
  // it runs ahead of a linear one.
  advance(176);  // half of the flight
  EXPECT_GT(layer()->progress(), 0.5);
  ui.settle();
  ui.snapshot("mastered-fly-midflight.png");
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(source.calls.size(), 1u);

  // The clock stands at 304 ms and the landing is due at 512, which is 13 steps of 16 ms; the
  // bound of 20 ends the loop if nothing lands. Stopping right at the landing lets the next checks
  // catch the pulse while it runs.
  for (int i = 0; i < 20 && steps.empty(); ++i) advance(16);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "landed at 512") << "128 ms collapse + 384 ms flight (in 16 ms frames)";
  EXPECT_EQ(layer(), nullptr) << "the layer removed itself";
  EXPECT_TRUE(anim.masteredPulse().isAnimating());
  EXPECT_DOUBLE_EQ(question.scale(), 1.0) << "the question area is back";
  EXPECT_DOUBLE_EQ(question.fade(), 1.0);
  advance(80);
  EXPECT_GT(button.scale(), 1.0) << "the 掌握 button pulses";
  for (int i = 0; i < 40 && steps.size() < 2; ++i) advance(10);
  advance(200);
  EXPECT_DOUBLE_EQ(button.scale(), 1.0) << "and settles back";
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(source.calls.size(), 2u) << "the next fetch came after the flight";
  EXPECT_EQ(effects.size(), 1u);
}

TEST_F(MasteredFlyTest, AFlightThatCannotStartEndsTheWaitWithinTheLimit) {
  auto& anim = make([]() -> Gtk::Overlay* { return nullptr; });
  bool done = false;
  // The lambda captures nothing and takes its data as parameters, because parameters live in the
  // coroutine's frame while the closure is gone once this statement ends. The references point at
  // locals that must outlast the play.
  startTask([](MasteredFlyAnimations& anim, bool& done) -> Task<void> {
    co_await anim.playMasteredFlyAnimation("apple");
    done = true;
  }(anim, done));
  advance(128);
  EXPECT_EQ(effects.size(), 1u);
  EXPECT_TRUE(logged("🕊️ [Mastered-Fly] 播放飞行动效失败: "));
  EXPECT_NEAR(question.scale(), 0.02, 1e-9);
  // The wait is counted from the end of the collapse, so it runs out at 128 + 500 = 628 ms; 499
  // and then 1 pin that limit to the millisecond.
  advance(499);
  EXPECT_FALSE(done);
  advance(1);
  EXPECT_TRUE(done) << "500 ms after the flight should have started";
  EXPECT_DOUBLE_EQ(question.scale(), 1.0) << "the question area is restored anyway";
  EXPECT_DOUBLE_EQ(question.fade(), 1.0);
  EXPECT_FALSE(anim.masteredPulse().isAnimating()) << "no landing, no pulse";
}

TEST_F(MasteredFlyTest, NothingForAnEmptySpellingOrAPageThatIsGone) {
  auto& anim = make();
  // The order matters: the empty spelling is tried while the page is there, and ending the page's
  // lifetime then serves the second pass.
  for (bool pageThere : {true, false}) {
    SCOPED_TRACE(pageThere);
    if (!pageThere) pageLifetime.end();
    bool done = false;
    startTask([](MasteredFlyAnimations& anim, bool& done, std::string s) -> Task<void> {
      co_await anim.playMasteredFlyAnimation(s);
      done = true;
    }(anim, done, pageThere ? "" : "apple"));
    // Done without a step of the clock, so the play returned at once instead of waiting out its
    // limit.
    EXPECT_TRUE(done);
    EXPECT_FALSE(anim.questionCollapse().isAnimating());
    advance(600);
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(layer(), nullptr);
    EXPECT_DOUBLE_EQ(question.scale(), 1.0);
  }
}

TEST_F(MasteredFlyTest, AnUnlaidQuestionAreaStartsTheFlightAtTheFallback) {
  ScaleFadeBin hidden;  // never put on screen
  auto& anim = make({}, &hidden);
  startTask(anim.playMasteredFlyAnimation("strawberry"));
  advance(128);
  ASSERT_NE(layer(), nullptr);
  const double w = ui.overlay.get_allocated_width(), h = ui.overlay.get_allocated_height();
  // Half the width and 35 % of the height: an overlay of 420 by 760 would give (210, 266).
  EXPECT_EQ(layer()->painter().start, (FlyPoint{w / 2, h * 0.35}));
  // A page going away during the flight: the landing does nothing, the wait still ends.
  pageLifetime.end();
  advance(400);
  EXPECT_EQ(layer(), nullptr);
  EXPECT_FALSE(anim.masteredPulse().isAnimating());
  advance(200);  // the wait's limit ends the play
}

}  // namespace
}  // namespace vokra

namespace vokra {
namespace {

// The chip's horizontal reach: the outermost columns of its middle row that hold more than a faint shadow.
std::pair<int, int> chipReach(const std::string& spelling, Gtk::Widget& anyWidget) {
  constexpr int kW = 400, kH = 80;
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kW, kH);
  auto cr = Cairo::Context::create(surface);
  paintFlyChip(cr, anyWidget.get_pango_context(), spelling, {.centre = {kW / 2.0, kH / 2.0}});
  surface->flush();
  // The stride counts bytes, so the row's offset is added before the cast to 32-bit pixels. In
  // this format the alpha is the top byte of each pixel, which the shift by 24 below reads.
  const auto* row = reinterpret_cast<const std::uint32_t*>(surface->get_data() + (kH / 2) * surface->get_stride());
  // With nothing painted, left stays at 400 and right at -1, and the caller's check that left is
  // less than right fails.
  int left = kW, right = -1;
  for (int x = 0; x < kW; ++x)
    if ((row[x] >> 24) > 0x80) left = std::min(left, x), right = std::max(right, x);
  return {left, right};
}

TEST(MasteredFlyChip, ALongSpellingIsCutInsideTheBox) {
  Gtk::Label host;
  const auto [shortLeft, shortRight] = chipReach("go", host);
  ASSERT_LT(shortLeft, shortRight) << "the chip is drawn";
  EXPECT_LT(shortRight - shortLeft, 100) << "a short word gets a narrow chip";
  const auto [left, right] = chipReach("pneumonoultramicroscopicsilicovolcanoconiosis", host);
  // The outline's stroke may reach half a pixel past the box.
  EXPECT_GE(left, 200 - 85 - 1);
  // The canvas centre is x = 200 and the box reaches 85 to either side, so with the one-pixel
  // allowance the chip must stay within 114 and 286.
  EXPECT_LE(right, 200 + 85 + 1);
  EXPECT_GT(right - left, 160) << "and a long one fills the box";
}

}  // namespace
}  // namespace vokra

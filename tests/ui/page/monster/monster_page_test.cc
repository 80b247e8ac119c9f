// The bridge-guard screen in a window, its game stepped by a test clock on every displayed frame: a
// real drag on the joystick steers the squad until its nuts answer on a wall, a game played to its end
// shows the game-over layer, and a real click on "再来一次" starts again; with the scene painted, the
// coin of the answered wall flies off while the other stays; a look chosen while the game shows repaints
// the back arrow and the caption. Pictures go to build/tests/.
#include "app/page/monster/monster_page.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/page/monster/game_joystick.h"
#include "app/page/monster/monster_scene_painter.h"
#include "app/widget/router/router_view.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/appearance_choice_steps.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Runs the real page in a window while the test owns game time. The usual order is show() or
// place(), then playUntil() to advance the game, then ui.settle() before reading labels or pixels.
// Outside playUntil() the clock stands still, so what was reached stays put while it is checked.
class MonsterScreen : public testing::Test {
 protected:
  // The expected scale of 2/3 and the joystick radius of 68 both depend on this window size.
  void SetUp() override { ui.window.resize(1280, 720); }
  // The picture is taken before the page is discarded, or it would show an empty window. The
  // "/monster" entry is then replaced by an empty one, so the builder registered by the route test
  // does not carry over into later tests.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    ScreenRegistry::registerScreen("/monster", {});
  }
  MonsterPage& show(std::optional<std::string> dictName = std::nullopt, bool painted = false) {
    MonsterPage::Options o;
    o.dictName = std::move(dictName);
    if (painted) o.game.paint = monsterScenePaint(std::string(VOKRA_BUNDLE_DIR) + "/assets");
    // Each reading moves the clock on by stepMs, so game time follows the number of readings and
    // not real time. With stepMs at 0 the game is frozen even though frames keep being displayed.
    // The lambda copies the shared pointer, so it does not depend on the fixture's address.
    o.game.clockMs = [clock = clock] { return clock->now += clock->stepMs; };
    // Fixes the correct word on the right wall, side 1, which is why the drags below go right to
    // answer correctly.
    o.game.wordOnRight = [] { return true; };
    // Records the kind of each sound instead of playing it, and ignores the second argument.
    o.game.play = [sounds = sounds](SfxKind kind, double) { sounds->push_back(kind); };
    o.game.precache = [precached = precached] { ++*precached; };
    o.applyFullScreenMode = [applied = applied]() -> Task<void> {
      ++*applied;
      co_return;
    };
    return place(Gtk::make_managed<MonsterPage>(std::move(o)));
  }
  // Shared by show() and the route test, whose widget comes from the registered builder. Keeping
  // the pointer in `page` lets TearDown discard it, so a test that discards the page itself must
  // reset the pointer or show another page.
  MonsterPage& place(Gtk::Widget* widget) {
    page = widget;
    ui.root.pack_start(*page, true, true);
    page->show();
    ui.settle();
    return *dynamic_cast<MonsterPage*>(page);
  }
  MonsterSprite& game() { return dynamic_cast<MonsterPage*>(page)->game(); }
  BridgeGuardSim& sim() { return game().sim(); }
  // Lets displayed frames step the game, `ms` of play each, until `done` (at most 60 s).
  bool playUntil(int ms, const std::function<bool()>& done) {
    clock->stepMs = ms;
    test::iterateUntil(done, 60s);
    // Freezes the game again before returning. The condition is then evaluated once more, so a
    // timeout comes back as false and callers can assert on it.
    clock->stepMs = 0;
    return done();
  }
  bool shown(const std::string& name) { return test::findWidget(ui.window, name) != nullptr; }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }

  struct Clock {
    std::int64_t now = 100000;
    int stepMs = 0;
  };
  // These are shared pointers because the page's option lambdas hold copies, which keeps the clock
  // and the counters alive for as long as the page can call them.
  std::shared_ptr<Clock> clock = std::make_shared<Clock>();
  std::shared_ptr<std::vector<SfxKind>> sounds = std::make_shared<std::vector<SfxKind>>();
  std::shared_ptr<int> precached = std::make_shared<int>(0);
  std::shared_ptr<int> applied = std::make_shared<int>(0);
  test::DialogTestWindow ui;
  Gtk::Widget* page = nullptr;
};

// What the page's own parts show: the caption's ink, and the back arrow (when it shows) as drawn.
struct FrameLook {
  std::string caption;
  bool arrowShown = false;
  std::vector<std::uint32_t> arrow;
  bool operator==(const FrameLook&) const = default;
};

// An arrow that is missing or unmapped leaves the pixel list empty, so two looks without an arrow
// are compared by caption colour alone.
FrameLook frameLook(Gtk::Window& window) {
  FrameLook look;
  if (auto* caption = test::findWidget(window, "e2e_monster_caption")) look.caption = test::colourOf(*caption);
  auto* arrow = test::findWidget(window, "e2e_page_back");
  look.arrowShown = arrow && arrow->get_mapped();
  if (!look.arrowShown) return look;
  // The arrow is drawn into a transparent surface of its own size, so the pixels hold the widget's
  // own drawing and nothing of the page behind it.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, arrow->get_allocated_width(), arrow->get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(arrow->gobj(), cr->cobj());
  surface->flush();
  // Copies row by row, taking just the width in pixels, so any padding at the end of a stride
  // stays out of the comparison.
  for (int y = 0; y < surface->get_height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(surface->get_data() + y * surface->get_stride());
    look.arrow.insert(look.arrow.end(), row, row + surface->get_width());
  }
  return look;
}

// Compares three looks: before the choice, live after it, and a page built afresh under the new
// style. Live must differ from the first and equal the last, which catches a part that keeps its
// old colour as well as one repainted in a wrong colour.
TEST_F(MonsterScreen, ALookChosenWhileTheGameShowsRepaintsTheArrowAndCaptionAsANewStartWould) {
  for (const bool behind : {true, false}) {
    SCOPED_TRACE(behind ? "a page to go back to" : "nothing to go back to");
    AppRouter router;
    PageNavigator::install(std::make_shared<RouterPageNavigator>(router));
    router.go("/index");
    // A second entry on the router's stack is what gives the back arrow somewhere to go; with
    // "/index" alone the arrow must stay hidden.
    if (behind) router.push("/farm");
    show();
    const FrameLook before = frameLook(ui.window);
    EXPECT_EQ(before.arrowShown, behind);
    test::chooseStyle(ui, AppThemeStyle::midnight);
    const FrameLook live = frameLook(ui.window);
    EXPECT_NE(live.caption, before.caption);
    EXPECT_EQ(live.arrowShown, behind);
    if (behind) EXPECT_NE(live.arrow, before.arrow);
    ui.discard(*page);
    show();
    // The comparison covers each pixel of the arrow, and EXPECT_TRUE keeps that long list out of
    // the failure message.
    EXPECT_TRUE(frameLook(ui.window) == live) << "a page built under the new look draws its frame otherwise";
    ui.discard(*page);
    page = nullptr;
    // The style lives in a singleton and would outlast this pass. If midnight stayed on, the
    // second pass would choose the style it already had and see no change in the caption. The
    // navigator is removed as well, because it was built over a router that ends with this scope.
    DarkMode::instance().setThemeStyle(AppThemeStyle::emerald);
    PageNavigator::install(nullptr);
    ui.settle();
  }
}

// Builds the page through the registered route instead of show(), so the step from the route's
// extra to the caption is covered too. The extra may be a JSON object, a string map with optional
// values, or nothing; without a dictName the caption drops its book part.
TEST_F(MonsterScreen, TheRouteNamesTheBookInTheCaption) {
  registerMonsterPage();
  struct Case {
    const char* what;
    std::any extra;
    std::string caption;
  };
  const Case cases[] = {
      {"a book from a map", nlohmann::json{{"dictName", "X"}, {"dictId", "7"}}, "《X》特训 · 小馋怪正朝你走来"},
      {"no extra", {}, "小馋怪正朝你走来"},
      {"a map without a book", nlohmann::json::object(), "小馋怪正朝你走来"},
      {"the game hall's map", std::map<std::string, std::optional<std::string>>{{"dictId", "7"}, {"dictName", "四级"}},
       "《四级》特训 · 小馋怪正朝你走来"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppRouter router;
    router.push("/monster", c.extra);
    // Stops here on a failed route, since the builder below would otherwise be handed an error
    // entry.
    ASSERT_FALSE(router.top().isError()) << router.top().error;
    const auto* build = ScreenRegistry::find("/monster");
    ASSERT_NE(build, nullptr);
    place((*build)(router.top()));
    EXPECT_EQ(label("e2e_monster_caption"), c.caption);
    EXPECT_TRUE(shown("e2e_monster_joystick"));
    if (c.caption.starts_with("《")) ui.snapshot("monster-caption.png");
    ui.discard(*page);
    // The page is already discarded, so the pointer is cleared to keep TearDown from discarding it
    // a second time.
    page = nullptr;
  }
}

TEST_F(MonsterScreen, DraggingTheStickSteersTheSquadUntilItsNutsAnswerOnAWall) {
  show("X");
  EXPECT_EQ(*precached, 1);
  auto& stick = game().joystick();
  // 0.17 · 720 is 122.4, so the cap decides the radius here.
  EXPECT_EQ(stick.model().radius(), 68) << "0.17 of 720, at most 68";
  EXPECT_EQ(stick.get_allocated_width(), 1280);
  EXPECT_TRUE(shown("e2e_monster_hint"));
  EXPECT_FALSE(shown("e2e_monster_game_over"));

  // Steps of 20 ms bring the game to its first question. Nothing has touched the stick yet, so the
  // squad has not been steered.
  ASSERT_TRUE(playUntil(20, [&] { return sim().asking(); }));
  ui.settle();
  EXPECT_EQ(label("e2e_monster_meaning"), "桥");
  EXPECT_EQ(label("e2e_monster_word_left"), "fridge");
  EXPECT_EQ(label("e2e_monster_word_right"), "bridge");
  EXPECT_TRUE(shown("e2e_monster_countdown"));
  EXPECT_FALSE(shown("e2e_monster_move_on"));
  // The words stand on the wall faces: 180 wide from the wall's centre − 90, at 640 − 15.
  const auto& map = game().screenMap();
  ASSERT_NEAR(map.s, 2.0 / 3, 1e-9);
  int x = 0, y = 0;
  auto* right = test::findWidget(ui.window, "e2e_monster_word_right");
  // The label's origin is translated into the game widget's coordinates, the space that the screen
  // map's results are in.
  right->translate_coordinates(game(), 0, 0, x, y);
  EXPECT_NEAR(x, map.toScreenX(_wallCenterX(1)) - 90, 1);
  EXPECT_NEAR(y, map.toScreenY(640) - 15, 1);
  EXPECT_EQ(right->get_allocated_width(), 180);
  ui.snapshot("monster-question.png");

  // Full right, held: the squad walks to the right edge, where its nuts reach the right wall.
  std::string message;
  double heldX = 0;
  // Point 0 is the press and point 1 the move. Playing inside the callback for point 1 runs the
  // game while the pointer is still down; after dragOn returns the stick is released and steers no
  // more. The 100 px move exceeds the 68 px radius, so the push is at full strength.
  test::dragOn(ui.window, stick, {{640, 400}, {740, 400}}, 1, [&](std::size_t i) {
    if (i != 1) return;
    playUntil(20, [&] { return sim().visibleMessage().has_value(); });
    heldX = sim().squadX();
    ui.settle();
    message = label("e2e_monster_message");
    ui.snapshot("monster-answered.png");
  });
  EXPECT_GT(heldX, 0.25);
  EXPECT_EQ(message, "答对了！火力 ×0.80（等级 1）");
  EXPECT_EQ(sim().answerSide(), 1);
  // The message can still be read after the release because the clock has not moved since it
  // appeared.
  EXPECT_EQ(test::colourOf(*test::findWidget(ui.window, "e2e_monster_message")), "#34d399");
  EXPECT_FALSE(shown("e2e_monster_question"));

  // Let go: the squad stays where it answered, and the pill asks to move on.
  const double x0 = sim().squadX();
  // Ten seconds of game time pass both the question and the 9 s life of the hint, so the checks
  // below see them ended.
  playUntil(20, [&] { return sim().simTime() > 10; });
  ui.settle();
  // Compared exactly: a released stick must not leave even a slight drift behind.
  EXPECT_EQ(sim().squadX(), x0);
  EXPECT_FALSE(sim().asking());
  EXPECT_TRUE(shown("e2e_monster_move_on"));
  EXPECT_FALSE(shown("e2e_monster_hint")) << "the hint is gone after 9 s";
  EXPECT_GT(std::count(sounds->begin(), sounds->end(), SfxKind::throwWhoosh), 10);
}

// Uses the real scene painter and reads exact colours from the window. The coins are checked
// before the question, during it and after the answer, so a coin that was never painted cannot
// pass for one that flew off.
TEST_F(MonsterScreen, TheSceneShowsAndARightAnswerSendsItsWallsCoinOff) {
  show("X", true);
  const auto& map = game().screenMap();
  ASSERT_NEAR(map.s, 2.0 / 3, 1e-9);
  // Takes a point in scene coordinates and reads the screen pixel it falls in, rounding down.
  auto at = [&](double x, double y) {
    return test::pixelAt(game(), static_cast<int>(std::floor(map.toScreenX(x))), static_cast<int>(std::floor(map.toScreenY(y))));
  };
  // A coin's middle, and whether any pixel of the 5 × 5 around it is coin gold.
  const double coinY = 535 - 1.35 * 17;
  auto coinAt = [&](int side) {
    const int cx = static_cast<int>(std::floor(map.toScreenX(_wallCenterX(side))));
    const int cy = static_cast<int>(std::floor(map.toScreenY(coinY)));
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (test::pixelAt(game(), cx + dx, cy + dy) == 0xF2C14E) return true;
    return false;
  };
  // The deck is looked at above the resting joystick, whose base veils what lies under it in white.
  const auto& stick = game().joystick().model();
  // The colours below are matched exactly, so the sampled point must lie outside the translucent
  // base, with 4 px to spare. Even a faint white layer would change the value.
  ASSERT_GT(std::hypot(map.toScreenX(200) - stick.homeCenter().x, map.toScreenY(760) - stick.homeCenter().y),
            stick.radius() + 4);
  EXPECT_EQ(at(200, 760), 0xDCCBA6u) << "the left deck";
  EXPECT_EQ(at(_wallCenterX(1), 700), 0xC9B08Au) << "the right wall's face";
  EXPECT_TRUE(coinAt(-1));
  EXPECT_TRUE(coinAt(1));

  ASSERT_TRUE(playUntil(20, [&] { return sim().asking(); }));
  ui.settle();
  EXPECT_TRUE(coinAt(1)) << "both coins wait on their plates while asking";
  EXPECT_TRUE(coinAt(-1));
  ui.snapshot("monster-scene-question.png");

  // leftStays starts out false, so a drag that never reaches its held step fails the test instead
  // of passing on untouched values.
  bool rightGone = true, leftStays = false;
  test::dragOn(ui.window, game().joystick(), {{640, 400}, {740, 400}}, 1, [&](std::size_t i) {
    if (i != 1) return;
    playUntil(20, [&] { return sim().answerSide() == 1; });
    const double answeredAt = sim().answerAt();
    // Waits 0.85 s of game time, counted from the answer itself, to give the coin time to leave
    // its wall. The pixels are read with the stick still held and the clock stopped.
    playUntil(20, [&] { return sim().simTime() >= answeredAt + 0.85; });
    ui.settle();
    rightGone = !coinAt(1);
    leftStays = coinAt(-1);
    ui.snapshot("monster-scene-answered.png");
  });
  EXPECT_EQ(sim().answerSide(), 1);
  EXPECT_TRUE(rightGone) << "flown off the right wall";
  EXPECT_TRUE(leftStays);
}

// Leaves the stick alone until the fruit is gone, then checks that a restart resets the whole
// simulation and not just the game-over layer.
TEST_F(MonsterScreen, TheLastFruitEndsTheGameAndAClickStartsAgain) {
  show();
  // Steps of 200 ms, ten times those used for steering, get through a whole game in fewer frames.
  ASSERT_TRUE(playUntil(200, [&] { return sim().gameOver(); }));
  ui.settle();
  EXPECT_TRUE(shown("e2e_monster_game_over"));
  EXPECT_EQ(label("e2e_monster_game_over_title"), "水果被小馋怪抢光了");
  // The cast yields null both for a missing widget and for one that is not a button, so the
  // assertion below covers both.
  auto* restart = dynamic_cast<Gtk::Button*>(test::findWidget(ui.window, "e2e_monster_restart"));
  ASSERT_NE(restart, nullptr);
  EXPECT_EQ(restart->get_label(), "再来一次");
  ui.snapshot("monster-game-over.png");

  test::clickOn(ui.window, *restart);
  ui.settle();
  EXPECT_FALSE(shown("e2e_monster_game_over"));
  EXPECT_FALSE(sim().gameOver());
  EXPECT_EQ(sim().mobs().size(), 16u);
  EXPECT_EQ(sim().fruits().size(), 5u);
  for (const auto& f : sim().fruits()) EXPECT_FALSE(f.taken);
  EXPECT_EQ(sim().level(), 0);
  // Exactly zero, because the clock has been frozen since playUntil() returned and the frames
  // shown while settling add no time.
  EXPECT_EQ(sim().simTime(), 0);
  EXPECT_TRUE(shown("e2e_monster_hint"));
  // Steps of 100 ms are fine enough to stop between 8.7 and 9, so the hint is checked just before
  // its end and again just after. It also shows that the 9 s are counted from the restart and not
  // from the first game.
  ASSERT_TRUE(playUntil(100, [&] { return sim().simTime() > 8.7; }));
  ui.settle();
  EXPECT_TRUE(shown("e2e_monster_hint")) << "shown for 9 s";
  ASSERT_TRUE(playUntil(100, [&] { return sim().simTime() >= 9; }));
  ui.settle();
  EXPECT_FALSE(shown("e2e_monster_hint"));
  // Still one after the restart: the new game reuses what the first one prepared.
  EXPECT_EQ(*precached, 1) << "prepared once";
}

}  // namespace
}  // namespace vokra

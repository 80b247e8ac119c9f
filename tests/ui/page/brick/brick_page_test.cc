// The falling-brick screen over an offline game state: the test plays the server by handing events to
// the state's handlers, drives the screen with real clicks, reads the commands waiting in the channel's
// queue, and saves a picture of each screen state under build/tests/.
#include "app/page/brick/brick_page.h"

#include <gtest/gtest.h>

#include "app/page/brick/brick_scene_painter.h"
#include "app/widget/game/game_scene_area.h"
#include "tests/integration/state/brick/brick_test_rig.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Words for positions start..start+n: "brick<pos>" meaning "n. 砖<pos>", wrong meanings "错<pos>", "误<pos>".
json brickScreenPack(int start, int n) {
  // Each entry is an array of four: the spell and meaning, the two wrong meanings, a null and an
  // empty array. One right and two wrong meanings make the three options that the play test counts
  // on every brick.
  json entries = json::array();
  for (int i = start; i < start + n; ++i) {
    const std::string p = std::to_string(i);
    entries.push_back(json::array(
        {{{"spell", "brick" + p}, {"meaningStr", "n. 砖" + p}}, {"错" + p, "误" + p}, nullptr, json::array()}));
  }
  // The pack is the start position followed by its entries: a call with (0, 20) gives 0 and then
  // brick0 to brick19. The position inside each word keeps every spell and meaning in the pack
  // distinct.
  return json::array({start, entries});
}

// The rig holds the game state and the page draws it. Both share one hooks object, so a result or
// a copied text that the state reports through its ports can reach the page. A test calls show()
// first, then feeds events in the order a server would send them.
class BrickScreen : public testing::Test {
 protected:
  void SetUp() override {
    ToastUtil::install(toasts);
    ui.window.resize(430, 800);
    // The ports look into hooks only when they are called, so it does not matter that the page is
    // built later, in show(). A hook that is still empty is skipped.
    rig = std::make_unique<test::BrickRig>("http://127.0.0.1:9", "me", false, [this](BrickPorts& ports) {
      // The init-capture copies the rig's own showResult before the assignment replaces it.
      // Calling that copy first keeps the rig's record of results alongside the page's hook.
      ports.showResult = [this, record = ports.showResult](bool practice, bool won) {
        record(practice, won);
        if (hooks->showResult) hooks->showResult(practice, won);
      };
      ports.copyToClipboard = [this](const std::string& text) {
        if (hooks->copyToClipboard) hooks->copyToClipboard(text);
      };
    });
  }
  void TearDown() override {
    // The picture has to be taken first, while the page is still in the window. The page then goes
    // before the rig, because it was built on a reference to the rig's state.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    rig.reset();
    ToastUtil::install(nullptr);
  }
  // Loads the room and shows the screen; the test moves the frames itself.
  BrickPage& show(std::map<std::string, std::string> options = {}) {
    page = Gtk::make_managed<BrickPage>(s(), hooks);
    page->setCloseScreen([this] { ++closes; });
    // Clearing the tick before the page is shown means no frame of the real window moves the game
    // between two checks. Time passes only through the rig's run() and frameOnce().
    page->scene().onTick = nullptr;
    ui.root.pack_start(*page, true, true);
    page->show();
    ui.settle();
    EXPECT_NE(ui.find("e2e_brick_spinner"), nullptr) << "a spinner until the route is read";
    GameHallVo hall;
    hall.id = "h1";
    hall.hallName = "砖块大厅";
    // The route is loaded only after the spinner check, since the spinner stands just until the
    // route has been read. The options decide which card appears: an empty map gives matching,
    // createPrivate gives the private room.
    s().loadRoute(GameRouteArgs{hall, std::nullopt, std::move(options)}, "me");
    ui.settle();
    EXPECT_EQ(ui.find("e2e_brick_spinner"), nullptr);
    return *page;
  }
  BrickPageState& s() { return *rig->state; }
  // Hands the payload straight to the handlers registered for the name, as if the server had sent
  // it. Events without data leave the payload null.
  void event(const std::string& name, const json& payload = nullptr) { s().channel().dispatch(name, payload); }
  // Copies the command names and leaves the queue as it is, so earlier commands can still stand in
  // front. That is why sentLast() looks at the back of the list.
  std::vector<std::string> sentNames() const {
    std::vector<std::string> out;
    for (const auto& c : rig->state->channel().pending()) out.push_back(c["cmd"]);
    return out;
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  // A tap's handler runs after the click's own dispatch; a loaded machine runs it late.
  void sentLast(const std::string& cmd) {
    test::iterateUntil([&] { return !sentNames().empty() && sentNames().back() == cmd; }, 5s);
    ui.settle();
  }
  // BEGIN (or BEGIN_EXERCISE), the first pack and the intro: the first brick is at its spawn.
  void startPlaying(bool battle) {
    // A battle needs its opponent in the room before BEGIN, while a practice starts alone. The
    // pack comes last, and the loop then steps the game by a sixtieth of a second until the intro
    // ends, so the options exist when this returns.
    if (battle) event("enterRoom", json::array({"op", "砖友"}));
    event("sysCmd", battle ? "BEGIN" : "BEGIN_EXERCISE");
    event("wordPack", brickScreenPack(0, 20));
    while (s().introActive) rig->frameOnce(1.0 / 60);
    ui.settle();
  }
  std::size_t correctIndex() const {
    for (std::size_t i = 0; i < rig->state->options.size(); ++i)
      if (rig->state->options[i].isCorrect) return i;
    // 99 means that no option is marked correct. It lies well outside the three indexes a brick
    // uses, so it cannot be taken for a real card.
    return 99;
  }
  bool hasClass(const std::string& name, const std::string& cls) { return screen.named(name).get_style_context()->has_class(cls); }

  // The window is declared before the driver that is built on it, and so also outlives it. The
  // driver does nothing after a click, so each test waits for the effect it needs.
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window, {.afterClick = test::AfterClick::nothing}};
  std::shared_ptr<test::BrickToasts> toasts = std::make_shared<test::BrickToasts>();
  std::shared_ptr<BrickScreenHooks> hooks = std::make_shared<BrickScreenHooks>();
  std::unique_ptr<test::BrickRig> rig;
  // Not owned here: the page is a managed widget and belongs to the container it is packed into.
  // It stays null until show(), which TearDown checks for a test that never got that far.
  BrickPage* page = nullptr;
  int closes = 0;
};

TEST_F(BrickScreen, MatchingCardThenAPracticeWithItsBadge) {
  show();
  ui.snapshot("brick-matching.png");
  EXPECT_EQ(label("e2e_brick_card_title"), "正在为你匹配对手…");
  EXPECT_EQ(label("e2e_brick_card_text"), "配对成功会自动开始；等不及可以先独自练习，练习不计分、也不消耗魔法嘟嘟");
  EXPECT_EQ(label("e2e_brick_title"), "消砖块 · 砖块大厅");
  EXPECT_EQ(ui.find("e2e_brick_practice_badge"), nullptr);

  // The practice request alone changes the screen. No pack or BEGIN_EXERCISE has arrived yet, but
  // the matching card is already gone and the badge is shown.
  screen.click("e2e_brick_practice");
  sentLast("START_EXERCISE");
  EXPECT_EQ(ui.find("e2e_brick_matching"), nullptr) << "nothing over the field while a lone learner waits";
  EXPECT_NE(ui.find("e2e_brick_practice_badge"), nullptr);

  screen.click("e2e_brick_back");
  // The close callback from show() only counts, so the page stays in the window and TearDown can
  // still discard it.
  ASSERT_TRUE(screen.settleWhen([&] { return closes == 1; }, 5s));
}

TEST_F(BrickScreen, PrivateRoomBeforeAndAfterTheNumberArrives) {
  // The room exists on screen before its number does. Until roomId arrives, the number is a row of
  // dots, the copy button is insensitive and the title carries no room part.
  show({{"gameMode", "brick"}, {"mode", "createPrivate"}});
  ui.snapshot("brick-private-room-waiting.png");
  EXPECT_EQ(label("e2e_brick_card_title"), "房间已开好，等好友进来");
  EXPECT_EQ(label("e2e_brick_room_number"), "····");
  EXPECT_FALSE(screen.named("e2e_brick_copy_room").get_sensitive());
  EXPECT_EQ(label("e2e_brick_title"), "消砖块 · 砖块大厅");

  event("roomId", 4821);
  ui.settle();
  ui.snapshot("brick-private-room-open.png");
  EXPECT_EQ(label("e2e_brick_room_number"), "4821");
  EXPECT_EQ(label("e2e_brick_title"), "消砖块 · 砖块大厅 · 房号4821");
  screen.click("e2e_brick_copy_room");
  // The wait is on the page's own record of the copied text. The GTK clipboard is read separately
  // afterwards, so the test covers both the path through the hook and the text another program
  // would paste.
  ASSERT_TRUE(screen.settleWhen([&] { return !page->copiedText().empty(); }, 5s));
  EXPECT_EQ(page->copiedText(), "4821");
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "4821");
  ASSERT_FALSE(toasts->texts.empty());
  EXPECT_EQ(toasts->texts.back(), "房号已复制，发给好友吧");

  screen.click("e2e_brick_private_practice");
  sentLast("START_EXERCISE");
  EXPECT_EQ(ui.find("e2e_brick_private_room"), nullptr);
}

TEST_F(BrickScreen, ReadinessCardThroughItsFourCombinations) {
  show();
  // One row is an action and the whole card expected after it. startButton says whether the button
  // exists at all, not whether it is sensitive.
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* title;
    const char* text;
    const char* me;
    const char* opponent;
    bool startButton;
  };
  // The steps build on one another and must keep their order: each starts from the room the
  // previous one left. The pairs of learner and opponent readiness run no/no, no/yes, no/no,
  // yes/no, yes/yes.
  const std::vector<Step> steps = {
      {"the opponent comes in", [&] { event("enterRoom", json::array({"op", "砖友"})); }, "对手已进入房间",
       "你们各点一次「开始对战」就能开赛", "我未开始", "对手未开始", true},
      {"the opponent starts", [&] { event("userStarted", "op"); }, "对手已准备就绪", "点「开始对战」，双方都准备好即刻开赛",
       "我未开始", "对手已就绪", true},
      {"the opponent leaves and another comes",
       [&] {
         // The opponent who leaves here was already ready. The newcomer must show as not started,
         // which proves that readiness does not pass from one opponent to the next.
         event("leaveRoom", json::array({"op"}));
         event("enterRoom", json::array({"op2", "新砖友"}));
       },
       "对手已进入房间", "你们各点一次「开始对战」就能开赛", "我未开始", "对手未开始", true},
      {"the learner taps 开始对战",
       [&] {
         screen.click("e2e_brick_start_battle");
         sentLast("START_GAME");
       },
       "已就绪，等待对手开始…", "对手也点开始后立刻开赛（等不到可以直接回大厅重新匹配）", "我已就绪", "对手未开始", false},
      {"the opponent starts too", [&] { event("userStarted", "op2"); }, "双方已就绪，正在开赛…", "稍等，第一块砖马上落下",
       "我已就绪", "对手已就绪", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    ui.settle();
    ASSERT_NE(ui.find("e2e_brick_readiness"), nullptr);
    EXPECT_EQ(label("e2e_brick_card_title"), step.title);
    EXPECT_EQ(label("e2e_brick_card_text"), step.text);
    EXPECT_EQ(label("e2e_brick_chip_me"), step.me);
    EXPECT_EQ(label("e2e_brick_chip_opponent"), step.opponent);
    // The button depends on the learner alone: it is there in the first three steps, whatever the
    // opponent has done, and gone once the learner has tapped it.
    EXPECT_EQ(ui.find("e2e_brick_start_battle") != nullptr, step.startButton);
    EXPECT_EQ(ui.find("e2e_brick_matching"), nullptr);
  }
  ui.snapshot("brick-readiness.png");
}

TEST_F(BrickScreen, IntroThenOptionsPropsAndAWrongPickThatRevealsNothing) {
  show();
  event("enterRoom", json::array({"op", "砖友"}));
  event("sysCmd", "BEGIN");
  event("wordPack", brickScreenPack(0, 20));
  // Half a second is short enough to stay inside the intro, and the assertion below confirms it.
  // The checks that follow need a game that has begun but has no options yet.
  rig->run(0.5);
  ui.settle();
  ASSERT_TRUE(s().introActive);
  EXPECT_EQ(ui.find("e2e_brick_readiness"), nullptr) << "no card during a game";
  EXPECT_EQ(label("e2e_brick_hint"), "看准上方单词，在方块触底前选出正确释义：");
  EXPECT_EQ(ui.find("e2e_brick_option_0"), nullptr) << "no options during the intro";
  EXPECT_NE(ui.find("e2e_brick_heal"), nullptr);
  EXPECT_NE(ui.find("e2e_brick_attack"), nullptr);

  while (s().introActive) rig->frameOnce(1.0 / 60);
  ui.settle();
  ASSERT_EQ(s().options.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(label("e2e_brick_option_text_" + std::to_string(i)), s().options[i].text);
  EXPECT_FALSE(screen.named("e2e_brick_attack").get_sensitive()) << "no attack props";
  EXPECT_FALSE(screen.named("e2e_brick_heal").get_sensitive());
  EXPECT_EQ(label("e2e_brick_attack_count"), "0");
  auto& answerPanel = screen.named("e2e_brick_answer_panel");
  int px, py;
  answerPanel.translate_coordinates(*page, 0, 0, px, py);
  // The panel's top is measured in the page's coordinates and must sit 8 px below the ground line
  // of the layout. This ties the widgets to the painted field, so moving one without the other
  // fails here.
  EXPECT_EQ(py, static_cast<int>(s().layout().groundY + 8));
  ui.snapshot("brick-play.png");

  // A tap on the field says the word again.
  test::clickOn(ui.window, page->scene(), 200, 150);
  ASSERT_TRUE(screen.settleWhen([&] { return !rig->spoken.empty() && rig->spoken.back() == s().currentWord->spell; }, 5s));

  const std::size_t right = correctIndex();
  // Stepping on by one and wrapping at three always lands on a wrong card: a right index of 2
  // gives 0.
  const std::size_t wrong = (right + 1) % 3;
  screen.click("e2e_brick_option_" + std::to_string(wrong));
  ASSERT_TRUE(screen.settleWhen([&] { return s().options[wrong].pickedWrong; }, 5s));
  EXPECT_TRUE(hasClass("e2e_brick_option_" + std::to_string(wrong), "bk-option-wrong"));
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(hasClass("e2e_brick_option_" + std::to_string(i), "bk-option-right")) << "a wrong pick reveals nothing";
  }
  ui.snapshot("brick-wrong-pick.png");

  // The payload [0, 2] leaves two attack props, which makes the button sensitive. Using one takes
  // the count from 2 to 1 and the opponent's points down to 9.
  event("giveProps", json::array({0, 2}));
  rig->run(0.1);
  ui.settle();
  EXPECT_TRUE(screen.named("e2e_brick_attack").get_sensitive());
  EXPECT_EQ(label("e2e_brick_attack_count"), "2");
  screen.click("e2e_brick_attack");
  sentLast("USE_PROPS");
  EXPECT_EQ(label("e2e_brick_attack_count"), "1");
  EXPECT_EQ(s().opponentHp, 9);

  // In a battle both boxes name the words while a brick falls.
  const BrickScene scene = BrickScene::of(s());
  EXPECT_TRUE(scene.battle);
  EXPECT_EQ(scene.opponentName, "砖友");
  // The rail shows the points lost: with 9 left of 10, one cell is stacked.
  EXPECT_EQ(scene.opponentStack, 1);
  // The number shown counts from one, while wordIndex counts from zero, so the first word at index
  // 0 is number 1.
  EXPECT_EQ(scene.myWordNumber, s().wordIndex + 1);
}

TEST_F(BrickScreen, ARightPickTurnsItsCardGreen) {
  show();
  startPlaying(false);
  // The scene is read before the pick, while the brick is still falling. With no opponent in the
  // room, the name on the other rail becomes the practice label and battle is false.
  const BrickScene practice = BrickScene::of(s());
  EXPECT_EQ(practice.opponentName, "练习") << "a lone practice's rail";
  EXPECT_FALSE(practice.battle);
  EXPECT_TRUE(practice.brickFalling);
  EXPECT_EQ(practice.myWord, s().currentWord->spell);
  const std::size_t right = correctIndex();
  screen.click("e2e_brick_option_" + std::to_string(right));
  ASSERT_TRUE(screen.settleWhen([&] { return s().options[right].revealedCorrect; }, 5s));
  EXPECT_TRUE(hasClass("e2e_brick_option_" + std::to_string(right), "bk-option-right"));
}

TEST_F(BrickScreen, ResultDialogOfPracticeWinAndLossAndItsTwoWaysOn) {
  // loser is the user id the server would send. "me" is the id the rig was given, so it means the
  // learner lost; "op" is the opponent that startPlaying() brings in, so it means a win.
  struct Case {
    const char* what;
    bool battle;
    const char* loser;
    const char* title;
    const char* text;
    const char* againSends;
  };
  const Case cases[] = {
      {"practice", false, "me", "练习结束", "错词方块堆满了防线，这一局练习到此为止，随时可以再来。", "START_EXERCISE"},
      {"win", true, "op", "🏆 消砖大捷！", "恭喜你成功击垮对方防线，赢得本局胜利！", "START_GAME"},
      {"loss", true, "me", "💥 防线失守", "错词方块堆满了防线，本局告负，再接再厉！", "START_GAME"},
  };
  show();
  // All three rounds run on one page, so each tap on the again button must also leave a state from
  // which the next startPlaying() can begin. Practice asks for START_EXERCISE again, a battle for
  // START_GAME.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startPlaying(c.battle);
    event("loser", c.loser);
    ui.settle();
    ASSERT_NE(ui.find("e2e_brick_result"), nullptr);
    ui.snapshot(std::string("brick-result-") + c.what + ".png");
    EXPECT_EQ(label("e2e_brick_result_title"), c.title);
    EXPECT_EQ(label("e2e_brick_result_text"), c.text);
    const BrickScene behind = BrickScene::of(s());
    // No brick has landed in this round, so the ten rows come from the loser event itself, which
    // fills the losing side's stack.
    if (std::string(c.loser) == "me") EXPECT_EQ(behind.rows, 10) << "the field shows the full stack";
    else EXPECT_EQ(behind.opponentStack, 10) << "the opponent's rail all red";

    // A tap outside the dialog leaves it open.
    test::clickOn(ui.window, screen.named("e2e_brick_result_scrim"), 30, 38);
    ui.settle();
    EXPECT_NE(ui.find("e2e_brick_result"), nullptr);
    EXPECT_EQ(closes, 0) << "the back arrow lies under the scrim";

    screen.click("e2e_brick_result_again");
    sentLast(c.againSends);
    EXPECT_EQ(ui.find("e2e_brick_result"), nullptr);
  }
  // The loop ended by leaving the dialog through the again button, so a fresh round is needed to
  // reach the leave button. It must both close the screen and remove the dialog.
  startPlaying(false);
  event("loser", "me");
  ui.settle();
  screen.click("e2e_brick_result_leave");
  ASSERT_TRUE(screen.settleWhen([&] { return closes == 1; }, 5s));
  EXPECT_EQ(ui.find("e2e_brick_result"), nullptr);
}

}  // namespace
}  // namespace vokra

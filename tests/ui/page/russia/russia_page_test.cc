// The undersea duel screen over an offline duel state: the test plays the server by handing events to
// the state's handlers, drives the screen with real clicks and keys, reads the commands waiting in the
// channel's queue, and saves a picture of each screen state under build/tests/.
#include "app/page/russia/russia_page.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/page/russia/russia_page_paint.h"
#include "app/page/russia/russia_result_panel.h"
#include "app/services/progression/currency_ledger.h"
#include "app/widget/game/game_scene_area.h"
#include "tests/integration/state/russia/russia_test_rig.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Builds the wordPack payload, [start, entries], with n words numbered from start. For (0, 1) the
// entry is {"spell": "word0", "meaningStr": "n. 海洋0"}, then ["错"], null and ["wrong0", "other0"].
// The inner braces of string-led pairs become a JSON object, while the single braced string
// becomes an array.
json duelScreenPack(int start, int n) {
  json entries = json::array();
  for (int i = start; i < start + n; ++i) {
    const std::string p = std::to_string(i);
    entries.push_back(json::array({{{"spell", "word" + p}, {"meaningStr", "n. 海洋" + p}}, {"错"}, nullptr,
                                   json::array({"wrong" + p, "other" + p})}));
  }
  return json::array({start, entries});
}

// The rig owns the duel state and the page works on a reference to it, so the page must go before
// the rig. Holding the rig by pointer lets TearDown fix that order instead of leaving it to member
// destruction.
class RussiaScreen : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    ToastUtil::install(toasts);
    const DateTime t = DateTime::fromMillisecondsSinceEpoch(1714523400000);
    // show() reads this row back and dereferences the result, so it must be inserted before a test
    // shows the screen. Its id is also the one given to the rig, which makes "me" the local player
    // in events.
    db->users().insert(User{.id = "me", .userName = "me", .nickName = "鲸鱼", .gameScore = 100,
                            .wordsPerDay = 20, .masteredWordsCount = 0, .cowDung = 10, .createTime = t, .updateTime = t});
    ui.window.resize(430, 800);
    rig = std::make_unique<test::DuelRig>("http://127.0.0.1:9", "me", false, ledger);
  }
  void TearDown() override {
    // The picture is taken while the page is still in the window. After that the page is
    // discarded, then the state it refers to, and the base class is torn down last.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    rig.reset();
    ToastUtil::install(nullptr);
    DaoFileTest::TearDown();
  }
  // Loads the room and shows the screen; the test moves the frames itself.
  RussiaPage& show(std::map<std::string, std::string> options = {}, std::shared_ptr<RussiaScreenHooks> hooks = {}) {
    GameHallVo hall;
    hall.id = "h1";
    hall.hallName = "深海大厅";
    auto user = db->users().selectFirst(R"(WHERE "id" = 'me')");
    s().loadData(GameRouteArgs{hall, std::nullopt, std::move(options)}, std::make_shared<const User>(*user));
    page = Gtk::make_managed<RussiaPage>(s(), nullptr, std::move(hooks));
    // Counts closes requested through the page's own callback. Closes requested by the state are
    // counted in rig->closes, so a test can tell which of the two routes was taken.
    page->setCloseScreen([this] { ++directCloses; });
    // Detaches the state from the frame clock. Game time then moves only by the amounts a test
    // asks for, so checks such as "still in the intro after 0.6 s" don't depend on the machine's
    // speed.
    page->scene().onTick = nullptr;
    ui.root.pack_start(*page, true, true);
    page->show();
    ui.settle();
    return *page;
  }
  RussiaPageState& s() { return *rig->state; }
  // Runs the state's handler for a server event directly. Without a payload the handler gets a
  // JSON null.
  void event(const std::string& name, const json& payload = nullptr) { s().channel().dispatch(name, payload); }
  // Lists the queued command names, oldest first. Commands from earlier steps are still in the
  // queue, so tests look at the last name or cut off the part that was there before an action.
  std::vector<std::string> sentNames() const {
    std::vector<std::string> out;
    for (const auto& c : rig->state->channel().pending()) out.push_back(c["cmd"]);
    return out;
  }
  // Collects the arguments of each queued command with this name. Writing them to text and parsing
  // them again gives plain json values that compare directly with the expected arrays.
  std::vector<json> sent(const std::string& cmd) const {
    std::vector<json> out;
    for (const auto& c : rig->state->channel().pending())
      if (c["cmd"] == cmd) out.push_back(json::parse(c["args"].dump()));
    return out;
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  // A tap's handler runs after the click's own dispatch; a loaded machine runs it late.
  void sentLast(const std::string& cmd) {
    // Gives up after five seconds without failing, so the caller still has to check the last
    // command itself.
    test::iterateUntil([&] { return !sentNames().empty() && sentNames().back() == cmd; }, 5s);
  }
  void hintShown(const std::string& text) {
    test::iterateUntil([&] { return !s().floatingTexts.empty() && s().floatingTexts.back().text == text; }, 5s);
  }
  // Advances the game by the given seconds through the rig, then lets the widgets catch up, so
  // labels and pictures match the new state.
  void frames(double seconds) {
    rig->run(seconds);
    ui.settle();
  }
  // BEGIN, the first pack and the intro: the first word's bubbles are up and the bottom bar shows.
  void startPlaying(bool practice = false) {
    // A match needs an opponent in the room before BEGIN; a practice starts with BEGIN_EXERCISE
    // and nobody entering.
    if (!practice) event("enterRoom", json::array({"op", "海豚"}));
    event("sysCmd", practice ? "BEGIN_EXERCISE" : "BEGIN");
    event("wordPack", duelScreenPack(0, 20));
    while (!s().currentWord) rig->frameOnce(1.0 / 60);
    ui.settle();
  }
  // Props earned: they fly to their buttons and count when they land.
  void earn(int mines, int starfish) {
    // The payload is the kind of prop and how many: 0 stands for missiles and 1 for starfish, the
    // same numbers USE_PROPS carries back. A count of zero raises no event.
    if (mines) event("giveProps", json::array({0, mines}));
    if (starfish) event("giveProps", json::array({1, starfish}));
    frames(1.0);
  }

  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  std::shared_ptr<test::DuelToasts> toasts = std::make_shared<test::DuelToasts>();
  CurrencyLedger ledger{[] { return MyDatabase::instance(); }};
  std::unique_ptr<test::DuelRig> rig;
  RussiaPage* page = nullptr;
  int directCloses = 0;
};

TEST_F(RussiaScreen, MatchingCardThenRobotOpponentAndStartingAPractice) {
  show();
  ui.snapshot("russia-matching.png");
  EXPECT_EQ(label("e2e_russia_waiting_title"), "正在为您匹配对手...");
  EXPECT_EQ(label("e2e_russia_waiting_line"), "若长时间未匹配，可点击下方开启单人练习");
  EXPECT_EQ(label("e2e_russia_opponent_name"), "等待对手加入...");
  EXPECT_EQ(label("e2e_russia_hall"), "深海大厅");
  // The avatar follows from the opponent's id: the outline before anybody has entered, the robot
  // for "bot_7" and a face for an ordinary id such as "u9".
  EXPECT_EQ(opponentAvatarOf(s().opponentUserId), OpponentAvatar::outline);
  EXPECT_EQ(screen.named("e2e_russia_swap").get_tooltip_text(), "换房间");

  event("enterReady");
  event("enterRoom", json::array({"bot_7", "小鲨"}));
  ui.settle();
  ui.snapshot("russia-robot-opponent.png");
  EXPECT_EQ(opponentAvatarOf(s().opponentUserId), OpponentAvatar::robot);
  EXPECT_EQ(opponentAvatarOf("u9"), OpponentAvatar::face);
  EXPECT_EQ(label("e2e_russia_waiting_title"), "对手已进入房间");
  EXPECT_EQ(label("e2e_russia_opponent_name"), "小鲨");
  screen.click("e2e_russia_start");
  sentLast("START_GAME");
  EXPECT_EQ(sentNames().back(), "START_GAME") << "an opponent in the room makes it a battle";
  ui.settle();
  EXPECT_EQ(label("e2e_russia_waiting_title"), "已就绪，等待开赛...");
  EXPECT_FALSE(screen.named("e2e_russia_start").get_sensitive());

  // Outside a game the back key leaves at once.
  test::focusWindow(ui.window);
  test::pressKey(ui.window, GDK_KEY_Escape);
  // This close comes through the state, so it shows up in the rig's counter, and no question was
  // asked on the way.
  EXPECT_EQ(rig->closes, 1);
  EXPECT_TRUE(rig->dialogs.empty());
}

TEST_F(RussiaScreen, PrivateRoomBeforeAndAfterTheNumberArrives) {
  show({{"gameMode", "russia"}, {"mode", "createPrivate"}});
  ui.snapshot("russia-private-room-waiting.png");
  // Until the server sends the number, four dots hold its place and the copy button is
  // insensitive, since there is nothing to copy yet.
  EXPECT_EQ(label("e2e_russia_room_number"), "····");
  EXPECT_EQ(label("e2e_russia_hall"), "深海大厅");
  EXPECT_FALSE(screen.named("e2e_russia_copy_room").get_sensitive());

  // The number arrives as a JSON integer and is shown as text, both on the card and after the
  // hall's name.
  event("roomId", 4821);
  ui.settle();
  ui.snapshot("russia-private-room-open.png");
  EXPECT_EQ(label("e2e_russia_room_number"), "4821");
  EXPECT_EQ(label("e2e_russia_hall"), "深海大厅 · 房号4821");
  screen.click("e2e_russia_copy_room");
  EXPECT_EQ(page->copiedText(), "4821");
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "4821");
  ASSERT_FALSE(toasts->texts.empty());
  EXPECT_EQ(toasts->texts.back(), "房号已复制，发给好友吧");

  screen.click("e2e_russia_private_practice");
  // Nobody has joined the private room, so this start asks for an exercise; with an opponent
  // present the start button sends START_GAME instead.
  sentLast("START_EXERCISE");
  EXPECT_EQ(sentNames().back(), "START_EXERCISE");
  ui.settle();
  EXPECT_NE(ui.find("e2e_russia_practice_tag"), nullptr);
  EXPECT_EQ(label("e2e_russia_waiting_title"), "已就绪，等待开赛...");
}

TEST_F(RussiaScreen, PrivateRoomBackLeavesWithoutAsking) {
  show({{"mode", "createPrivate"}});
  screen.click("e2e_russia_private_exit");
  // The private card's exit button uses the page's close callback, so directCloses goes up here.
  EXPECT_EQ(directCloses, 1);
  EXPECT_TRUE(rig->dialogs.empty());
}

TEST_F(RussiaScreen, IntroThenPlayWithBubblesARocketAndTheMissileThatEndsTheGame) {
  show();
  event("enterRoom", json::array({"op", "海豚"}));
  event("sysCmd", "BEGIN");
  event("wordPack", duelScreenPack(0, 20));
  frames(0.6);
  // Confirms that 0.6 s really stops inside the intro; otherwise the checks below would look at
  // the wrong phase.
  ASSERT_LT(s().introProgress, 1);
  ui.snapshot("russia-intro.png");
  EXPECT_NE(ui.find("e2e_russia_intro"), nullptr);
  EXPECT_EQ(ui.find("e2e_russia_bottom_bar"), nullptr) << "no bottom bar while the intro runs";
  while (!s().currentWord) rig->frameOnce(1.0 / 60);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_russia_intro"), nullptr);
  ASSERT_NE(ui.find("e2e_russia_bottom_bar"), nullptr);
  EXPECT_EQ(label("e2e_russia_target"), "n. 海洋0");

  // An empty missile button only hints.
  screen.click("e2e_russia_mine_button");
  hintShown("连对3次可得导弹!");
  EXPECT_EQ(s().floatingTexts.back().text, "连对3次可得导弹!");
  EXPECT_TRUE(sent("USE_PROPS").empty());

  earn(2, 0);
  frames(0.5);  // the bubbles rise into view
  // One health point left means a single missile decides the game, so one click must queue both
  // the prop and the end of the game.
  s().opponentHp = 1;
  // Remembers the queue length so that commands from before the click can be cut off below. The
  // wait asks for two more entries because the click queues two commands.
  const std::size_t before = s().channel().pending().size();
  screen.click("e2e_russia_mine_button");
  test::iterateUntil([&] { return s().channel().pending().size() >= before + 2; }, 5s);
  std::vector<std::string> names = sentNames();
  names.erase(names.begin(), names.begin() + before);
  EXPECT_EQ(names, (std::vector<std::string>{"USE_PROPS", "GAME_OVER"}));
  EXPECT_EQ(sent("USE_PROPS").back(), json::array({0}));
  EXPECT_EQ(sent("GAME_OVER").back(), json::array({"B"}));
  // Long enough for the missile to be drawn, short enough that it is still in flight for the
  // picture.
  frames(0.2);
  ASSERT_FALSE(s().projectiles.empty());
  EXPECT_EQ(s().projectiles.front().type, ProjectileType::mine);
  ASSERT_FALSE(s().bubbles.empty());
  ui.snapshot("russia-play-rocket.png");
}

TEST_F(RussiaScreen, HealAtNineSendsPropAndRowsAtTenOnlyTheHint) {
  show();
  startPlaying();
  screen.click("e2e_russia_starfish_button");
  hintShown("连对3次可得海星!");
  EXPECT_EQ(s().floatingTexts.back().text, "连对3次可得海星!");
  earn(0, 2);
  // One point below the full 10, so the first starfish heals to exactly the cap and the second
  // click meets a full bar.
  s().myHp = 9;
  const std::size_t before = s().channel().pending().size();
  screen.click("e2e_russia_starfish_button");
  test::iterateUntil([&] { return s().myHp == 10; }, 5s);
  std::vector<std::string> names = sentNames();
  names.erase(names.begin(), names.begin() + before);
  EXPECT_EQ(names, (std::vector<std::string>{"USE_PROPS", "REPORT_STACK_ROWS"}));
  EXPECT_EQ(sent("USE_PROPS").back(), json::array({1}));
  EXPECT_EQ(sent("REPORT_STACK_ROWS").back(), json::array({0}));
  EXPECT_EQ(s().myHp, 10);
  // The glow fades with game time, so only a short step is taken before checking that it is still
  // visible.
  frames(0.15);
  ASSERT_GT(s().healGlow, 0);
  ui.snapshot("russia-heal-glow.png");

  const std::size_t after = s().channel().pending().size();
  screen.click("e2e_russia_starfish_button");
  hintShown("生命值已满格！");
  EXPECT_EQ(s().floatingTexts.back().text, "生命值已满格！");
  // Two were earned and one was spent on the heal from 9 to 10. The click at full health leaves
  // the other one in hand.
  EXPECT_EQ(s().starfishCount, 1) << "the starfish is kept";
  EXPECT_EQ(s().channel().pending().size(), after) << "nothing sent";
}

TEST_F(RussiaScreen, DuringAGameTheBackKeyAsksFirst) {
  show();
  startPlaying();
  test::focusWindow(ui.window);
  test::pressKey(ui.window, GDK_KEY_Escape);
  ASSERT_EQ(rig->dialogs.size(), 1u);
  EXPECT_EQ(rig->dialogs[0].leaveButton, "判负离开");
  EXPECT_EQ(rig->closes, 0);
  // Answers the first question with "stay", so the game goes on and the back button must ask a
  // second time.
  rig->pendingAnswer(false);
  screen.click("e2e_russia_back");
  test::iterateUntil([&] { return rig->dialogs.size() == 2u; }, 5s);
  EXPECT_EQ(rig->dialogs.size(), 2u);
}

TEST_F(RussiaScreen, ResultAfterALossFlipsToTheOpponentAndReplays) {
  ui.window.resize(1280, 720);  // a desktop window: the panel stops at 410 wide
  show();
  startPlaying();
  s().missedWords = {"pear", "apple", "plum"};  // in the order they were missed
  // With two wins set here and the loss added by the event below, the rate is 2 / (2 + 1), shown
  // as 66.7%.
  s().myWinCount = 2;
  s().myPoints = 30;
  s().opponentPoints = 50;
  // Without a nickname the panel falls back to 对手, which is why the name on the opponent's side is
  // expected as "对手 ✓".
  s().opponentNickName = "";
  event("loser", "me");  // the loss adds one
  frames(0.1);
  ui.snapshot("russia-result-loss.png");
  EXPECT_EQ(label("e2e_russia_result_title"), "本局惜败");
  EXPECT_EQ(label("e2e_russia_result_me_hp"), "💔 0 HP");
  EXPECT_EQ(label("e2e_russia_result_op_hp"), "❤️ 残余 10 HP");
  EXPECT_EQ(label("e2e_russia_result_rank"), "66.7%");
  EXPECT_EQ(label("e2e_russia_result_rank_sub"), "(2胜 / 1负)");
  EXPECT_EQ(label("e2e_russia_result_ladder_delta"), "+0");
  EXPECT_EQ(label("e2e_russia_result_missed_text"), "已将 3 个失误词收录至生词本（pear, apple 等）");
  EXPECT_EQ(label("e2e_russia_result_combo"), "⚡ 我方最高连击 0");
  EXPECT_EQ(ui.find("e2e_russia_waiting"), nullptr) << "no waiting card under the result";

  // The first number is the local player's change, so the panel moves from "+0" to "-12"; the -3
  // is not what this label shows.
  event("scoreAdjust", json::array({-12, -3}));
  ui.settle();
  EXPECT_EQ(label("e2e_russia_result_ladder_delta"), "-12") << "settlement updates the open panel";

  // Either side's tile and either segment of the card's toggle shows that side.
  const struct {
    const char* control;
    int side;
  } flips[] = {{"e2e_russia_result_tile_op", 1}, {"e2e_russia_result_seg_me", 0}, {"e2e_russia_result_seg_op", 1},
               {"e2e_russia_result_tile_me", 0}};
  for (const auto& f : flips) {
    SCOPED_TRACE(f.control);
    screen.click(f.control);
    // Waits for both the state and the redrawn panel. The chained comparison reads as (hint
    // missing) == (side is 0): on side 1 the hint must be there, on side 0 it must be gone.
    test::iterateUntil([&] { return s().resultSide == f.side && ui.find("e2e_russia_result_back_hint") == nullptr == !f.side; },
                       5s);
    EXPECT_EQ(s().resultSide, f.side);
    if (f.side == 1) {
      if (std::string(f.control) == "e2e_russia_result_tile_op") ui.snapshot("russia-result-opponent-side.png");
      EXPECT_EQ(label("e2e_russia_result_card_title"), "【对手】结算数据");
      EXPECT_EQ(label("e2e_russia_result_rank"), "100.0%");
      EXPECT_EQ(label("e2e_russia_result_op_name"), "对手 ✓");
      EXPECT_NE(ui.find("e2e_russia_result_back_hint"), nullptr);
      EXPECT_EQ(ui.find("e2e_russia_result_missed"), nullptr) << "only the back hint on the opponent's side";
    } else {
      EXPECT_EQ(label("e2e_russia_result_card_title"), "【我方】结算数据");
      EXPECT_EQ(label("e2e_russia_result_rank"), "66.7%");
      EXPECT_NE(ui.find("e2e_russia_result_missed"), nullptr);
    }
  }

  screen.click("e2e_russia_result_replay");
  sentLast("START_GAME");
  ui.settle();
  EXPECT_FALSE(s().showResult);
  EXPECT_EQ(sentNames().back(), "START_GAME");
  EXPECT_EQ(label("e2e_russia_waiting_title"), "已就绪，等待开赛...");
}

// The leave confirmation's badge: a trophy in red for a match, a school cap in green for a practice.
TEST_F(RussiaScreen, TheLeaveDialogsBadgeIsDrawnInTheColourOfWhatIsAtStake) {
  const struct {
    bool practice;
    const char* leave;
    unsigned ink;
    double inkY;  // a point inside the icon, as a share of the badge's height
  } cases[] = {{false, "判负离开", 0xF87171, 0.38}, {true, "结束练习", 0x34D399, 0.44}};
  // The test keeps this object and the page fills in confirmLeave. That way the page's real dialog
  // can be opened although the rig records the state's questions instead of showing them.
  auto hooks = std::make_shared<RussiaScreenHooks>();
  show({}, hooks);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leave);
    startPlaying(c.practice);
    test::focusWindow(ui.window);
    test::pressKey(ui.window, GDK_KEY_Escape);
    ASSERT_FALSE(rig->dialogs.empty());
    ASSERT_TRUE(hooks->confirmLeave);
    // The page's dialog answers the state's question.
    bool answered = false, left = true;
    // Wraps the state's pending answer so the test sees the choice and the state still receives
    // it. "left" starts as true, so the later check proves that "stay" was reported. The callback
    // refers to locals of this pass, hence the wait for the answer before the pass ends.
    hooks->confirmLeave(rig->dialogs.back(), [&, answer = std::move(rig->pendingAnswer)](bool leave) {
      answered = true;
      left = leave;
      answer(leave);
    });
    ui.settle();
    EXPECT_EQ(dynamic_cast<Gtk::Button&>(screen.named("e2e_russia_leave_go")).get_label(), c.leave);
    Gtk::Widget& badge = screen.named("e2e_russia_leave_badge");
    const int w = badge.get_allocated_width(), h = badge.get_allocated_height();
    // Samples the middle column at the case's share of the height, cut to a whole pixel: a badge
    // 64 high would be read at y = 24 for 0.38.
    EXPECT_EQ(test::pixelAt(badge, w / 2, static_cast<int>(h * c.inkY)), c.ink);
    ui.snapshot(std::string("russia-leave-") + (c.practice ? "practice" : "match") + ".png");
    screen.click("e2e_russia_leave_stay");
    test::iterateUntil([&] { return answered; }, 5s);
    EXPECT_FALSE(left);
    EXPECT_EQ(ui.find("e2e_russia_leave_dialog"), nullptr);
  }
}

TEST_F(RussiaScreen, TheFrameClockDrivesTheStep) {
  show();
  // Puts back the kind of handler that show() removed, so here real frames move the scene clock
  // and the test only waits for it to pass 0.05 s.
  page->scene().onTick = [this](double t) { s().onTick(t); };
  const double before = s().sceneClock;
  test::iterateUntil([&] { return s().sceneClock > before + 0.05; }, 10s);
  EXPECT_GT(page->scene().frames(), 1);
}

// The rate is wins over games played, rounded to one decimal, with 0.0% when none were played.
// Zero change carries a plus sign. The missed line gives the full count but names at most the
// first two words in the order given, adding 等 when there are more; an empty list gives an empty
// line.
TEST(RussiaResultTexts, WinRateDeltaAndMissedWords) {
  EXPECT_EQ(resultWinRate(2, 1), "66.7%");
  EXPECT_EQ(resultWinRate(0, 0), "0.0%");
  EXPECT_EQ(resultWinRate(1, 2), "33.3%");
  EXPECT_EQ(resultDeltaText(0), "+0");
  EXPECT_EQ(resultDeltaText(-4), "-4");
  EXPECT_EQ(resultMissedWordsLine({}), "");
  EXPECT_EQ(resultMissedWordsLine({"apple"}), "已将 1 个失误词收录至生词本（apple）");
  EXPECT_EQ(resultMissedWordsLine({"apple", "pear"}), "已将 2 个失误词收录至生词本（apple, pear）");
  EXPECT_EQ(resultMissedWordsLine({"pear", "apple", "plum"}), "已将 3 个失误词收录至生词本（pear, apple 等）");
}

}  // namespace
}  // namespace vokra

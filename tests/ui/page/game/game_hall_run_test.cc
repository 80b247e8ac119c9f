// From the hall into a battle, end to end in one process: the real router with the hall's, the duel's
// and the falling-brick game's screens as the app registers them, the hall data from the fake app
// server over the real REST client, and the game screens on a socket client aimed at the game peer,
// which seats its robot beside a lone player. Real clicks drive it; a picture of each step is saved
// under build/tests/.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/brick/brick_page.h"
#include "app/page/game/game_page.h"
#include "app/page/russia/russia_page.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/startup/audio_wiring.h"
#include "app/widget/router/router_view.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/game_peer.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

json hallJson(const std::string& id, const std::string& name) {
  return {{"id", id},          {"gameType", "PK"},   {"hallName", name}, {"dictGroup", {{"id", "g"}, {"name", "四级"}}},
          {"basePoint", 10}, {"displayOrder", 1}, {"userCount", 0}};
}

const json kHallData = {
    {"hallGroups",
     {{{"id", "g1"}, {"gameType", "PK"}, {"groupName", "四级专区"}, {"displayOrder", 1},
       {"gameHalls", {hallJson("h-cet4", "四级闯关"), hallJson("h-cet4b", "四级冲刺")}}, {"userCount", 0}}}},
    {"halls", json::array()},
    {"topUserGames", json::array()}};

class GameHallRun : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    const DateTime t = DateTime::fromMillisecondsSinceEpoch(1714523400000);
    User me{.id = "u1", .userName = "u1", .nickName = "鲸鱼", .gameScore = 100, .wordsPerDay = 20,
            .masteredWordsCount = 0, .createTime = t, .updateTime = t};
    me.cowDung = 10;
    db->users().insert(me);
    Global::currentUserId = "u1";
    Global::loggedInUser = std::make_shared<User>(me);
    server.on("GET", "/getGameHallData.do", test::FakeReply::json(kHallData));
    installAudioWiring();  // the games' sounds as the app wires them (no player plugin here: only logged)
    ui.window.resize(430, 860);
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (view) ui.discard(*view);
    view.reset();  // the screens give their socket references back before the client goes
    client.reset();
    router.reset();
    PageNavigator::install(nullptr);
    Global::loggedInUser.reset();
    Global::currentUserId.reset();
    DaoFileTest::TearDown();
  }
  // The hall as the app shows it, with the socket client aimed at `peer`.
  void openHall(test::GamePeer& peer) {
    env = std::make_shared<test::FakeSocketEnvironment>(peer.url());
    env->login("u1");
    client = std::make_unique<SocketIoClient>(env);
    router = std::make_unique<AppRouter>();
    PageNavigator::install(std::make_shared<RouterPageNavigator>(*router));
    registerGamePage(*router);
    registerRussiaPage(*router, *client, &Global::getLoggedInUser);
    registerBrickPage(*router, *client, &Global::getLoggedInUser);
    view = std::make_unique<RouterView>(*router);
    ui.root.pack_start(*view, true, true);
    view->show();
    router->go("/game");
    shows("e2e_game_match_h-cet4");
  }
  void shows(const std::string& name) {
    test::iterateUntil([&] { return ui.find(name) != nullptr; }, 20s);
    ui.settle();
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  template <class Page>
  Page& top() {
    auto* page = dynamic_cast<Page*>(view->topPage());
    if (!page) throw std::runtime_error("another page is on top");
    return *page;
  }
  // The hall row's "匹配" into `route`, where the robot sits down beside the learner.
  void matchInto(const std::string& route) {
    screen.click("e2e_game_match_h-cet4");
    test::iterateUntil([&] { return router->currentLocation() == route; }, 10s);
    ui.settle();
  }

  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window, {.afterClick = test::AfterClick::nothing}};
  test::FakeAppServer server;
  test::FakeServerSession session{server};
  std::shared_ptr<test::FakeSocketEnvironment> env;
  std::unique_ptr<SocketIoClient> client;
  std::unique_ptr<AppRouter> router;
  std::unique_ptr<RouterView> view;
};

TEST_F(GameHallRun, MatchOpensTheDuelWhereTheRobotJoinsAndTheBattleRisesThroughItsIntroToBubbles) {
  VOKRA_REQUIRE_SOCKET_PEER();
  test::GamePeer peer({{"PEER_ROBOT", "1"}});
  openHall(peer);
  ui.snapshot("game-hall-run-hall.png");
  EXPECT_EQ(server.requestsTo("/getGameHallData.do").size(), 1u);

  matchInto("/russia");
  test::iterateUntil([&] { return label("e2e_russia_waiting_title") == "对手已进入房间"; }, 20s);
  ui.settle();
  ui.snapshot("game-hall-run-duel-robot.png");
  EXPECT_THAT(label("e2e_russia_hall"), testing::StartsWith("四级闯关 · 房号")) << "the row's hall, then the room";
  EXPECT_EQ(label("e2e_russia_opponent_name"), "nick_bot_1");
  const auto commands = peer.commands("u1");
  const auto entered = std::find_if(commands.begin(), commands.end(), [](const json& c) { return c["cmd"] == "ENTER_GAME_HALL"; });
  ASSERT_NE(entered, commands.end());
  EXPECT_EQ((*entered)["args"][0], "h-cet4") << "the room is sought in the row's hall";

  screen.click("e2e_russia_start");
  auto& duel = top<RussiaPage>().state();
  bool introSeen = false;
  test::iterateUntil([&] {
    introSeen = introSeen || (duel.isPlaying && duel.introProgress < 1);
    return duel.isPlaying && duel.currentWord && !duel.bubbles.empty();
  }, 30s);
  EXPECT_TRUE(introSeen) << "the battle opens with its intro";
  const double startY = duel.bubbles.front().y;
  test::iterateUntil([&] { return !duel.bubbles.empty() && duel.bubbles.front().y < startY - 10; }, 10s);
  ui.snapshot("game-hall-run-duel-bubbles.png");
  const auto sent = peer.commandNames("u1");
  EXPECT_NE(std::find(sent.begin(), sent.end(), "START_GAME"), sent.end());
}

TEST_F(GameHallRun, MatchOnTheBrickTabOpensTheBrickGameWhereTheRobotJoinsAndBricksFall) {
  VOKRA_REQUIRE_SOCKET_PEER();
  test::GamePeer peer({{"PEER_ROBOT", "1"}});
  openHall(peer);
  screen.click("e2e_game_tab_brick");
  test::iterateUntil([&] { return ui.find("e2e_game_showcase_title") && label("e2e_game_showcase_title") == "消砖块 · 1v1 下落消除"; }, 10s);

  matchInto("/brick");
  test::iterateUntil([&] { return label("e2e_brick_card_title") == "对手已进入房间"; }, 20s);
  ui.settle();
  ui.snapshot("game-hall-run-brick-robot.png");
  EXPECT_THAT(label("e2e_brick_title"), testing::StartsWith("消砖块 · 四级闯关 · 房号"));

  screen.click("e2e_brick_start_battle");
  auto& brick = top<BrickPage>().state();
  bool introSeen = false;
  test::iterateUntil([&] {
    introSeen = introSeen || brick.introActive;
    return brick.isPlaying && !brick.introActive && !brick.bricks.empty();
  }, 30s);
  EXPECT_TRUE(introSeen) << "the battle opens with its intro";
  const double startY = brick.bricks.front().y;
  test::iterateUntil([&] { return !brick.bricks.empty() && brick.bricks.front().y > startY + 5; }, 10s);
  ui.snapshot("game-hall-run-brick-falling.png");
}

}  // namespace
}  // namespace vokra

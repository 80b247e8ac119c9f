// Two game states against the game peer play one battle to its end.
#include <gtest/gtest.h>

#include "tests/integration/state/brick/brick_test_rig.h"
#include "tests/support/game_peer.h"

using namespace vokra;
using namespace std::chrono_literals;
using json = nlohmann::json;
using test::BrickRig;

namespace {

// Waits for a condition while running the loop and turns a timeout into false, so that the
// caller's assertion can report it. The battle below connects two rigs to one peer, lets one
// answer correctly and the other do nothing, and steps both games from inside such a wait. When
// both have a result, the test compares their final states with the commands the peer recorded.
bool brickWaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
  try {
    test::iterateUntil(done, bound);
    return true;
  } catch (const engine::LoopTimeout&) {
    return false;
  }
}

TEST(BrickBattle, OneAnswersRightTheOtherLetsBricksLandAndTheTenthRowEndsBothGames) {
  VOKRA_REQUIRE_SOCKET_PEER();
  auto toasts = std::make_shared<test::BrickToasts>();
  ToastUtil::install(toasts);
  // Declared before both rigs, so it is destroyed after them, even when an assertion leaves the
  // test early.
  test::GamePeer peer;
  auto winner = std::make_unique<BrickRig>(peer.url(), "ua", true);
  auto loser = std::make_unique<BrickRig>(peer.url(), "ub", true);
  GameHallVo hall;
  hall.id = "h1";
  winner->state->loadRoute(GameRouteArgs{hall, std::nullopt, {}}, "ua");
  loser->state->loadRoute(GameRouteArgs{hall, std::nullopt, {}}, "ub");
  // Both sides must know their opponent before either starts the battle.
  ASSERT_TRUE(brickWaitFor([&] { return !winner->state->opponentUserId.empty() && !loser->state->opponentUserId.empty(); }));
  EXPECT_EQ(winner->state->opponentUserId, "ub");
  EXPECT_EQ(loser->state->opponentNickName, "nick_ua");
  EXPECT_TRUE(winner->state->showsReadinessOverlay());

  winner->state->startBattle();
  loser->state->startBattle();
  ASSERT_TRUE(brickWaitFor([&] { return winner->state->isPlaying && loser->state->isPlaying; }));
  EXPECT_FALSE(winner->state->isExercise);

  int rightAnswers = 0;
  auto& w = *winner->state;
  // The condition also drives the game: each check advances both rigs by one frame of 0.08, so the
  // battle moves only as often as the loop evaluates it.
  const bool ended = brickWaitFor([&] {
    for (BrickRig* r : {winner.get(), loser.get()}) r->frameOnce(0.08);
    // Taps only while the front brick is neither exploding nor marked wrong, so a word that was
    // just answered is not answered again during its animation.
    if (!w.bricks.empty() && !w.bricks.front().exploding && !w.bricks.front().wrongPicked) {
      for (std::size_t i = 0; i < w.options.size(); ++i)
        if (w.options[i].isCorrect) {
          w.onOptionTapped(i);
          ++rightAnswers;
        }
    }
    // The loser never taps, so its bricks pile up until the tenth row ends the game. Both results
    // are awaited because the winner learns of the end through the peer.
    return !winner->results.empty() && !loser->results.empty();
  }, 60s);
  ASSERT_TRUE(ended) << "winner rows " << w.stackRows.size() << ", loser rows " << loser->state->stackRows.size();

  ASSERT_EQ(winner->results.size(), 1u);
  ASSERT_EQ(loser->results.size(), 1u);
  EXPECT_TRUE(winner->results[0].won);
  EXPECT_FALSE(loser->results[0].won);
  EXPECT_FALSE(winner->results[0].practice);
  EXPECT_EQ(w.opponentHp, 0);
  EXPECT_TRUE(w.stackRows.empty());
  EXPECT_EQ(loser->state->stackRows.size(), 10u);
  EXPECT_GT(rightAnswers, 5);

  // The commands are read only after the peer has sent the outcome to both players, since a local
  // result can come before the peer's part is done.
  ASSERT_TRUE(brickWaitFor([&] { return peer.sentTo("ua", "loser").size() == 1 && peer.sentTo("ub", "loser").size() == 1; }));
  const auto loserCmds = peer.commands("ub");
  std::vector<json> rows;
  for (const auto& c : loserCmds)
    if (c["cmd"] == "REPORT_STACK_ROWS") rows.push_back(c["args"][0]);
  // Each new row is reported once and in order, with no number skipped or repeated.
  EXPECT_EQ(rows, std::vector<json>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(std::count_if(loserCmds.begin(), loserCmds.end(), [](const json& c) { return c["cmd"] == "GAME_OVER"; }), 1);
  // Checks the value of whatever pacing commands there are, and does not require that one was
  // sent.
  for (const auto& c : loserCmds)
    if (c["cmd"] == "GAME_PACING") EXPECT_EQ(c["args"][0], 7200);
  const auto winnerNames = peer.commandNames("ua");
  EXPECT_EQ(std::count(winnerNames.begin(), winnerNames.end(), "GAME_OVER"), 0);
  int answers = 0;
  for (const auto& c : peer.commands("ua"))
    if (c["cmd"] == "ANSWER") {
      // The counter is compared before it is raised, so the first answer must carry 0 and the next
      // 1, and it ends as the number of answers.
      EXPECT_EQ(c["args"][0], answers++) << "one answer per word, in order";
      EXPECT_EQ(c["args"][1], "true");
    }
  // With 12 taps, for example, 11 reported answers are enough.
  EXPECT_GE(answers, rightAnswers - 1) << "only a pick in its last 220 ms may stay unreported";

  // Let the last sounds settle, then both leave: LEAVE_HALL goes out before the reference is returned.
  for (int i = 0; i < 5; ++i)
    for (BrickRig* r : {winner.get(), loser.get()}) r->frameOnce(0.05);
  // The extra frames after the end must not report a second result.
  EXPECT_EQ(winner->results.size(), 1u);
  // Destroying the rig is what makes the player leave the hall, so the peer's record is checked
  // before the other rig goes.
  winner.reset();
  ASSERT_TRUE(brickWaitFor([&] {
    const auto names = peer.commandNames("ua");
    return !names.empty() && names.back() == "LEAVE_HALL";
  }));
  loser.reset();
  // The toast receiver is installed globally, so it is removed once both rigs are gone.
  ToastUtil::install(nullptr);
}

}  // namespace

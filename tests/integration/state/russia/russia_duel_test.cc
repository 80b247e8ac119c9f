// Undersea duel states against the game peer: one match played to its end with the settlement on a
// real database file, and an answer given while the connection is cut.
#include <gtest/gtest.h>

#include "app/db/tables/progression.h"
#include "app/db/tables/users.h"
#include "app/services/progression/currency_ledger.h"
#include "tests/integration/state/russia/russia_test_rig.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/game_peer.h"

using namespace vokra;
using namespace std::chrono_literals;
using json = nlohmann::json;
using test::DuelRig;

namespace {

// Plays duels between page states that talk to a game peer over sockets, with the test turning
// both the loop and the frames. join() gives a user a rig and loads the stored row; the match then
// advances through calls to duelPeerWait, whose condition may also run frames and tap bubbles,
// because messages and game time have to move together. A timeout comes back as false, so a caller
// can assert with its own message. Both players share one ledger and one database, where the
// settlement is checked.
bool duelPeerWait(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
  try {
    test::iterateUntil(done, bound);
    return true;
  } catch (const engine::LoopTimeout&) {
    return false;
  }
}

class RussiaDuel : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    ToastUtil::install(toasts);
    const DateTime t = DateTime::fromMillisecondsSinceEpoch(1714523400000);
    // Both start from 100 points and 50 cow dung, the base for the 110/55 and 90/45 expected after
    // the match.
    for (const char* id : {"u1", "u2"})
      db->users().insert(User{.id = id, .userName = id, .gameScore = 100, .wordsPerDay = 20,
                              .masteredWordsCount = 0, .cowDung = 50, .createTime = t, .updateTime = t});
    hall.id = "h1";
  }
  void TearDown() override {
    ToastUtil::install(nullptr);
    DaoFileTest::TearDown();
  }
  std::unique_ptr<DuelRig> join(test::GamePeer& peer, const std::string& user) {
    auto rig = std::make_unique<DuelRig>(peer.url(), user, true, ledger);
    // The user must be one of those SetUp inserted, since the row is dereferenced below.
    auto row = db->users().selectFirst(R"(WHERE "id" = ?)", {user});
    rig->state->loadData(GameRouteArgs{hall, std::nullopt, {}}, std::make_shared<const User>(*row));
    return rig;
  }
  // Taps the current word's right bubble, if there is one; true when it did.
  static bool tapRight(DuelRig& r) {
    if (!r.state->currentWord) return false;
    const BubbleItem* b = r.bubble(true);
    if (!b) return false;
    r.state->handleTapDown(b->x, b->y);
    return true;
  }

  std::shared_ptr<test::DuelToasts> toasts = std::make_shared<test::DuelToasts>();
  // Members are built before SetUp runs, so the ledger is given a function that looks the database
  // up when called.
  CurrencyLedger ledger{[] { return MyDatabase::instance(); }};
  GameHallVo hall;
};

TEST_F(RussiaDuel, OneTapsEveryRightBubbleTheOtherLetsThemEscapeAndTheWinnerIsPaid) {
  VOKRA_REQUIRE_SOCKET_PEER();
  test::GamePeer peer;
  auto u1 = join(peer, "u1");
  auto u2 = join(peer, "u2");
  // Both sides have to see each other before either starts, because a start pressed alone opens a
  // practice game.
  ASSERT_TRUE(duelPeerWait([&] { return u1->state->opponentUserId == "u2" && u2->state->opponentUserId == "u1"; }));
  EXPECT_EQ(u1->state->opponentUserId, "u2");
  EXPECT_EQ(u1->state->opponentNickName, "nick_u2");
  EXPECT_TRUE(u1->played("door.mp3"));

  u1->state->handleStartButtonClicked();
  u2->state->handleStartButtonClicked();
  ASSERT_TRUE(duelPeerWait([&] { return u1->state->isPlaying && u2->state->isPlaying; }));
  EXPECT_FALSE(u1->state->isExercise);

  int taps = 0;
  const bool ended = duelPeerWait([&] {
    // Both rigs need frames although only u1 taps: u2 loses its hp through bubbles that float
    // away. A step of 0.08 s still moves the game, while one as long as 0.15 s is dropped as a
    // stall.
    for (DuelRig* r : {u1.get(), u2.get()}) r->frameOnce(0.08);
    if (tapRight(*u1)) ++taps;
    return u1->state->showResult && u2->state->showResult;
  }, 90s);
  ASSERT_TRUE(ended) << "u2 hp " << u2->state->myHp << ", u1 taps " << taps;
  EXPECT_EQ(u1->state->didWin, true);
  EXPECT_EQ(u2->state->didWin, false);
  EXPECT_EQ(u1->state->myHp, 10);
  EXPECT_EQ(u1->state->opponentHp, 0);
  EXPECT_TRUE(u1->played("victory.mp3"));
  EXPECT_TRUE(u2->played("failed.mp3"));
  EXPECT_GT(taps, 5);

  std::vector<json> rows;
  for (const auto& c : peer.commands("u2"))
    if (c["cmd"] == "REPORT_STACK_ROWS") rows.push_back(c["args"][0]);
  // Ten missed words take u2 from 10 hp to 0, and each loss is reported as the running total.
  EXPECT_EQ(rows, std::vector<json>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  const auto u1Names = peer.commandNames("u1");
  EXPECT_EQ(std::count(u1Names.begin(), u1Names.end(), "GAME_OVER"), 0);
  int answers = 0;
  for (const auto& c : peer.commands("u1"))
    if (c["cmd"] == "ANSWER") {
      EXPECT_EQ(c["args"][0], answers++) << "one answer per word, in order";
      EXPECT_EQ(c["args"][1], "true");
    }
  EXPECT_EQ(answers, taps);

  // The peer settles +10/+5 for the winner and −10/−5 for the loser.
  auto stored = [&](const std::string& id) {
    return scalar("SELECT game_score || '/' || cow_dung FROM users WHERE id = '" + id + "'");
  };
  // The rows are polled because the settlement can reach the database after the result is already
  // on show.
  ASSERT_TRUE(duelPeerWait([&] { return stored("u1") == "110/55" && stored("u2") == "90/45"; }));
  EXPECT_EQ(u1->state->myCowDung, 55);
  EXPECT_EQ(u1->state->opponentCowDungDelta, -5);
  // The inner ORDER BY fixes the order in which the rows are joined. A row reads user, change, new
  // balance and reason, so u1's 5 and 55 follow from 50 + 5.
  EXPECT_EQ(scalar("SELECT group_concat(user_id || ' ' || delta || ' ' || cow_dung || ' ' || reason) FROM "
                   "(SELECT * FROM user_cow_dung_logs ORDER BY user_id)"),
            "u1 5 55 游戏胜利奖励,u2 -5 45 游戏失败惩罚");

  u1.reset();
  u2.reset();
}

TEST_F(RussiaDuel, AnAnswerGivenWhileCutOffGoesOutAfterTheReconnectAndTheWordsAreAskedAgain) {
  VOKRA_REQUIRE_SOCKET_PEER();
  test::GamePeer peer;
  auto u1 = join(peer, "u1");
  ASSERT_TRUE(duelPeerWait([&] { return u1->state->roomId.has_value(); }));
  u1->state->handleStartButtonClicked();  // alone: practice
  ASSERT_TRUE(duelPeerWait([&] {
    u1->frameOnce(0.05);
    return u1->state->isPlaying && u1->state->currentWord && u1->state->wordIndex == 0;
  }));
  ASSERT_TRUE(tapRight(*u1));
  // The second word must be up before the cut, as it is the one answered while offline.
  ASSERT_TRUE(duelPeerWait([&] {
    u1->frameOnce(0.05);
    return u1->state->currentWord.has_value();
  }));
  // The first answer has to reach the peer before the drop; otherwise it could be waiting in the
  // queue as well and blur what is replayed.
  ASSERT_TRUE(duelPeerWait([&] { return peer.commandNames("u1").back() == "ANSWER"; }));

  peer.drop("u1");
  ASSERT_TRUE(duelPeerWait([&] {
    return std::find(toasts->texts.begin(), toasts->texts.end(), "网络连接中断，正在自动重连…") != toasts->texts.end();
  }));
  // Read before the tap, because a right answer moves the page on from this word.
  const std::string spell = u1->state->currentWord->spell;
  ASSERT_TRUE(tapRight(*u1));
  ASSERT_FALSE(u1->state->channel().pending().empty());
  EXPECT_EQ(u1->state->channel().pending().back()["cmd"], "ANSWER") << "queued while cut off";
  // Either still cut off (queued) or already back (sent on the spot); both end with the same log.
  ASSERT_TRUE(duelPeerWait([&] {
    const auto cmds = peer.commands("u1");
    return cmds.size() >= 2 && cmds.back()["cmd"] == "GET_WORD_PACK";
  }));
  const auto cmds = peer.commands("u1");
  std::vector<std::string> tail;
  for (auto it = cmds.end() - 2; it != cmds.end(); ++it) tail.push_back((*it)["cmd"].get<std::string>() + (*it)["args"].dump());
  // The answer to word 1 must come before the request, which starts at 2, the next word still
  // open. Comparing the dumped text also pins the argument types: the index is a number and the
  // verdict a string.
  EXPECT_EQ(tail, (std::vector<std::string>{"ANSWER[1,\"true\",\"" + spell + "\"]", "GET_WORD_PACK[2]"}));
  u1.reset();
}

}  // namespace

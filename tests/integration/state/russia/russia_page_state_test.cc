// The undersea duel offline on a real database file: every command waits in the channel's queue, where
// the test reads it, and the test plays the server by handing events to the page's handlers.
#include "app/state/russia/russia_page_state.h"

#include <gtest/gtest.h>

#include "app/db/tables/progression.h"
#include "app/db/tables/users.h"
#include "app/services/progression/currency_ledger.h"
#include "app/services/word/word_bo.h"
#include "tests/integration/state/russia/russia_test_rig.h"
#include "tests/support/word_domain_test.h"

using namespace vokra;
using json = nlohmann::json;
using test::DuelRig;

namespace {

// Words for positions start..start+n: "w<pos>" meaning "n. 义<pos>", decoys "x<pos>", "y<pos>".
json duelPackOf(int start, int n) {
  // A pack is the first position followed by its entries, and an entry has the word in slot 0 and
  // the decoys in slot 3. duelPackOf(5, 2) gives 5 and the entries for w5 and w6.
  json entries = json::array();
  for (int i = start; i < start + n; ++i) {
    const std::string p = std::to_string(i);
    entries.push_back(json::array({{{"spell", "w" + p}, {"meaningStr", "n. 义" + p}}, {"错"}, nullptr,
                                   json::array({"x" + p, "y" + p})}));
  }
  return json::array({start, entries});
}

// Turns the loop for up to 10 s and returns false on a timeout, so the caller's ASSERT fails at
// its own line. It is for database writes that finish after the event that caused them.
bool duelWaitFor(const std::function<bool()>& done) {
  try {
    test::iterateUntil(done, std::chrono::seconds(10));
    return true;
  } catch (const engine::LoopTimeout&) {
    return false;
  }
}

// SetUp leaves a page that has loaded user me and queued its entry to hall h1. From there a test
// feeds event() and reads sent() or the state's fields. tap() needs bubbles on show, so
// startPlaying() comes first, and since BEGIN drops the queue, the hall entry is gone from sent()
// after it.
class RussiaPageStateTest : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    ToastUtil::install(toasts);
    const DateTime t = DateTime::fromMillisecondsSinceEpoch(1714523400000);
    db->users().insert(User{.id = "me", .userName = "me", .nickName = "鲸鱼", .gameScore = 100,
                            .wordsPerDay = 20, .masteredWordsCount = 0, .cowDung = 10, .createTime = t, .updateTime = t});
    userId = "me";
    addBook("raw", std::nullopt, "me", "生词本");
    addBook("mastered", std::nullopt, "me", "已掌握");
    // Rows for the first word and both its decoys let a missed one be found and put into the raw
    // book, whichever decoy gets tapped.
    addWord("id_w0", "w0");
    addWord("id_x0", "x0");
    addWord("id_y0", "y0");
    bo = std::make_unique<WordBo>(sources);
    // Missed words go to a real WordBo through this callback. The write is not awaited here, so a
    // test that reads the book has to wait for it.
    rig = std::make_unique<DuelRig>("http://127.0.0.1:9", "me", false, ledger,
                                    [this](const std::string& s) { detach(bo->addRawWord(s)); });
    GameHallVo hall;
    hall.id = "h1";
    auto user = db->users().selectFirst(R"(WHERE "id" = 'me')");
    s().loadData(GameRouteArgs{hall, std::nullopt, {}}, std::make_shared<const User>(*user));
  }
  void TearDown() override {
    // The rig's callback uses bo, so the rig goes first, and both go before the base class tears
    // down.
    rig.reset();
    bo.reset();
    ToastUtil::install(nullptr);
    WordDomainTest::TearDown();
  }
  RussiaPageState& s() { return *rig->state; }
  void event(const std::string& name, const json& payload = nullptr) { s().channel().dispatch(name, payload); }
  std::vector<json> sent(const std::string& cmd) const {
    std::vector<json> out;
    // The queue is read without being emptied, so a later call returns the earlier commands again.
    // Arguments are re-read from their text to give plain json values that compare directly with
    // the literals in the tests.
    for (const auto& c : rig->state->channel().pending())
      if (c["cmd"] == cmd) out.push_back(json::parse(c["args"].dump()));
    return out;
  }
  // Starts a match, delivers the first pack and runs the intro: the first word's bubbles are up.
  void startPlaying() {
    // BEGIN has to come first: it clears the last game and asks for words from position 0, which
    // the pack then answers. The word stays hidden until the frames have run out the intro.
    event("sysCmd", "BEGIN");
    event("wordPack", duelPackOf(0, 20));
    while (!s().currentWord) rig->frameOnce(1.0 / 60);
    ASSERT_EQ(s().bubbles.size(), 3u);
  }
  void tap(bool correct) {
    const BubbleItem* b = rig->bubble(correct);
    ASSERT_NE(b, nullptr);
    // The tap is 10 to the side of the bubble's position and 10 above it, and must still hit.
    s().handleTapDown(b->x + 10, b->y - 10);
  }
  std::string scalarOf(const std::string& sql) { return scalar(sql); }

  std::shared_ptr<test::DuelToasts> toasts = std::make_shared<test::DuelToasts>();
  CurrencyLedger ledger{[] { return MyDatabase::instance(); }};
  std::unique_ptr<WordBo> bo;
  std::unique_ptr<DuelRig> rig;
};

TEST_F(RussiaPageStateTest, LoadingTakesTheUserAndEntersTheHall) {
  EXPECT_EQ(s().myUserId, "me");
  EXPECT_EQ(s().myNickName, "鲸鱼");
  EXPECT_EQ(s().myGameScore, 100);
  EXPECT_EQ(s().myCowDung, 10);
  EXPECT_EQ(s().ambientBubbles.size(), 35u);
  EXPECT_EQ(sent("ENTER_GAME_HALL"), std::vector<json>({json({"h1", "", "russia"})}));
  s().loadData(GameRouteArgs{}, nullptr);
  EXPECT_EQ(s().channel().pending().size(), 1u) << "loading acts once";
}

TEST_F(RussiaPageStateTest, BeginResetsEveryCounterAndShowsTheFirstWordAfterTheIntro) {
  // Each value set here differs from the one expected after BEGIN, so a field left out of the
  // reset would show.
  s().myPoints = 40, s().myHp = 3, s().opponentHp = 2, s().wordIndex = 7, s().mineCount = 2, s().myCombo = 4;
  s().myCowDungDelta = 5, s().opponentAnswered = 9, s().resultSide = 1, s().showResult = true;
  s().missedWords.push_back("old");
  s().bubbles.push_back({});
  s().channel().sendUserCmd("ANSWER", {6, "true", "old"});  // queued from the last game
  event("sysCmd", "BEGIN");
  EXPECT_TRUE(s().isPlaying);
  EXPECT_FALSE(s().isExercise);
  EXPECT_EQ(s().roomStatus, "playing");
  EXPECT_EQ(std::tie(s().myPoints, s().wordIndex, s().mineCount, s().myCombo, s().myCowDungDelta, s().opponentAnswered,
                     s().resultSide),
            std::make_tuple(0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(std::tie(s().myHp, s().opponentHp), std::make_tuple(10, 10));
  EXPECT_FALSE(s().showResult);
  EXPECT_TRUE(s().missedWords.empty());
  EXPECT_TRUE(s().bubbles.empty());
  EXPECT_EQ(s().introProgress, 0);
  ASSERT_EQ(s().channel().pending().size(), 1u) << "the old queue is dropped";
  EXPECT_EQ(sent("GET_WORD_PACK"), std::vector<json>({json::array({0})}));
  EXPECT_EQ(s().wordPackQueue.requestedStart(), 0);

  event("wordPack", duelPackOf(0, 20));
  EXPECT_FALSE(s().currentWord) << "not during the intro";
  double introTime = 0;
  bool first = true;
  while (!s().currentWord && introTime < 3) {
    ASSERT_LT(introTime, 1.7 - 1e-9) << "shown late";
    rig->frameOnce(1.0 / 60);
    // The first frame counts as a fixed 0.016 s and the later ones as 1/60 s. After 102 frames the
    // sum is about 1.6993, just short of 1.7, and the 103rd brings it to 1.716. Counting the first
    // frame as 1/60 as well would put the word one frame earlier. The 1e-9 in the checks absorbs
    // rounding in the sum.
    introTime += first ? 0.016 : 1.0 / 60;
    first = false;
  }
  EXPECT_GE(introTime, 1.7 - 1e-9);
  ASSERT_TRUE(s().currentWord);
  EXPECT_EQ(s().currentWord->spell, "w0");
  std::vector<std::string> texts;
  for (const auto& b : s().bubbles) texts.push_back(b.text);
  // The order of the bubbles is not part of the check, so the texts are sorted first.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"w0", "x0", "y0"}));
  // Speech waits on the scheduler rather than on frames, so its clock is advanced separately. What
  // is spoken is the meaning without its leading "n. ".
  rig->scheduler.advance(std::chrono::milliseconds(60));
  EXPECT_EQ(rig->spoken, std::vector<std::string>{"义0"});
}

TEST_F(RussiaPageStateTest, DecoysComeFromTheEntryOrTheFallbackList) {
  struct Case {
    const char* name;
    json entry;
    std::vector<std::string> decoys;
  };
  // With no slot 3, or something there that is not an array, the decoys are the first three
  // fallback words other than the target: for sunshine that skips to ocean, courage and miracle.
  // An empty array still counts as a list, so it brings no fallback and the target stands alone.
  const std::vector<Case> cases{
      {"no list", json::array({{{"spell", "tide"}}}), {"ocean", "sunshine", "courage"}},
      {"target among fallbacks", json::array({{{"spell", "sunshine"}}, nullptr, nullptr, "x"}), {"ocean", "courage", "miracle"}},
      {"empty list", json::array({{{"spell", "tide"}}, nullptr, nullptr, json::array()}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new BEGIN in each case makes the page ask from position 0 again, so the next pack fits.
    event("sysCmd", "BEGIN");
    event("wordPack", json::array({0, json::array({c.entry})}));
    rig->run(1.8);
    ASSERT_TRUE(s().currentWord);
    EXPECT_EQ(s().wrongSpellings, c.decoys);
    // At most two decoys join the target: three known decoys give 3 bubbles, none gives 1.
    EXPECT_EQ(s().bubbles.size(), std::min<std::size_t>(3, 1 + c.decoys.size()));
  }
}

TEST_F(RussiaPageStateTest, WrongTapThenRightReportsFalseAndTheMissileCostsOneHpWhenItLands) {
  startPlaying();
  // Which decoy is found first is not fixed, so its text is noted before the tap.
  const std::string wrongSpell = rig->bubble(false)->text;
  tap(false);
  EXPECT_EQ(s().projectiles.size(), 1u);
  EXPECT_EQ(s().projectiles[0].type, ProjectileType::penaltyMissile);
  EXPECT_EQ(s().floatingTexts.back().text.rfind("生词本收录: ", 0), 0u);
  EXPECT_TRUE(sent("ANSWER").empty()) << "the word stays open";
  tap(true);
  // The earlier wrong tap decides the verdict: the word is closed by the right bubble but reported
  // as false, with no points and no combo.
  EXPECT_EQ(sent("ANSWER"), std::vector<json>({json({0, "false", "w0"})}));
  EXPECT_EQ(s().myPoints, 0);
  EXPECT_EQ(s().myCombo, 0);
  EXPECT_EQ(s().myHp, 10) << "the hit comes with the missile";
  // 0.6 s is long enough for the missile to land. Rows are reported as 10 minus hp, so 9 hp gives
  // 1.
  rig->run(0.6);
  EXPECT_EQ(s().myHp, 9);
  EXPECT_EQ(sent("REPORT_STACK_ROWS"), std::vector<json>({json::array({1})}));
  EXPECT_EQ(s().floatingTexts.back().text, "答错 -1 HP!");

  // The decoy tapped by mistake and the word that was asked for both count as missed, in that
  // order.
  EXPECT_EQ(rig->rawWords, (std::vector<std::string>{wrongSpell, "w0"}));
  EXPECT_EQ(s().missedWords, (std::vector<std::string>{wrongSpell, "w0"}));
  ASSERT_TRUE(duelWaitFor([&] { return scalarOf("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'raw'") == "2"; }));
  EXPECT_EQ(scalarOf("SELECT group_concat(word_id) FROM (SELECT word_id FROM dict_words WHERE dict_id = 'raw' ORDER BY word_id)"),
            "id_w0,id_" + wrongSpell);
}

TEST_F(RussiaPageStateTest, LettingTheRightBubbleEscapeAfterAWrongTapCostsTwoHpAndReportsOnce) {
  startPlaying();
  tap(false);
  double t = 0;
  while (sent("ANSWER").empty() && t < 30) rig->frameOnce(1.0 / 60), t += 1.0 / 60;
  EXPECT_EQ(sent("ANSWER"), std::vector<json>({json({0, "false", "w0"})}));
  // The missile takes 10 to 9 and the escape takes 9 to 8, which gives the two reports 1 and 2.
  // The escape also closes the word, so w1 is up next.
  EXPECT_EQ(s().myHp, 8);
  EXPECT_EQ(sent("REPORT_STACK_ROWS"), std::vector<json>({json::array({1}), json::array({2})}));
  ASSERT_TRUE(s().currentWord);
  EXPECT_EQ(s().currentWord->spell, "w1");
}

TEST_F(RussiaPageStateTest, RightAnswersInARowBuildTheComboAndItsLabels) {
  startPlaying();
  std::vector<std::string> plusLabels;
  for (int i = 0; i < 3; ++i) {
    // No frame runs between the taps: a right answer must bring up the next word's bubbles at
    // once, or the next tap would find nothing.
    tap(true);
    plusLabels.push_back(s().floatingTexts.back().text);
  }
  EXPECT_EQ(plusLabels, (std::vector<std::string>{"+10", "+10 Combo x2!", "+10 Combo x3!"}));
  // On the third answer the drop notice is added before the points label, so it is the last but
  // one.
  EXPECT_EQ(s().floatingTexts[s().floatingTexts.size() - 2].text, "🔥 3 连对! 道具掉落");
  EXPECT_EQ(s().myPoints, 30);
  EXPECT_EQ(s().myMaxCombo, 3);
  EXPECT_EQ(sent("ANSWER").back(), json({2, "true", "w2"}));
}

TEST_F(RussiaPageStateTest, AtOneHpALandingMissileReportsTenRowsAndGameOver) {
  startPlaying();
  s().myHp = 1;
  tap(false);
  rig->run(0.6);
  EXPECT_EQ(s().myHp, 0);
  EXPECT_EQ(sent("REPORT_STACK_ROWS"), std::vector<json>({json::array({10})}));
  // The argument is A when the learner's hp runs out; the props test gets B when the opponent's
  // does.
  EXPECT_EQ(sent("GAME_OVER"), std::vector<json>({json::array({"A"})}));
  // The event carries the id of the user who lost, so "me" is a defeat.
  event("loser", "me");
  EXPECT_FALSE(s().isPlaying);
  EXPECT_EQ(s().didWin, false);
  EXPECT_TRUE(s().showResult);
  EXPECT_TRUE(rig->played("failed.mp3"));
  EXPECT_TRUE(s().bubbles.empty());
}

TEST_F(RussiaPageStateTest, StackSyncSetsTheHpOfEitherSideAndNeverRaisesTheLearners) {
  // The opponent's id must be known before a sync can be matched to that side.
  event("enterRoom", json::array({"op", "海豚"}));
  startPlaying();
  struct Case {
    json payload;
    int myHp, opponentHp;
  };
  // The cases build on each other. Without an id the count is the learner's: 3 rows make 10 - 3 =
  // 7. A payload with no number changes nothing. One row would mean 9 hp, but the learner is at 7
  // and stays there. Five rows then bring 7 down to 5, which is the 2 in the last label.
  const std::vector<Case> cases{
      {json::array({3}), 7, 10},
      {json::array({"x"}), 7, 10},
      {json::array({"op", 3}), 7, 7},
      {json::array({1, "漏答"}), 7, 7},
      {json::array({"me", 5, "超时"}), 5, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    event("stackSync", c.payload);
    EXPECT_EQ(s().myHp, c.myHp);
    EXPECT_EQ(s().opponentHp, c.opponentHp);
  }
  EXPECT_EQ(s().floatingTexts.back().text, "⏳ 超时 -2 HP");
  EXPECT_TRUE(sent("REPORT_STACK_ROWS").empty()) << "nothing is sent back";
}

TEST_F(RussiaPageStateTest, SettlementWritesTheLearnersRowAndALedgerRowOfTheStoredChange) {
  auto row = [&] { return scalarOf("SELECT game_score || '/' || cow_dung FROM users WHERE id = 'me'"); };
  auto ledgerRows = [&] {
    // group_concat over no rows is NULL, so COALESCE turns an empty log into an empty string that
    // can be compared.
    return scalarOf("SELECT COALESCE(group_concat(delta || ' ' || cow_dung || ' ' || reason || ' ' || length(id)), '') FROM user_cow_dung_logs");
  };
  event("scoreAdjust", json::array({15, 0}));
  EXPECT_EQ(std::tie(s().myGameScore, s().myCowDung), std::make_tuple(115, 10));
  ASSERT_TRUE(duelWaitFor([&] { return row() == "115/10"; }));
  EXPECT_EQ(ledgerRows(), "");

  // The score goes from 115 to 85. The balance of 10 cannot cover 20 and stops at 0, so the log
  // records the -10 really taken, while the page keeps the announced -20 as its delta.
  event("scoreAdjust", json::array({-30, -20}));
  EXPECT_EQ(std::tie(s().myGameScore, s().myCowDung, s().myCowDungDelta), std::make_tuple(85, 0, -20));
  ASSERT_TRUE(duelWaitFor([&] { return row() == "85/0"; }));
  EXPECT_EQ(ledgerRows(), "-10 0 游戏失败惩罚 32");
  event("scoreAdjust", json::array({-5, -20}));
  // The score drops from 85 to 80, which shows that the event was stored even though it adds no
  // log row.
  ASSERT_TRUE(duelWaitFor([&] { return row() == "80/0"; }));
  EXPECT_EQ(ledgerRows(), "-10 0 游戏失败惩罚 32") << "nothing taken from an empty balance";
}

TEST_F(RussiaPageStateTest, AStalledFrameMovesNothingAndTheNextMovesByItsOwnTime) {
  s().setScreenMetrics(DuelScreenMetrics{.width = 800});  // lanes far apart: no separation
  startPlaying();
  const std::vector<BubbleItem> before = s().bubbles;
  const double clock0 = s().sceneClock;
  // A frame of 0.15 s is treated as a stall and skipped whole. The next one then moves the bubbles
  // by its own 0.05 s, not by 0.20 s, so there is no jump to catch up.
  rig->frameOnce(0.15);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_DOUBLE_EQ(s().bubbles[i].y, before[i].y);
  EXPECT_DOUBLE_EQ(s().sceneClock, clock0);
  rig->frameOnce(0.05);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(s().bubbles[i].y, before[i].y - before[i].speed * 0.05, 1e-9);
  // The scene clock runs at 2.2 times frame time, so 0.05 s adds 0.11.
  EXPECT_NEAR(s().sceneClock, clock0 + 2.2 * 0.05, 1e-9);
}

TEST_F(RussiaPageStateTest, LeaveDialogOnlyDuringAGameAndChangingRoomAvoidsTheOldOne) {
  // The room number is kept for the change of room below, where it is sent along with the new
  // entry as the room to avoid.
  event("roomId", 321);
  s().handleExitButtonClicked();
  EXPECT_EQ(rig->closes, 1) << "no game: no dialog";
  EXPECT_TRUE(rig->dialogs.empty());
  startPlaying();
  s().handleChangeRoomClicked();
  ASSERT_EQ(rig->dialogs.size(), 1u);
  EXPECT_EQ(rig->dialogs[0].title, "换一个房间");
  EXPECT_EQ(rig->dialogs[0].leaveButton, "判负离开");
  EXPECT_TRUE(s().isLeaveDialogOpen);
  const double y0 = s().bubbles[0].y;
  rig->run(0.5);
  EXPECT_DOUBLE_EQ(s().bubbles[0].y, y0) << "frozen under the dialog";
  // Answers the open dialog with consent to leave, which ends the game and starts the switch.
  rig->pendingAnswer(true);
  EXPECT_FALSE(s().isLeaveDialogOpen);
  EXPECT_FALSE(s().isPlaying);
  EXPECT_TRUE(s().isSwitchingRoom);
  const auto& q = s().channel().pending();
  ASSERT_GE(q.size(), 2u);
  // Leaving must be queued before the new entry, so the last two commands are checked in that
  // order.
  EXPECT_EQ(q[q.size() - 2]["cmd"], "LEAVE_HALL");
  EXPECT_EQ(q.back()["args"].dump(), R"(["h1","321","russia"])");
  event("loser", "op");
  EXPECT_FALSE(s().showResult) << "a result after leaving the room is not ours";
}

TEST_F(RussiaPageStateTest, RoomAndPlayerEventsFollowTheRoomState) {
  event("enterWait");
  event("enterReady");
  EXPECT_EQ(s().roomStatus, "ready");
  EXPECT_EQ(s().opponentNickName, "对手");
  event("enterRoom", json::array({"me", "我"}));
  EXPECT_EQ(s().opponentUserId, "") << "our own entry";
  event("enterRoom", json::array({"op", ""}));
  EXPECT_EQ(s().opponentUserId, "op");
  EXPECT_EQ(rig->sounds.size(), 1u);
  EXPECT_EQ(rig->sounds[0].name, "door.mp3");
  EXPECT_EQ(rig->sounds[0].volume, 0.65);
  event("enterRoom", json::array({"op", "海豚"}));
  EXPECT_EQ(s().opponentNickName, "海豚");
  EXPECT_EQ(rig->sounds.size(), 1u) << "the same opponent again";
  event("userGameInfo", {{"userId", "me"}, {"score", 300}, {"cowDung", 40}, {"winCount", 2}, {"lostCount", 1}, {"nickName", ""}});
  // The empty nickname in the event does not overwrite the stored one, while the numbers are taken
  // over.
  EXPECT_EQ(std::tie(s().myNickName, s().myGameScore, s().myCowDung, s().myWinCount), std::make_tuple("鲸鱼", 300, 40, 2));
  event("userStarted", "op");
  EXPECT_TRUE(s().opponentReady);
  event("leaveRoom", json::array({"someone"}));
  EXPECT_EQ(s().opponentUserId, "op") << "another player's leaving";

  startPlaying();
  // During a match a waiting event must neither change the status nor clear the opponent.
  event("enterWait");
  EXPECT_EQ(s().roomStatus, "playing");
  EXPECT_EQ(s().opponentUserId, "op");
  event("opponentOffline", 30);
  EXPECT_EQ(s().opponentOfflineSeconds, 30);
  event("opponentOnline");
  EXPECT_EQ(s().opponentOfflineSeconds, 0);
  EXPECT_EQ(toasts->texts.back(), "对手已重连回来，继续对战");
  event("wordB", json::array({"true"}));
  event("wordB", json::array({"false"}));
  // Two answers were counted. The right one gave 10 points and a combo of 1; the wrong one set the
  // combo back to 0 but left the maximum at 1.
  EXPECT_EQ(std::tie(s().opponentAnswered, s().opponentPoints, s().opponentCombo, s().opponentMaxCombo),
            std::make_tuple(2, 10, 0, 1));
  event("loser", "op");
  EXPECT_EQ(s().didWin, true);
  EXPECT_EQ(s().roomStatus, "ready");
  EXPECT_EQ(s().opponentHp, 0);
  EXPECT_TRUE(rig->played("victory.mp3"));
  event("leaveRoom", json::array({"op"}));
  EXPECT_EQ(s().opponentUserId, "op") << "kept while the result shows";
  event("scoreAdjustPublic", json::array({"op", -10, -5}));
  EXPECT_EQ(std::tie(s().opponentGameScoreDelta, s().opponentCowDungDelta), std::make_tuple(-10, -5));

  event("noEnoughCowDung");
  EXPECT_EQ(toasts->texts.back(), "智慧果不足，无法开始游戏！\n至少需要: 20");
  event("forceClose", "维护");
  EXPECT_EQ(toasts->texts.back(), "连接已被关闭：维护");
  EXPECT_EQ(rig->closes, 1);
  event("joinRoomFailed");
  EXPECT_EQ(toasts->texts.back(), "房间不存在或已满");
  EXPECT_EQ(rig->closes, 2);
}

TEST_F(RussiaPageStateTest, PropsFlyToTheirButtonsAndAreUsedAgainstTheOpponentOrToHeal) {
  event("enterRoom", json::array({"op", "海豚"}));
  startPlaying();
  // The first number is the kind, 0 for mines and 1 for starfish, and the second is how many.
  event("giveProps", json::array({0, 2}));
  event("giveProps", json::array({1, 1}));
  ASSERT_EQ(s().projectiles.size(), 2u);
  EXPECT_EQ(s().projectiles[0].endX, 390 - 36);
  EXPECT_EQ(s().mineCount, 0) << "counted when it lands";
  rig->run(1.0);
  EXPECT_EQ(std::tie(s().mineCount, s().starfishCount), std::make_tuple(2, 1));
  EXPECT_TRUE(rig->played("magic.mp3"));

  // At full hp the starfish is refused and kept: nothing is sent, and the same one heals
  // successfully further down.
  s().fireHealStarfish();
  EXPECT_EQ(s().floatingTexts.back().text, "生命值已满格！");
  EXPECT_TRUE(sent("USE_PROPS").empty());
  s().opponentHp = 1;
  // One mine is spent and takes the opponent's last hp, which also makes the page report the end
  // of the game.
  s().fireAttackMine();
  EXPECT_EQ(std::tie(s().mineCount, s().opponentHp), std::make_tuple(1, 0));
  EXPECT_EQ(sent("USE_PROPS"), std::vector<json>({json::array({0})}));
  EXPECT_EQ(sent("GAME_OVER"), std::vector<json>({json::array({"B"})}));

  event("propsUsed", json::array({"op", 0}));  // a missile at the learner
  rig->run(0.6);
  EXPECT_EQ(s().myHp, 9);
  EXPECT_TRUE(s().fireHealStarfish());
  EXPECT_EQ(s().myHp, 10);
  // The hit leaves 9 hp and reports 1 row, and the heal back to 10 reports 0, so the count is sent
  // when it falls as well.
  EXPECT_EQ(sent("REPORT_STACK_ROWS"), std::vector<json>({json::array({1}), json::array({0})}));
  EXPECT_EQ(sent("USE_PROPS").back(), json::array({1}));
}

TEST(RussiaPageRoute, BadRouteGoesHomeAfterAZeroDelayAndTheEntryFollowsTheOptions) {
  CurrencyLedger ledger{[] { return MyDatabase::instance(); }};
  {
    DuelRig rig("http://127.0.0.1:9", "me", false, ledger);
    // An int is not a GameRouteArgs, so the page does not enter a hall. Going home is put on the
    // scheduler instead of being done inside loadData, which is why the count is still 0 on the
    // next line.
    rig.state->loadData(std::any(42), nullptr);
    EXPECT_EQ(rig.homes, 0);
    rig.scheduler.advance(std::chrono::milliseconds(0));
    EXPECT_EQ(rig.homes, 1);
    EXPECT_TRUE(rig.state->channel().pending().empty());
  }
  struct Case {
    std::map<std::string, std::string> options;
    const char* command;
  };
  GameHallVo hall;
  hall.id = "h2";
  // Room 7 is given in all three cases but is used only by the plain entry. The createPrivate mode
  // leaves it out, and joinRoomId replaces it with 88.
  for (const Case& c : {Case{{}, R"({"system":"russia","cmd":"ENTER_GAME_HALL","args":["h2","7","russia"]})"},
                        Case{{{"mode", "createPrivate"}}, R"({"system":"russia","cmd":"CREATE_PRIVATE_ROOM","args":["h2","russia"]})"},
                        Case{{{"joinRoomId", "88"}}, R"({"system":"russia","cmd":"JOIN_ROOM_BY_ID","args":["h2","88","russia"]})"}}) {
    SCOPED_TRACE(c.command);
    DuelRig rig("http://127.0.0.1:9", "me", false, ledger);
    rig.state->loadData(GameRouteArgs{hall, 7, c.options}, nullptr);
    EXPECT_EQ(rig.state->myNickName, "") << "no user: filled by userGameInfo later";
    ASSERT_EQ(rig.state->channel().pending().size(), 1u);
    // The whole text is compared, so the order of the keys and the ids being strings are checked
    // too.
    EXPECT_EQ(rig.state->channel().pending()[0].dump(), c.command);
  }
}

}  // namespace

/*
 * Plays the falling-brick game without a network, with each test taking the part of the server,
 * the frame ticker and the learner. Server events go in through the channel's dispatch, the
 * commands that answer them pile up in the channel's pending queue, and falling advances by
 * hand-fed frames while delayed work waits on the rig's fake scheduler. A round needs its steps in
 * order: the route is loaded, a BEGIN command arrives, then a word pack, and the intro has to run
 * out before a brick can fall or be tapped. From there a landing or a right pick produces an
 * ANSWER and brings the next word.
 */
#include "app/state/brick/brick_page_state.h"

#include <gtest/gtest.h>

#include "app/util/logger.h"
#include "tests/integration/state/brick/brick_test_rig.h"

using namespace vokra;
using json = nlohmann::json;
using test::BrickRig;

namespace {

// Words for positions start..start+n: "w<pos>" meaning "n. m<pos>", wrong meanings "x<pos>", "y<pos>".
json brickPackOf(int start, int n) {
  json entries = json::array();
  for (int i = start; i < start + n; ++i) {
    const std::string p = std::to_string(i);
    // In nlohmann's brace syntax a list of pairs that each start with a string becomes an object,
    // while a list of plain strings becomes an array. So the first element is the word object and
    // the second the array of wrong meanings.
    entries.push_back(json::array({{{"spell", "w" + p}, {"meaningStr", "n. m" + p}}, {"x" + p, "y" + p}, nullptr, json::array()}));
  }
  return json::array({start, entries});
}

// A game state offline: every command waits in the channel's queue, where the test reads it, and the
// test plays the server by handing events to the page's handlers.
class BrickPageStateTest : public testing::Test {
 protected:
  void SetUp() override {
    // Installed before the rig exists, so toasts raised while the route loads are recorded as
    // well.
    ToastUtil::install(toasts);
    rig = std::make_unique<BrickRig>("http://127.0.0.1:9", "me", false);
    GameHallVo hall;
    hall.id = "h1";
    // Leaves ENTER_GAME_HALL at the head of the pending queue, so tests that read the whole queue
    // meet it first.
    rig->state->loadRoute(GameRouteArgs{hall, std::nullopt, {}}, "me");
  }
  void TearDown() override {
    // The state is destroyed while the toast recorder is still installed; the recorder is taken
    // out afterwards.
    rig.reset();
    ToastUtil::install(nullptr);
  }
  BrickPageState& s() { return *rig->state; }
  void event(const std::string& name, const json& payload = nullptr) { s().channel().dispatch(name, payload); }
  // Returns the arguments of every queued command with that name, oldest first. The queue is not
  // drained while offline, so counts add up over a whole test and checks on new commands have to
  // compare with an earlier count or look at back().
  std::vector<json> sent(const std::string& cmd) const {
    std::vector<json> out;
    for (const auto& c : rig->state->channel().pending())
      if (c["cmd"] == cmd) out.push_back(json::parse(c["args"].dump()));
    return out;
  }
  // Starts a game, delivers the first pack and runs the intro: the first brick is at its spawn.
  void startPlaying(bool exercise, json pack = brickPackOf(0, 20)) {
    // Mode first, then words: the intro loop below ends once enough frames of 1/60 s have passed.
    // The ASSERT in this helper leaves only the helper, so a failed start is reported but the
    // calling test carries on.
    event("sysCmd", exercise ? "BEGIN_EXERCISE" : "BEGIN");
    event("wordPack", pack);
    while (s().introActive) rig->frameOnce(1.0 / 60);
    ASSERT_EQ(s().bricks.size(), 1u);
  }
  // Frames until the current brick lands (an ANSWER "false" goes out); the seconds that took.
  double secondsToLanding(double frame) {
    // A landing is recognised by one more queued ANSWER, not by the brick's position, because the
    // landed brick has already been replaced by its successor when the frame returns. The result
    // is a whole number of frames, so it can be about one frame late. The limit of 30 game seconds
    // ends the loop if nothing lands.
    const auto before = sent("ANSWER").size();
    double t = 0;
    while (sent("ANSWER").size() == before && t < 30) {
      rig->frameOnce(frame);
      t += frame;
    }
    return t;
  }
  std::size_t correctIndex() const {
    for (std::size_t i = 0; i < rig->state->options.size(); ++i)
      if (rig->state->options[i].isCorrect) return i;
    // An index no option has, which a tap ignores, so a missing right option shows up as a failed
    // expectation instead of a wrong pick.
    return 99;
  }

  // Declared before the rig, so it is also destroyed after it.
  std::shared_ptr<test::BrickToasts> toasts = std::make_shared<test::BrickToasts>();
  std::unique_ptr<BrickRig> rig;
};

// With the rig's numbers the ground is at 0.6 * 844 = 506.4 and the spawn at 106, which leaves
// 400.4 for twelve rows of about 33.37. The fall distance is 371.4, and covering it in 7.2 s means
// about 51.6 units a second. Five rows take 166.8 off the distance, so the second brick needs
// about 3.97 s.
TEST_F(BrickPageStateTest, LayoutOfUnknownMetricsAndFallTimesOntoTheStack) {
  const BrickLayout l = s().layout();
  EXPECT_DOUBLE_EQ(l.groundY, 0.6 * 844);
  EXPECT_DOUBLE_EQ(l.spawnY, 44 + 62);
  EXPECT_DOUBLE_EQ(l.rowHeight, (0.6 * 844 - 106) / 12);
  EXPECT_DOUBLE_EQ(l.fallDistance, 0.6 * 844 - 106 - 29);
  EXPECT_EQ(s().ambientParticles.size(), 24u);
  EXPECT_EQ(rig->prewarms, 1);

  startPlaying(false);
  // A fine step keeps the tolerance of two frames at roughly 8 ms.
  const double frame = 1.0 / 240;
  EXPECT_NEAR(secondsToLanding(frame), 7.2, 2 * frame) << "onto an empty stack";
  ASSERT_EQ(s().stackRows.size(), 1u);
  // Here the payload starts with the count itself and names no user, and it applies to the
  // learner's own stack. It is a total, not an increase: one row is there already, so 5 adds four.
  event("stackSync", json::array({5, "漏答"}));  // the server counts four more missed rows
  ASSERT_EQ(s().stackRows.size(), 5u);
  rig->state->onOptionTapped(99);  // out of range: nothing
  // The landing brick's successor spawned at once; it lands sooner on five rows.
  EXPECT_NEAR(secondsToLanding(frame), (l.fallDistance - 5 * l.rowHeight) / l.fallSpeed(), 2 * frame);
}

TEST_F(BrickPageStateTest, FirstFrameCountsSixteenMillisecondsAndAStalledFrameDoesNothing) {
  startPlaying(false);
  // Position and clock are copied before the stall, so both frames are measured from the same
  // start. The stalled frame is dropped whole rather than shortened, and the 0.05 s frame after it
  // moves things by its own length: about 2.58 units of fall and 0.11 on the scene clock.
  BrickItem& b = s().bricks.front();
  const double fall = s().layout().fallSpeed();
  const double y0 = b.y, clock0 = s().sceneClock;
  rig->frameOnce(0.2);  // a stall
  EXPECT_DOUBLE_EQ(s().bricks.front().y, y0);
  EXPECT_DOUBLE_EQ(s().sceneClock, clock0);
  rig->frameOnce(0.05);
  EXPECT_NEAR(s().bricks.front().y, y0 + fall * 0.05, 1e-9);
  EXPECT_NEAR(s().sceneClock, clock0 + 2.2 * 0.05, 1e-9);

  // A new state is needed because the fixture's has already ticked. Its first tick counts as 0.016
  // s whatever value it carries, so 5.0 moves the scene clock by 0.0352 and is not dropped as a
  // stall.
  BrickRig fresh("http://127.0.0.1:9", "me", false);
  fresh.state->onTick(5.0);  // whatever the ticker says first
  EXPECT_NEAR(fresh.state->sceneClock, 2.2 * 0.016, 1e-12);
}

TEST_F(BrickPageStateTest, WrongPickFallsFastAndItsLandingAddsARowWithTheWord) {
  startPlaying(false);
  // Options are not in a fixed order, so the wrong one is looked up: the first option unless that
  // is the right one, else the second.
  const std::size_t wrong = correctIndex() == 0 ? 1 : 0;
  s().onOptionTapped(wrong);
  EXPECT_TRUE(s().options[wrong].pickedWrong);
  EXPECT_TRUE(rig->played("bubble-wrong.wav"));
  const double y0 = s().bricks.front().y;
  rig->frameOnce(0.05);
  // After a wrong pick the brick falls at 520 units a second, about ten times its normal speed, so
  // one 0.05 s frame moves it 26 units.
  EXPECT_NEAR(s().bricks.front().y, y0 + 520 * 0.05, 1e-9);
  s().onOptionTapped(correctIndex());  // no further tap counts
  EXPECT_FALSE(s().bricks.front().exploding);

  // Copied now, because landing replaces the front brick and the stack row has to be compared with
  // the colour of the old one.
  const BrickColor color = s().bricks.front().color;
  secondsToLanding(1.0 / 60);
  // An ANSWER carries the word's position, the outcome as a string and the spelling. A wrong pick
  // is not sent when tapped; it goes out when the brick lands, just as an unanswered brick does.
  EXPECT_EQ(sent("ANSWER").back(), json({0, "false", "w0"}));
  ASSERT_EQ(s().stackRows.size(), 1u);
  EXPECT_EQ(s().stackRows[0].word, "w0");
  EXPECT_EQ(s().stackRows[0].color, color);
  EXPECT_EQ(s().floatingTexts.back().text, "选错 -1 HP!");
  EXPECT_EQ(sent("REPORT_STACK_ROWS"), std::vector<json>({json::array({1})}));
  EXPECT_EQ(s().wordIndex, 1);
  ASSERT_EQ(s().bricks.size(), 1u);
  EXPECT_EQ(s().bricks.front().word, "w1") << "the next brick replaces the landed one";
}

TEST_F(BrickPageStateTest, RightPickExplodesAndAnswersAfter220Milliseconds) {
  startPlaying(false);
  // The word is spoken from a scheduled callback, not at the spawn itself, so the fake clock has
  // to move before anything is recorded.
  rig->scheduler.advance(std::chrono::milliseconds(60));
  EXPECT_EQ(rig->spoken, std::vector<std::string>({"w0"}));
  s().onOptionTapped(correctIndex());
  EXPECT_TRUE(s().bricks.front().exploding);
  EXPECT_EQ(s().particles.size(), 28u);
  EXPECT_TRUE(rig->played("correct.wav"));
  EXPECT_EQ(s().floatingTexts.back().text, "连击 +1");
  EXPECT_EQ(rig->interrupts, 1);
  // The delay counts from the tap, not from the spawn: 219 ms after it nothing is queued, and the
  // 220th releases both the answer and the next brick.
  rig->scheduler.advance(std::chrono::milliseconds(219));
  EXPECT_TRUE(sent("ANSWER").empty());
  rig->scheduler.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(sent("ANSWER"), std::vector<json>({json({0, "true", "w0"})}));
  ASSERT_EQ(s().bricks.size(), 1u);
  EXPECT_EQ(s().bricks.front().word, "w1");
  EXPECT_FALSE(s().bricks.front().exploding);
}

// HP is ten minus the rows on the stack, so nine landings leave 1 and the tenth ends the game. The
// state decides this itself and sends GAME_OVER without waiting for the server.
TEST_F(BrickPageStateTest, TenthRowEndsTheGameOnceAndNoEleventhRowIsAdded) {
  startPlaying(false);
  for (int i = 0; i < 9; ++i) secondsToLanding(1.0 / 30);
  EXPECT_EQ(s().myHp(), 1);
  EXPECT_TRUE(sent("GAME_OVER").empty());
  secondsToLanding(1.0 / 30);
  EXPECT_EQ(sent("GAME_OVER"), std::vector<json>({json({"A"})}));
  EXPECT_TRUE(s().gameEnded);
  EXPECT_FALSE(s().isPlaying);
  // Three late events that would each change a running game: a second defeat, an attack and a
  // higher row count. The stack stays at ten, and there is one result and one failure sound.
  event("loser", "me");  // the server's verdict arrives as well
  event("propsUsed", json::array({"op", 0}));
  event("stackSync", json::array({"me", 12}));
  EXPECT_EQ(s().stackRows.size(), 10u);
  ASSERT_EQ(rig->results.size(), 1u);
  EXPECT_FALSE(rig->results[0].won);
  EXPECT_FALSE(rig->results[0].practice);
  EXPECT_EQ(std::count_if(rig->sounds.begin(), rig->sounds.end(), [](auto& x) { return x.name == "failed.mp3"; }), 1);
  // One report for each landing; the late events added none.
  EXPECT_EQ(sent("REPORT_STACK_ROWS").size(), 10u);
}

TEST_F(BrickPageStateTest, LoserNamingTheOpponentWinsAndAnEmptyOneIsOnlyLogged) {
  startPlaying(false);
  // An empty id names neither player, so the game goes on. No opponent has entered the room in
  // this test, yet the id "op" below still counts as the opponent's.
  event("loser", "");
  EXPECT_TRUE(s().isPlaying);
  event("loser", "op");
  EXPECT_EQ(s().opponentHp, 0);
  ASSERT_EQ(rig->results.size(), 1u);
  EXPECT_TRUE(rig->results[0].won);
  EXPECT_TRUE(rig->played("victory.mp3"));
  event("forceClose", "bye");  // after the end: the result stays on screen
  EXPECT_EQ(rig->closes, 0);
}

TEST_F(BrickPageStateTest, OptionsAlwaysThreeWithFallbacksAndFormattedMeanings) {
  // Up to 32 characters a meaning is shown whole. From 33 it is cut to its first 30 plus three
  // dots, so a text of 33 characters still takes up 33.
  const std::string exactly32(32, 'a'), over = std::string(33, 'b');
  std::string cjk33;
  // Each of these characters is three bytes in UTF-8. The text is 99 bytes but 33 code points, and
  // the expected cut at byte 90 is exactly 30 whole characters. Cutting by bytes would split or
  // lose characters.
  for (int i = 0; i < 33; ++i) cjk33 += "词";
  struct Case {
    const char* name;
    json word;
    json wrong;
    std::vector<std::string> texts;  // the right one first
  };
  const auto& fb = BrickPageState::fallbackMeanings();
  // Each case is one word of the same pack. In the third, the blank is dropped, "r" equals the
  // trimmed right meaning, " q " becomes "q" and makes the next "q" a repeat, and 5 is no string,
  // which leaves "q" and "z". In the first, the right meaning is itself the first fallback, so
  // filling up goes on with the second and third.
  const std::vector<Case> cases{
      {"no wrong meanings, right one equals the first fallback", {{"spell", "a"}, {"meaningStr", fb[0]}}, json::array(), {fb[0], fb[1], fb[2]}},
      {"wrong list not a list", {{"spell", "a"}, {"meaningStr", "r"}}, "oops", {"r", fb[0], fb[1]}},
      {"blanks, the right one and repeats skipped", {{"spell", "a"}, {"meaningStr", " r "}}, {" ", "r", " q ", "q", 5, "z"}, {"r", "q", "z"}},
      {"one wrong meaning, a fallback fills up", {{"spell", "a"}, {"meaningStr", "r"}}, {"q"}, {"r", "q", fb[0]}},
      {"32 whole, 33 cut, line breaks", {{"spell", "a"}, {"meaningStr", exactly32}}, {over, "x\r\ny\n"}, {exactly32, std::string(30, 'b') + "...", "x y"}},
      {"33 code points cut to 30", {{"spell", "a"}, {"meaningStr", cjk33}}, json::array(), {cjk33.substr(0, 90) + "...", fb[0], fb[1]}},
      {"no meaning at all", {{"spell", "a"}}, json::array(), {"该词核心释义", fb[0], fb[1]}},
  };
  event("sysCmd", "BEGIN_EXERCISE");
  json entries = json::array();
  // Entries of just two elements are enough; the two trailing ones that brickPackOf adds may be
  // left out.
  for (const auto& c : cases) entries.push_back(json::array({c.word, c.wrong}));
  event("wordPack", json::array({0, entries}));
  while (s().introActive) rig->frameOnce(1.0 / 60);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(s().options.size(), 3u);
    std::vector<std::string> labels, right, wrong;
    for (const auto& o : s().options) {
      labels.push_back(o.label);
      (o.isCorrect ? right : wrong).push_back(o.text);
    }
    EXPECT_EQ(labels, std::vector<std::string>({"A", "B", "C"}));
    EXPECT_EQ(right, std::vector<std::string>({c.texts[0]}));
    // Both sides are sorted because the place of an option on screen is not part of what is
    // checked. The labels A, B, C follow that place and say nothing about which option is right.
    std::sort(wrong.begin(), wrong.end());
    std::vector<std::string> want{c.texts[1], c.texts[2]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(wrong, want);
    // A right answer moves on to the next case's word after 220 ms and adds no row, so the stack
    // cannot end the game part-way through the cases.
    s().onOptionTapped(correctIndex());
    rig->scheduler.advance(std::chrono::milliseconds(220));
  }
}

TEST_F(BrickPageStateTest, PracticeSendsNoPacingNorStackRowsButGameOver) {
  startPlaying(true);
  EXPECT_EQ(sent("GET_WORD_PACK"), std::vector<json>({json::array({0})}));
  // Ten landings fill the stack just as in a battle. What differs is the traffic: pacing and row
  // reports stay out of the queue, while GAME_OVER is still sent.
  for (int i = 0; i < 10; ++i) secondsToLanding(1.0 / 30);
  EXPECT_TRUE(sent("GAME_PACING").empty());
  EXPECT_TRUE(sent("REPORT_STACK_ROWS").empty());
  EXPECT_EQ(sent("GAME_OVER"), std::vector<json>({json({"A"})}));
  ASSERT_EQ(rig->results.size(), 1u);
  EXPECT_TRUE(rig->results[0].practice);
}

TEST_F(BrickPageStateTest, BattleReportsItsPacingBeforeAskingForWords) {
  event("sysCmd", "BEGIN");
  const BrickLayout l = s().layout();
  ASSERT_EQ(sent("GAME_PACING").size(), 1u);
  // The fall time in milliseconds, then the share of the fall that one row takes away: 33.37 /
  // 371.4 is about 0.0898. From these two numbers a fall onto any stack can be worked out, as each
  // row shortens it by roughly 647 ms.
  EXPECT_EQ(sent("GAME_PACING")[0][0], 7200);
  EXPECT_DOUBLE_EQ(sent("GAME_PACING")[0][1].get<double>(), l.rowHeight / l.fallDistance);
  std::vector<std::string> order;
  for (const auto& c : s().channel().pending()) order.push_back(c["cmd"]);
  // The hall entry comes from SetUp. Pacing must precede the word request, and the intro is
  // already running although no pack has arrived.
  EXPECT_EQ(order, std::vector<std::string>({"ENTER_GAME_HALL", "GAME_PACING", "GET_WORD_PACK"}));
  EXPECT_TRUE(s().introActive);
}

TEST_F(BrickPageStateTest, ServerStackSyncNeverHealsAndRowsCarryNoWord) {
  startPlaying(false);
  secondsToLanding(1.0 / 30);
  secondsToLanding(1.0 / 30);
  ASSERT_EQ(s().stackRows.size(), 2u);
  // Taken before the syncs, so the later comparison shows that rows added on the server's word are
  // not echoed to it.
  const auto reports = sent("REPORT_STACK_ROWS").size();
  // A count below the two rows already there is ignored; the stack is never lowered by a sync. The
  // count of 4 then adds the two missing rows and costs 2 HP.
  event("stackSync", json::array({"me", 1, "x"}));
  EXPECT_EQ(s().stackRows.size(), 2u);
  event("stackSync", json::array({"me", 4}));
  ASSERT_EQ(s().stackRows.size(), 4u);
  EXPECT_EQ(s().stackRows[3].word, "");
  EXPECT_EQ(s().stackRows[3].color, BrickPageState::kNoWordRowColor);
  EXPECT_EQ(s().floatingTexts.back().text, "⏳ 漏答 -2 HP");
  EXPECT_EQ(sent("REPORT_STACK_ROWS").size(), reports) << "not reported back";
  // The same event with the opponent's id sets their HP from the row count: 10 - 3 = 7.
  event("stackSync", json::array({"op", 3, "x"}));
  EXPECT_EQ(s().opponentHp, 7);
}

TEST_F(BrickPageStateTest, OpponentProgressFollowsWordBOnlyUntilTheFirstCountSync) {
  startPlaying(false);
  // Each wordB moves the opponent on by one word, whether the answer was right or wrong.
  event("wordB", json::array({"true"}));
  event("wordB", json::array({"false"}));
  EXPECT_EQ(s().opponentWordIndex, 2);
  // Even a count for the learner switches the source for good: from here wordB no longer counts
  // and the opponent's index changes by wordCountSync alone. Counting both would add the same word
  // twice.
  event("wordCountSync", json::array({"me", 9}));
  EXPECT_TRUE(s().opponentCountSynced);
  EXPECT_EQ(s().opponentWordIndex, 2) << "the learner's own count";
  event("wordB", json::array({"true"}));
  EXPECT_EQ(s().opponentWordIndex, 2);
  event("wordCountSync", json::array({"op", 5}));
  EXPECT_EQ(s().opponentWordIndex, 5);
  EXPECT_EQ(s().spellAt(5), "w5");
}

TEST_F(BrickPageStateTest, PropsGivenUsedAndAHealAtFullHpKeepsTheProp) {
  startPlaying(false);
  // The payload is the kind of prop, then how many to add: kind 0 is an attack, kind 1 a heal.
  event("giveProps", json::array({1, 2}));
  event("giveProps", json::array({0, 1}));
  EXPECT_EQ(s().healProps, 2);
  EXPECT_EQ(s().attackProps, 1);
  s().useProps(1);
  EXPECT_EQ(s().healProps, 2);
  EXPECT_EQ(s().floatingTexts.back().text, "防线已满格，无需治疗");
  EXPECT_TRUE(sent("USE_PROPS").empty());
  // The attack takes effect on the opponent's HP at once, before any reply. The second use finds
  // no prop left and sends nothing.
  s().useProps(0);
  EXPECT_EQ(s().attackProps, 0);
  EXPECT_EQ(s().opponentHp, 9);
  s().useProps(0);  // none left
  EXPECT_EQ(sent("USE_PROPS"), std::vector<json>({json::array({0})}));

  event("propsUsed", json::array({"op", 0}));  // an attack on the learner
  ASSERT_EQ(s().stackRows.size(), 1u);
  EXPECT_EQ(s().floatingTexts.back().text, "💥 遭受对手攻击！-1 HP");
  // Healing removes one row, uses up one prop and reports the new total of 0 rows.
  s().useProps(1);
  EXPECT_TRUE(s().stackRows.empty());
  EXPECT_EQ(s().healProps, 1);
  EXPECT_EQ(sent("REPORT_STACK_ROWS").back(), json::array({0}));
  // The heal was already applied when it was used, so acting on its echo would count it twice. The
  // opponent's heal in the next event does count and brings them from 9 back to 10.
  event("propsUsed", json::array({"me", 1}));  // the learner's own use comes back: ignored
  event("propsUsed", json::array({"op", 1}));
  EXPECT_EQ(s().opponentHp, 10);
}

TEST_F(BrickPageStateTest, RoomEventsBeforeTheGame) {
  // The room number is accepted as text or as a number, and a fraction is cut off, not rounded:
  // 77.9 gives 77.
  event("roomId", "123");
  EXPECT_EQ(s().roomId, 123);
  event("roomId", 77.9);
  EXPECT_EQ(s().roomId, 77);
  // The learner's own arrival leaves the room waiting. An arrival may be an array of id and name,
  // as here, or an object with named fields, as in the next event.
  event("enterRoom", json::array({"me", "self"}));
  EXPECT_EQ(s().roomStatus, "waiting");
  EXPECT_TRUE(s().showsMatchingOverlay());
  event("enterRoom", {{"userId", "op"}, {"nickName", "Bo"}});
  EXPECT_EQ(s().opponentNickName, "Bo");
  EXPECT_TRUE(s().showsReadinessOverlay());
  EXPECT_TRUE(rig->played("door.mp3"));
  s().startBattle();
  event("userStarted", "op");
  EXPECT_TRUE(s().meReady);
  EXPECT_TRUE(s().opponentReady);
  // A payload that is not a number falls back to 10 in the message. The event also takes back the
  // learner's readiness, which startBattle had set before the server could refuse.
  event("noEnoughCowDung", "many");
  EXPECT_FALSE(s().meReady);
  EXPECT_EQ(toasts->texts.back(), "智慧果不足，无法开始游戏！\n至少需要: 10");
  event("leaveRoom", json::array({"op"}));
  EXPECT_EQ(s().opponentNickName, BrickPageState::kWaitingName);
  EXPECT_FALSE(s().hasOpponent());
  s().startNextRound();  // alone: practice
  EXPECT_EQ(sent("START_EXERCISE").size(), 1u);
  EXPECT_TRUE(s().isExercise);
}

TEST_F(BrickPageStateTest, ClosingEventsToastAndCloseUnlessTheGameHasEnded) {
  struct Case {
    const char* event;
    json payload;
    std::string toast;
    std::string warning;  // empty: none, and the queued commands stay
  };
  // A join failure shows the payload as the whole message, or a default when it is null; a forced
  // close appends its reason to a fixed text.
  const std::vector<Case> cases{
      {"joinRoomFailed", nullptr, "房间不存在或已满", ""},
      {"joinRoomFailed", "满了", "满了", ""},
      {"forceClose", "kick", "连接已被关闭：kick", "消砖块: 连接被服务端关闭: kick"},
      {"forceClose", nullptr, "连接已被关闭", "消砖块: 连接被服务端关闭: "},
      {"gameNotInProgress", "ANSWER", "对局已结束或房间已解散，请重新开始",
       "消砖块: 服务端已无本局对局（触发指令[ANSWER]），退出对战界面"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " " + c.payload.dump());
    std::vector<std::string> warnings;
    // The logger is shared by the whole process, so the filter keeps just this game's warnings.
    // The subscription is declared after the vector it fills and is therefore destroyed first.
    auto sub = appLogger().listen([&](const LogEntry& e) {
      if (e.level == LogLevel::warning && e.message.rfind("消砖块", 0) == 0) warnings.push_back(e.message);
    });
    BrickRig r("http://127.0.0.1:9", "me", false);
    GameHallVo hall;
    r.state->loadRoute(GameRouteArgs{hall, std::nullopt, {}}, "me");
    r.state->channel().dispatch(c.event, c.payload);
    EXPECT_EQ(r.closes, 1);
    EXPECT_EQ(toasts->texts.back(), c.toast);
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    // Closings that log a warning also empty the queue. After a failed join the ENTER_GAME_HALL
    // command is still in it.
    EXPECT_EQ(r.state->channel().pending().empty(), !c.warning.empty());
  }
}

TEST_F(BrickPageStateTest, LeavingPracticeForABattleWithAnOpponentWhoHasNotStarted) {
  s().startExercise();
  startPlaying(true);
  // Puts a row on the stack, so that the empty stack after leaving practice means something.
  secondsToLanding(1.0 / 30);
  event("enterRoom", json::array({"op", "Bo"}));
  event("enterWait");  // ignored in game
  EXPECT_TRUE(s().isPlaying) << "an arrival only changes the room";
  EXPECT_EQ(s().opponentUserId, "op");
  s().endPracticeAndStartBattle();
  EXPECT_FALSE(s().isPlaying);
  EXPECT_FALSE(s().isExercise);
  EXPECT_TRUE(s().meReady);
  EXPECT_TRUE(s().stackRows.empty());
  EXPECT_TRUE(s().bricks.empty());
  EXPECT_TRUE(s().showsReadinessOverlay());
  EXPECT_EQ(sent("START_GAME").size(), 1u);
  // Practice sends no pacing, so the single GAME_PACING shows that this round runs as a battle.
  event("sysCmd", "BEGIN");
  EXPECT_EQ(sent("GAME_PACING").size(), 1u);
}

// Stands outside the fixture because SetUp already loads a route and a state takes its route once.
// It therefore installs and removes the toast recorder itself.
TEST(BrickPageStateRoute, EntryCommandsAndBadRouteInput) {
  auto toasts = std::make_shared<test::BrickToasts>();
  ToastUtil::install(toasts);
  struct Case {
    const char* name;
    std::optional<int> except;
    std::map<std::string, std::string> options;
    json command;
  };
  // Without a room to avoid the second argument is "-1", and room numbers travel as strings. An
  // option other than "mode" and "joinRoomId", such as "gameMode", leaves the entry a random
  // match.
  const std::vector<Case> cases{
      {"random match", std::nullopt, {}, {{"cmd", "ENTER_GAME_HALL"}, {"args", {"h9", "-1", "brick"}}}},
      {"room to avoid", 42, {{"gameMode", "x"}}, {{"cmd", "ENTER_GAME_HALL"}, {"args", {"h9", "42", "brick"}}}},
      {"private host", std::nullopt, {{"mode", "createPrivate"}}, {{"cmd", "CREATE_PRIVATE_ROOM"}, {"args", {"h9", "brick"}}}},
      {"join by number", std::nullopt, {{"joinRoomId", "305"}}, {{"cmd", "JOIN_ROOM_BY_ID"}, {"args", {"h9", "305", "brick"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrickRig r("http://127.0.0.1:9", "me", false);
    GameHallVo hall;
    hall.id = "h9";
    r.state->loadRoute(GameRouteArgs{hall, c.except, c.options}, "me");
    r.state->loadRoute(GameRouteArgs{hall, c.except, c.options}, "me");  // once
    ASSERT_EQ(r.state->channel().pending().size(), 1u);
    const auto& sent = r.state->channel().pending()[0];
    EXPECT_EQ(sent["cmd"], c.command["cmd"]);
    EXPECT_EQ(json::parse(sent["args"].dump()), c.command["args"]);
    EXPECT_TRUE(r.state->argsLoaded);
  }
  BrickRig bad("http://127.0.0.1:9", "me", false);
  // The route argument is a std::any, so a wrong type is found only at run time. It closes the
  // page and leaves argsLoaded false instead of throwing.
  bad.state->loadRoute(std::any(std::string("nope")), "me");
  EXPECT_EQ(bad.closes, 1);
  EXPECT_EQ(toasts->texts.back(), "进入房间参数错误");
  EXPECT_FALSE(bad.state->argsLoaded);
  ToastUtil::install(nullptr);
}

}  // namespace

/*
 * Feeds small JSON texts to the game payload readers and checks which shapes they accept and what
 * they return. A literal goes through j(), the parsed value goes to a reader, and the result is
 * either a value or a fallback. Most readers signal a refused payload with an empty optional,
 * while a few answer with 0 or a default text instead. The tests share no state except the
 * application logger, which the last one listens to.
 */
#include "app/services/game/game_payloads.h"

#include <gtest/gtest.h>

#include "app/util/logger.h"

using namespace vokra;
using namespace vokra::game;
using json = nlohmann::json;

namespace {
// The text must itself be valid JSON, because json::parse throws on anything else. So "12" gives a
// number, while "\"12\"" gives a string.
json j(const char* text) { return json::parse(text); }
}  // namespace

TEST(GamePayloadsTest, RoomIdAndIds) {
  EXPECT_EQ(readRoomId(j("12"), false), 12);
  // A fraction is cut off, not rounded: 12.7 gives 12.
  EXPECT_EQ(readRoomId(j("12.7"), false), 12);
  // The flag decides whether a string of digits may stand for a room id. With false the string is
  // refused, with true it reads as 12 on the next line.
  EXPECT_EQ(readRoomId(j("\"12\""), false), std::nullopt);
  EXPECT_EQ(readRoomId(j("\"12\""), true), 12);
  EXPECT_EQ(readRoomId(j("\"-1\""), true), -1);
  // Even with strings allowed, the whole text has to be a number that fits: "1x" has a trailing
  // letter and 99999999999 is beyond a 32-bit int.
  for (const char* bad : {"\"1x\"", "\"\"", "\"99999999999\"", "[1]", "null", "true"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(readRoomId(j(bad), true), std::nullopt);
  }
  EXPECT_EQ(readUserId(j("\"u2\"")), "u2");
  EXPECT_EQ(readUserId(j("42")), "42") << "a number id compares as its decimal text";
  EXPECT_EQ(readUserId(j("{}")), std::nullopt);
  EXPECT_EQ(readUserId(j("\"\"")), std::nullopt);
}

TEST(GamePayloadsTest, EnterRoomAndLeaveRoomFromListOrMap) {
  struct Case {
    const char* payload;
    std::optional<std::string> id;
    std::string nick;
  };
  // A list is read by position, id first and nickname second, and numbers become text. In a map,
  // id goes before userId and displayNickName before nickName, and a null id falls through to
  // userId. A missing nickname gives an empty string, but a missing id refuses the payload.
  const Case cases[] = {
      {R"(["u2", "Bob"])", "u2", "Bob"},
      {R"(["u2"])", "u2", ""},
      {R"([7, 8])", "7", "8"},
      {R"({"id": "u2", "displayNickName": "B", "nickName": "N"})", "u2", "B"},
      {R"({"userId": "u2", "nickName": "N"})", "u2", "N"},
      {R"({"id": null, "userId": "u3"})", "u3", ""},
      {R"([])", std::nullopt, ""},
      {R"([{"id": "u2"}])", std::nullopt, ""},
      {R"({"nickName": "N"})", std::nullopt, ""},
      {R"("u2")", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto player = readEnterRoom(j(c.payload));
    // Stops the test on a mismatch, so *c.id below is read only when the case has an id.
    ASSERT_EQ(player.has_value(), c.id.has_value());
    if (player) {
      EXPECT_EQ(player->userId, *c.id);
      EXPECT_EQ(player->nickName, c.nick);
    }
  }
  EXPECT_EQ(readLeaveRoom(j(R"(["u2"])")), "u2");
  EXPECT_EQ(readLeaveRoom(j(R"({"userId": "u2"})")), "u2");
  EXPECT_EQ(readLeaveRoom(j(R"([])")), std::nullopt);
  EXPECT_EQ(readLeaveRoom(j(R"("u2")")), std::nullopt);
}

TEST(GamePayloadsTest, StackSyncInBothForms) {
  struct Case {
    const char* payload;
    bool read;
    std::optional<std::string> user;
    int rows;
    std::string reason;
  };
  // The type of the second element settles the form. A number there makes the first element the
  // user, so [9, 3] is user "9" with 3 rows, while [3, "hit"] is 3 rows with a reason and no user.
  // Row counts are cut to whole numbers, 3.9 to 3, and a count given as a string is refused.
  const Case cases[] = {
      {R"([3])", true, std::nullopt, 3, ""},
      {R"([3, "hit"])", true, std::nullopt, 3, "hit"},
      {R"(["u2", 3])", true, "u2", 3, ""},
      {R"(["u2", 3.9, "prop"])", true, "u2", 3, "prop"},
      {R"([9, 3])", true, "9", 3, ""},
      {R"(["u2"])", false, std::nullopt, 0, ""},
      {R"(["u2", "3"])", false, std::nullopt, 0, ""},
      {R"([])", false, std::nullopt, 0, ""},
      {R"({"rows": 3})", false, std::nullopt, 0, ""},
      {R"(3)", false, std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto s = readStackSync(j(c.payload));
    ASSERT_EQ(s.has_value(), c.read);
    if (!s) continue;
    EXPECT_EQ(s->userId, c.user);
    EXPECT_EQ(s->rows, c.rows);
    EXPECT_EQ(s->reason, c.reason);
  }
}

TEST(GamePayloadsTest, WordPackAndItsEntries) {
  // An entry is read by position: the word at 0, wrong meanings at 1, wrong spellings at 3. The
  // null at 2 shows that this slot does not disturb the others, and the number 2 among the wrong
  // meanings is skipped, leaving only "m1".
  const auto pack = readWordPack(j(R"([20, [[{"spell": "a"}, ["m1", 2], null, ["b", "c"]], [{"spell": "d"}, []]]])"));
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->start, 20);
  ASSERT_EQ(pack->entries.size(), 2u);
  EXPECT_EQ((*wordPackEntryWord(pack->entries[0]))["spell"], "a");
  EXPECT_EQ(wordPackEntryWrongMeanings(pack->entries[0]), std::vector<std::string>{"m1"});
  EXPECT_EQ(wordPackEntryWrongSpellings(pack->entries[0]), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(wordPackEntryWrongSpellings(pack->entries[1]).empty()) << "fewer than four elements";
  // The word slot has to hold an object, so a plain string there gives no word.
  EXPECT_EQ(wordPackEntryWord(j(R"(["a"])")), std::nullopt);
  // The start must be a number that is not negative, and the entries must be a list.
  for (const char* bad : {R"(["0", []])", R"([0, {}])", R"([0])", R"([])", R"({"start": 0})", R"([-1, []])"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(readWordPack(j(bad)), std::nullopt);
  }
}

TEST(GamePayloadsTest, PropsWordResultsAndCounts) {
  // The flag travels as a string in a list, and further elements are ignored. A real JSON boolean
  // is refused, as is the bare string outside a list.
  EXPECT_EQ(readWordB(j(R"(["true"])")), true);
  EXPECT_EQ(readWordB(j(R"(["false", 3])")), false);
  EXPECT_EQ(readWordB(j(R"([true])")), std::nullopt);
  EXPECT_EQ(readWordB(j(R"("true")")), std::nullopt);

  const auto given = readGiveProps(j("[1, 2]"));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->propType, 1);
  EXPECT_EQ(given->held, 2);
  // Both elements must be numbers. [5, 1] is well formed but still refused, because 5 is not an
  // accepted prop type.
  for (const char* bad : {"[\"1\", 2]", "[1]", "[5, 1]", "{}", "[]"}) EXPECT_EQ(readGiveProps(j(bad)).has_value(), false) << bad;

  const auto used = readPropsUsed(j(R"(["u2", 0])"));
  ASSERT_TRUE(used);
  EXPECT_EQ(used->userId, "u2");
  // Prop type 0 is a valid value, so callers must test the optional and not the number.
  EXPECT_EQ(used->propType, 0);
  EXPECT_FALSE(readPropsUsed(j(R"(["u2", "0"])")));

  const auto count = readWordCountSync(j(R"(["u2", 14])"));
  ASSERT_TRUE(count);
  EXPECT_EQ(count->count, 14);
  EXPECT_FALSE(readWordCountSync(j(R"(["u2"])")));

  EXPECT_EQ(readSysCmd(j("\"BEGIN\"")), SysCmd::begin);
  EXPECT_EQ(readSysCmd(j("\"BEGIN_EXERCISE\"")), SysCmd::beginExercise);
  EXPECT_EQ(readSysCmd(j("\"PAUSE\"")), std::nullopt);
  EXPECT_EQ(readSysCmd(j("[\"BEGIN\"]")), std::nullopt);
}

TEST(GamePayloadsTest, SettlementsAndTexts) {
  // This reader is strict: a fraction or a numeric string in either place refuses the whole
  // payload.
  const auto own = readScoreAdjust(j("[15, -10]"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->scoreDelta, 15);
  EXPECT_EQ(own->cowDungDelta, -10);
  EXPECT_FALSE(readScoreAdjust(j("[1.5, 2]")));
  EXPECT_FALSE(readScoreAdjust(j("[\"15\", 2]")));
  EXPECT_FALSE(readScoreAdjust(j("{}")));

  // The public form is lenient about the amounts: once the user is there, a bad amount becomes 0
  // and the payload is still accepted. Here 1.5 and "x" both give 0.
  const auto pub = readScoreAdjustPublic(j(R"(["u2", 1.5, "x"])"));
  ASSERT_TRUE(pub);
  EXPECT_EQ(pub->userId, "u2");
  EXPECT_EQ(pub->scoreDelta, 0) << "non-integer counts as 0";
  EXPECT_EQ(pub->cowDungDelta, 0);
  EXPECT_EQ(readScoreAdjustPublic(j(R"(["u2", -3, 4])"))->cowDungDelta, 4);
  EXPECT_FALSE(readScoreAdjustPublic(j("[]")));
  EXPECT_FALSE(readScoreAdjustPublic(j(R"({"id": "u2"})")));

  EXPECT_EQ(readOpponentOffline(j("30")), 30);
  // A value of the wrong type gives 0, not an empty result, so the caller cannot tell it from a
  // real 0.
  EXPECT_EQ(readOpponentOffline(j("\"30\"")), 0);
  EXPECT_EQ(readJoinRoomFailed(json()), "房间不存在或已满");
  EXPECT_EQ(readJoinRoomFailed(j("\"满了\"")), "满了");
  EXPECT_EQ(readMessage(json()), "");
  // The second argument is the fallback when the payload holds no number: 30 wins over 20, but the
  // string "30" yields the fallback 10.
  EXPECT_EQ(readNoEnoughCowDung(j("30"), 20), 30);
  EXPECT_EQ(readNoEnoughCowDung(j("\"30\""), 10), 10);
  EXPECT_EQ(readNoEnoughCowDung(json(), 20), 20);
  EXPECT_EQ(noEnoughCowDungMessage(20), "智慧果不足，无法开始游戏！\n至少需要: 20");
}

TEST(GamePayloadsTest, UserGameInfoDecodesOrWarns) {
  // Declared before sub, so it is destroyed after it; the listener writes to it by reference.
  std::vector<std::string> warnings;
  auto sub = appLogger().listen([&](const LogEntry& e) {
    if (e.level == LogLevel::warning) warnings.push_back(e.message);
  });
  // The score 100.0 is a floating-point number in JSON and still reads as the integer 100.
  const auto info = readUserGameInfo(
      j(R"({"userId": "u2", "score": 100.0, "cowDung": 5, "winCount": 1, "lostCount": 2, "nickName": "Bob"})"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->userId, "u2");
  EXPECT_EQ(info->score, 100);
  EXPECT_EQ(info->nickName, "Bob");
  EXPECT_TRUE(warnings.empty());
  for (const char* bad : {R"({"userId": "u2"})", R"({"userId": 5, "score": 1, "cowDung": 1, "winCount": 1, "lostCount": 1, "nickName": "a"})", "[]", "null"}) {
    SCOPED_TRACE(bad);
    // Emptied for each payload, so the count of one below belongs to this payload alone.
    warnings.clear();
    EXPECT_FALSE(readUserGameInfo(j(bad)));
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // error detail after it free.
    EXPECT_EQ(warnings[0].rfind("解析 userGameInfo 异常: ", 0), 0u) << warnings[0];
  }
}

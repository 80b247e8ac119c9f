/*
 * Checks the JSON, text form and small behaviours of users, and the key order of badges. The user
 * tests run a full sample through fromJson and toJson, then try partial and mistyped input, since
 * a user may lack any field but not hold one of the wrong type. Users nest through invitedBy, so
 * reading, writing and printing are each tested on an inviter too. The badge tests only write,
 * starting from objects filled by hand.
 */
#include <gtest/gtest.h>

#include "app/api/vo/user_vo.h"
#include "tests/unit/api/vo/vo_test_support.h"

using namespace vokra;
using vokra::test::holds;
using vokra::test::js;
using vokra::test::keysOf;
using vokra::test::plain;

namespace {

// Meant to name each key the writer emits, because a test compares the number of keys. A field
// added to the writer has to be added here as well.
const char* kFullUser = R"({
  "id":"u1","userName":"xm@example.com","nickName":"小明","hasDakaToday":true,"gameScore":30,"password":"opaque",
  "dakaScore":12,"lastLoginTime":"2024-03-05T08:09:10.000","lastShareTime":"2024-03-04T20:00:00.000",
  "email":"xm@example.com","wechatOpenId":"o","wechatUnionId":"un","wechatNickname":"wx","wechatAvatar":"a.png",
  "lastLearningDate":"2024-03-05T07:00:00.000","learnedDays":9,"learningFinished":false,"inviteAwardTaken":true,
  "isSuperAdmin":false,"isAdmin":true,"isInputor":false,"isTodayLearningStarted":true,
  "isTodayLearningFinished":false,"wordsPerDay":20,"dakaDayCount":7,"masteredWordsCount":120,
  "maxMasteredWords":130,"cowDung":55,"throwDiceChance":2,"displayNickName":"小明",
  "invitedBy":{"id":"u0","nickName":"老王","invitedBy":{"id":"root"}},
  "level":{"id":"3","level":3,"name":"学徒","figure":"🐣","minScore":100,"maxScore":199,"style":"color:gray;"},
  "continuousDakaDayCount":4,"maxContinuousDakaDayCount":6,"lastDakaDate":"2024-03-04T21:00:00.000",
  "totalScore":42,"dakaRatio":0.75,"todayStudyStarted":true,"totalLearningSeconds":3600,
  "todayLearningSeconds":600,"createTime":"2023-01-01T00:00:00.000","updateTime":"2024-03-05T08:09:10.000",
  "studyConfig":"{\"meaningDisplayLimit\":2}","appleUserId":"apple-1"
})";

TEST(UserVoJson, ReadsBackEveryFieldNestedInviterAndLevelIncluded) {
  const auto user = UserVo::fromJson(js(kFullUser));
  const auto written = plain(user.toJson());
  EXPECT_TRUE(holds(written, js(kFullUser)));
  EXPECT_EQ(plain(UserVo::fromJson(user.toJson()).toJson()), written);
  // holds has shown that the source keys are all written; equal counts then show that the writer
  // adds no key the sample lacks.
  EXPECT_EQ(keysOf(user.toJson()).size(), js(kFullUser).size());
  // Both links of the inviter chain are checked before the next line follows them.
  ASSERT_TRUE(user.invitedBy && user.invitedBy->invitedBy);
  EXPECT_EQ(user.invitedBy->invitedBy->id, "root");
  EXPECT_EQ(user.level->figure, "🐣");
}

TEST(UserVoJson, EverythingIsOptionalButTypesAreChecked) {
  const auto empty = UserVo::fromJson(js("{}"));
  EXPECT_FALSE(empty.id);
  EXPECT_FALSE(empty.level);
  EXPECT_FALSE(empty.invitedBy);
  // A real number is cut to an integer, 30.9 to 30, and the next line shows the reverse: the
  // integer 1 is accepted for a real field.
  EXPECT_EQ(UserVo::fromJson(js(R"({"gameScore":30.9,"dakaRatio":1})")).gameScore, 30);
  EXPECT_DOUBLE_EQ(*UserVo::fromJson(js(R"({"dakaRatio":1})")).dakaRatio, 1.0);

  // No value is coerced: 1 is not a boolean and milliseconds are not a login date. The level with
  // only a name shows that an optional object still has required fields of its own once it is
  // present.
  const char* wrong[] = {R"({"gameScore":"30"})", R"({"isAdmin":1})", R"({"nickName":7})",
                         R"({"lastLoginTime":1700000000000})", R"({"level":{"name":"无号"}})",
                         R"({"invitedBy":"u0"})"};
  for (const char* j : wrong) {
    SCOPED_TRACE(j);
    EXPECT_THROW(UserVo::fromJson(js(j)), JsonDecodeError);
  }
}

TEST(UserVoText, NamesTheFieldsInOrderAndNeverThePassword) {
  UserVo u;
  u.id = "u1";
  u.nickName = "小明";
  // A distinctive value, so finding part of it in the text could only mean the password was
  // printed.
  u.password = "s3cret-value";
  u.gameScore = 30;
  const auto text = u.toString();
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // The label must be missing too, not just the value.
  EXPECT_EQ(text.find("password"), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a prefix test that returns 0 or
  // npos.
  EXPECT_EQ(text.rfind("UserVo{id: u1, userName: null, nickName: 小明, hasDakaToday: null, gameScore: 30, dakaScore: null", 0), 0u);
  // The closing brace is part of the search text, which pins these two as the last fields.
  EXPECT_NE(text.find(", totalScore: null, dakaRatio: null}"), std::string::npos);
  // An inviter is printed in the same form as the user, nested inside it.
  u.invitedBy = std::make_shared<UserVo>(UserVo::withId("u0"));
  EXPECT_NE(u.toString().find("invitedBy: UserVo{id: u0,"), std::string::npos);
}

TEST(UserVoBehaviour, EffectiveWordsPerDay) {
  UserVo u;
  // With wordsPerDay unset the result is 0, so a caller gets a plain number without testing for
  // absence.
  EXPECT_EQ(u.effectiveWordsPerDay(), 0);
  u.wordsPerDay = 25;
  EXPECT_EQ(u.effectiveWordsPerDay(), 25);
}

TEST(BadgeJson, WritersKeepTheirFieldOrder) {
  BadgeVo badge;
  badge.code = "streak_7";
  badge.name = "七日连签";
  badge.targetValue = 7;
  // Just three fields were set, yet the unset ones keep their place in the output.
  EXPECT_EQ(keysOf(badge.toJson()),
            (std::vector<std::string>{"id", "code", "name", "category", "tier", "isStackable", "conditionType",
                                      "targetValue", "rewardBubbles", "iconSvg", "description", "displayOrder"}));
  UserBadgeVo mine;
  mine.badge = badge;
  mine.progressPercent = 0.5;
  const auto out = mine.toJson();
  EXPECT_EQ(keysOf(out), (std::vector<std::string>{"id", "userId", "badgeCode", "badge", "obtainCount", "starLevel",
                                                   "unlockedAt", "isEquipped", "isViewed", "isUnlocked",
                                                   "progressCurrent", "progressTarget", "progressPercent"}));
  EXPECT_EQ(out["badge"]["code"], "streak_7");
  // The key list above shows that the key is written, so this is about its value: an unset time
  // becomes null.
  EXPECT_TRUE(out["unlockedAt"].is_null());
  EXPECT_EQ(out["progressPercent"], 0.5);
}

}  // namespace
